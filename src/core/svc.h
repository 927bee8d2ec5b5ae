// Canonical correlations between stacked future and past windows of a series,
// and the singular-value criterion (SVC) for the McMillan degree of Bauer, D.
// (2001), "Order estimation for subspace methods", Automatica 37(10),
// 1561-1573: the order n minimising rho_{n+1}^2 + d(n) C(T) / T, where
// rho_{n+1} is the first neglected canonical correlation of the past and the
// future (Akaike, 1975; Larimore, 1983), d(n) = 2n the number of parameters of
// a scalar system of order n, and C(T) a penalty such as ln T.
#ifndef QUINDLE_CORE_SVC_H
#define QUINDLE_CORE_SVC_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core.h"

namespace quindle {

struct CanonicalCorrelations {
  std::vector<double> correlations;  // min(f, p) values, descending
  std::size_t f = 0;                 // future window
  std::size_t p = 0;                 // past window
};

// C(T) = ln T ("logt") or f p ln T ("fplogt").
enum class SvcPenalty { LogT, FpLogT };

// The penalty named by an R option string, or nothing.
std::optional<SvcPenalty> parse_svc_penalty(const std::string& name);

struct SvcResult {
  std::vector<double> correlations;  // rho_1 >= ... >= rho_w
  std::vector<double> values;        // SVC(0..w)
  std::size_t order = 0;             // first minimum of values
  std::size_t f = 0;                 // future window, w
  std::size_t p = 0;                 // past window, w
};

// A computed canonical correlation in (1, 1 + 1e-10) is rounding above an
// exact correlation of 1 and becomes 1; every other value is returned as is.
double snap_unit_correlation(double v);

// Sample canonical correlations between a_t = (x_t, ..., x_{t+f-1}) and
// b_t = (x_{t-1}, ..., x_{t-p}), t = p .. T-f-1, from the demeaned series
// (mean over all T values), rescaled by the power of two that brings its
// largest magnitude into [1, 2), which changes no digit and keeps the moments
// finite whatever the units of x. InvalidArgument when f or p is 0; TooShort(T,
// 2(f + p)); NonFinite; InvalidArgument naming the window when the eight
// max(f, p)^2 working values exceed the call's budget; Singular when a moment
// matrix is not positive definite; Interrupted. The values pass through
// snap_unit_correlation.
Result<CanonicalCorrelations> canonical_correlations(SeriesView x, std::size_t f,
                                                     std::size_t p,
                                                     const CallContext& ctx = CallContext());

// The same correlations from the population form of the moments, built from
// the sample autocovariances gamma(0 .. f + p - 1): S_ff and S_pp the Toeplitz
// matrices [gamma(|i - j|)], S_fp[i][j] = gamma(i + j + 1). InvalidArgument
// when f or p is 0; the failures of sample_acov at lag f + p - 1
// (TooShort(T, f + p + 1), NonFinite); InvalidArgument naming the window when
// the working values exceed the call's budget; Singular; Interrupted.
Result<CanonicalCorrelations> acov_canonical_correlations(SeriesView x,
                                                          std::size_t f, std::size_t p,
                                                          const CallContext& ctx = CallContext());

// Bauer's SVC estimate with f = p = w: w = max(window, 1) when a window is
// given, else w = max(floor(window_factor * p_aic), 2), p_aic the AR order
// chosen by AIC on Yule-Walker fits with the default maximum order.
Result<SvcResult> svc_order(SeriesView x, std::optional<std::size_t> window,
                            double window_factor, SvcPenalty penalty,
                            const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_SVC_H
