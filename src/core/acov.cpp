#include "acov.h"

#include <cmath>

#include "fft.h"
#include "linalg.h"

namespace quindle {

Result<std::vector<double>> sample_acov(SeriesView x, std::size_t max_lag, const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  const std::uint64_t n = x.size();

  const double dn = static_cast<double>(n);
  std::vector<double> gamma(max_lag + 1, 0.0);

  if (max_lag <= kDirectAcovMaxLag) {
    const std::vector<double> r = centre(x);
    // Several lags per sweep, each lag its own left-to-right sum from +0.
    if (std::optional<CoreError> stop =
            lagged_products(r.data(), n, 0, max_lag + 1, gamma.data(), ctx)) {
      return *stop;
    }
    for (double& g : gamma) g = g / dn;
    return gamma;
  }

  // Zero-padding to N > n + max_lag makes the circular correlation equal the
  // linear one at lags 0..max_lag (Wiener-Khinchin through the periodogram).
  std::size_t big_n = 1;
  while (big_n < n + max_lag + 1) big_n <<= 1;
  // The transform uses 1.5 big_n doubles (fft.h); the budget keeps its
  // bound of 2 big_n, so a call is refused or accepted as it always was.
  if (std::optional<CoreError> big =
          ctx.reserve(doubles_bytes(sat_mul(2, big_n)), "length(x)", n)) {
    return *big;
  }
  // The transform centres the series as it reads it (as centre() does).
  const bool constant = is_constant(x);
  const double m = constant ? 0.0 : mean(x);
  if (std::optional<CoreError> stop = periodogram_autocorrelation(x.data(), n, m, constant, max_lag,
                                                                  big_n, gamma.data(), ctx)) {
    return *stop;
  }
  const double scale = 1.0 / (dn * static_cast<double>(big_n));
  for (double& g : gamma) g = g * scale;
  return gamma;
}

Result<std::vector<double>> sample_acf(SeriesView x, std::size_t max_lag, const CallContext& ctx) {
  Result<std::vector<double>> acov = sample_acov(x, max_lag, ctx);
  if (!acov.ok()) return acov.error();
  std::vector<double> gamma = std::move(acov).value();
  const double g0 = gamma[0];
  if (!(g0 > 0.0)) return CoreError::singular();
  for (double& g : gamma) g = g / g0;
  return gamma;
}

std::vector<double> bartlett_se(const std::vector<double>& r, std::size_t n) {
  std::vector<double> se(r.size(), 0.0);
  const double dn = static_cast<double>(n);
  double s = 0.0;  // r(1)^2 + ... + r(k-1)^2
  for (std::size_t k = 1; k < r.size(); ++k) {
    se[k] = std::sqrt((2.0 * s + 1.0) / dn);
    s += r[k] * r[k];
  }
  return se;
}

std::vector<double> filter_acov(const std::vector<double>& phi) {
  const std::size_t p = phi.size();
  std::vector<double> c(p + 1, 0.0);
  double s = 0.0;
  for (double f : phi) s += f * f;
  c[0] = s + 1.0;
  for (std::size_t k = 1; k <= p; ++k) {
    double v = -phi[k - 1];
    for (std::size_t j = 1; j + k <= p; ++j) v += phi[j - 1] * phi[j + k - 1];
    c[k] = v;
  }
  return c;
}

}  // namespace quindle
