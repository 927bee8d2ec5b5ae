// Autoregressive fits of a given order: the Levinson (1947) - Durbin (1960)
// recursion on autocovariances, the Yule-Walker fit of a series, and Burg's
// (1968) maximum-entropy recursion on forward and backward prediction errors.
#ifndef QUINDLE_CORE_LEVINSON_H
#define QUINDLE_CORE_LEVINSON_H

#include <cstddef>
#include <vector>

#include "core.h"

namespace quindle {

// An AR fit of order p >= 0.
struct ArFit {
  std::vector<double> pacf;    // k_1..k_p, the partial autocorrelations
  std::vector<double> sigma2;  // v_0..v_p, innovation variances (v_0 = lag-0 variance)
  std::vector<double> phi;     // phi_{p,1}..phi_{p,p}, the order-p coefficients
};

// Recursion on gamma_0..gamma_p. TooShort(L, 2) when L = p + 1 <= 1; Singular
// when gamma_0 <= 0 or a reflection coefficient is not finite. Innovation
// variances driven to zero or below are floored at kEpsilon * gamma_0.
// Interrupted when the context says stop (every operation here).
Result<ArFit> levinson_durbin(const std::vector<double>& gamma,
                              const CallContext& ctx = CallContext());

// sample_acov then levinson_durbin. TooShort(n, p + 2); NonFinite; Singular;
// p = 0 fails as levinson_durbin on one value does, TooShort(1, 2).
Result<ArFit> yule_walker(SeriesView x, std::size_t p,
                          const CallContext& ctx = CallContext());

// Burg's method. TooShort(n, p + 2); NonFinite; Singular.
Result<ArFit> burg(SeriesView x, std::size_t p,
                   const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_LEVINSON_H
