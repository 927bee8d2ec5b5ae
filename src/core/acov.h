// Second-moment summaries of a series: sample autocovariances (biased, divisor
// n at every lag), sample autocorrelations, Bartlett's standard errors and the
// autocovariance sums of an AR filter; the radix-2 FFT that serves the
// autocovariances at large lags is in fft.h.
#ifndef QUINDLE_CORE_ACOV_H
#define QUINDLE_CORE_ACOV_H

#include <cstddef>
#include <optional>
#include <vector>

#include "core.h"
#include "fft.h"

namespace quindle {

// Lags above this bound go through the FFT; up to it, direct sums.
inline constexpr std::size_t kDirectAcovMaxLag = 64;

// gamma(0..max_lag) with the sample mean removed and divisor n.
// TooShort(n, max_lag + 2); NonFinite.
// Lags up to kDirectAcovMaxLag are summed directly (lagged_products, several
// lags per sweep); beyond, through the FFT, whose working storage (1.5 N
// doubles, N the next power of two above n + max_lag) is checked against the
// call's budget as 2 N doubles (named as length(x)). Interrupted when the
// context says stop.
Result<std::vector<double>> sample_acov(SeriesView x, std::size_t max_lag,
                                        const CallContext& ctx = CallContext());

// rho(0..max_lag) = gamma(k) / gamma(0). As sample_acov; Singular when gamma(0) <= 0.
Result<std::vector<double>> sample_acf(SeriesView x, std::size_t max_lag,
                                       const CallContext& ctx = CallContext());

// Bartlett (1946) standard errors of r(1..L-1) under the hypothesis that the
// autocorrelations beyond each lag vanish: se(k) = sqrt((1 + 2 sum_{j<k} r(j)^2) / n).
// se(0) = 0; r(0) is not read.
std::vector<double> bartlett_se(const std::vector<double>& r, std::size_t n);

// c_k = sum_j a_j a_{j+k} for the filter a = (1, -phi_1, ..., -phi_p), k = 0..p.
std::vector<double> filter_acov(const std::vector<double>& phi);

}  // namespace quindle

#endif  // QUINDLE_CORE_ACOV_H
