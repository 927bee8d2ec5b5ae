// The McMillan degree (minimal state dimension) of a stationary series from
// the Hankel matrix of its sample autocovariances, H[i][j] = gamma(i + j + 1).
// For a process with a state-space realisation of dimension d, the infinite
// Hankel matrix of autocovariances has rank d (Ho and Kalman, 1966; Akaike,
// 1974); two estimators of that rank from a finite K x K section:
//   - hankel_svt_order counts the singular values above a threshold of order
//     sqrt(K ln n / n) times the size of the autocovariances;
//   - hankel_rank_order tests rank r = 0, 1, ... in turn with the statistic
//     n * (sum of squared trailing singular values), whose null distribution
//     is a weighted sum of chi-square(1) variables with weights from Bartlett's
//     (1946) asymptotic covariance of the sample autocovariances (a rank test
//     of the kind reviewed by Camba-Mendez and Kapetanios, 2009), and stops at
//     the first rank not rejected; its tail is Imhof's (1961) or, in the
//     approximate mode, a scaled chi-square.
#ifndef QUINDLE_CORE_HANKEL_H
#define QUINDLE_CORE_HANKEL_H

#include <cstddef>
#include <optional>
#include <vector>

#include "core.h"

namespace quindle {

struct HankelSvtResult {
  std::vector<double> singular_values;  // K values, descending
  std::size_t order = 0;                // number of leading singular values above xi
  double xi = 0.0;                      // the threshold applied
  std::size_t k = 0;                    // the matrix size K used
};

struct HankelRankResult {
  std::vector<double> pvalues;  // one per test performed, r = 0, 1, ...
  std::size_t order = 0;        // first rank not rejected, or k when all are
  double alpha = 0.0;           // the level used
  std::size_t k = 0;            // the matrix size m used
};

// K0 = max(2, min(ceil(2 ln max(n, 3)), floor(n / 4))).
std::size_t hankel_svt_default_size(std::size_t n);

// K = max(3, min(ceil(ln max(n, 3)), floor(n / 4))).
std::size_t hankel_rank_default_size(std::size_t n);

// Singular-value thresholding of the K x K autocovariance Hankel matrix,
// K = max(k or its default, 2), with xi = c sqrt(2 sum_{j=0}^{2K} gamma(j)^2)
// sqrt(K ln n / n). c is not validated. The count does not depend on the
// units of x: it is computed on autocovariances brought to gamma(0) in
// [1, 4) by a power of four, and the singular values and xi are returned in
// the units of x (the power undone exactly). Failures: TooShort(n, 2K + 2),
// NonFinite, then InvalidArgument naming k when the 2 K^2 working values
// exceed the call's budget; Interrupted.
Result<HankelSvtResult> hankel_svt_order(SeriesView x, std::optional<std::size_t> k,
                                         double c, const CallContext& ctx = CallContext());

// Sequential rank test on the m x m autocovariance Hankel matrix,
// m = max(k or its default, 2), at level alpha (default: default_level(n)),
// with p-values by Imhof's method, or by the Satterthwaite-Welch scaled
// chi-square (scaled_chi2_sf) when `approximate` is set. TooShort(n, 6m - 3)
// when floor(n / 3) < 2m - 1; NonFinite; InvalidArgument when the working
// matrices (about 8 m^3 values) exceed the call's budget; Singular when the
// Bartlett covariance is not positive definite even after a ridge;
// Interrupted.
Result<HankelRankResult> hankel_rank_order(SeriesView x,
                                           std::optional<std::size_t> k,
                                           std::optional<double> alpha, bool approximate,
                                           const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_HANKEL_H
