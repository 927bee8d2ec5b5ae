// The Hannan & Rissanen (1982) procedure for ARMA(p, q) models: a long
// autoregression estimates the innovations, least squares of the series on its
// own lags and on lagged estimated innovations is run for every candidate
// (p, q) on a common sample, and the pair with the smallest BIC-type criterion
// is selected; its coefficients are initial AR and MA estimates.
#ifndef QUINDLE_CORE_HANNAN_RISSANEN_H
#define QUINDLE_CORE_HANNAN_RISSANEN_H

#include <cstddef>
#include <optional>
#include <vector>

#include "core.h"

namespace quindle {

struct HannanRissanenParams {
  // Long-AR order; when absent it is chosen by ic_order (aic, Yule-Walker,
  // default maximum order). Either way an order 0 is raised to 1.
  std::optional<std::size_t> long_ar;
  std::size_t max_p = 0;  // largest AR order of the grid
  std::size_t max_q = 0;  // largest MA order of the grid
  // Rebuild the innovations recursively from the first selection and repeat
  // the search with them.
  bool erratum = false;
};

// Fitted model z_t = phi_1 z_{t-1} + ... + phi_p z_{t-p} + e_t + theta_1 e_{t-1}
// + ... + theta_q e_{t-q}, z the demeaned series.
struct HannanRissanenFit {
  std::vector<double> phi;    // AR coefficients, lags 1..p
  std::vector<double> theta;  // MA coefficients, lags 1..q
  std::size_t p = 0;
  std::size_t q = 0;
  double sigma2 = 0.0;      // RSS / N of the selected regression
  std::size_t long_ar = 0;  // the long-AR order f used
};

// Failures, in order: those of ic_order when choosing f; TooShort(n, 2o + 2)
// with o = f + max(max_p, max_q); NonFinite; those of the long Yule-Walker
// fit; TooShort(n, o + 10(max_p + max_q + 1)). A candidate whose regression
// fails is left out of the comparison.
Result<HannanRissanenFit> hannan_rissanen(SeriesView x,
                                          const HannanRissanenParams& params,
                                          const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_HANNAN_RISSANEN_H
