#include "levinson.h"

#include <cmath>

#include "acov.h"

namespace quindle {

namespace {

// Appends the order-m step of either recursion to the fit: the coefficients
// phi_{m,j} = phi_{m-1,j} - k_m phi_{m-1,m-j} (j = 1..m-1), phi_{m,m} = k_m,
// and v_m = v_{m-1} (1 - k_m^2), floored at eps * v_0 when not positive.
void append_order(ArFit& fit, double k) {
  const std::vector<double> prev = fit.phi;
  const std::size_t m1 = prev.size();  // m - 1
  for (std::size_t j = 0; j < m1; ++j) fit.phi[j] = prev[j] - k * prev[m1 - 1 - j];
  fit.phi.push_back(k);
  double v = fit.sigma2[m1] * (1.0 - k * k);
  if (v <= 0.0) v = kEpsilon * fit.sigma2[0];
  fit.pacf.push_back(k);
  fit.sigma2.push_back(v);
}

}  // namespace

Result<ArFit> levinson_durbin(const std::vector<double>& gamma, const CallContext& ctx) {
  const std::size_t len = gamma.size();
  if (len <= 1) return CoreError::too_short(len, 2);
  const double g0 = gamma[0];
  if (g0 <= 0.0) return CoreError::singular();
  const std::size_t p = len - 1;

  ArFit fit;
  fit.pacf.reserve(p);
  fit.sigma2.reserve(p + 1);
  fit.phi.reserve(p);
  fit.sigma2.push_back(g0);
  for (std::size_t m = 1; m <= p; ++m) {
    if (ctx.interrupted(2 * m)) return CoreError::interrupted();
    double num = gamma[m];
    for (std::size_t j = 1; j < m; ++j) num -= fit.phi[j - 1] * gamma[m - j];
    const double k = num / fit.sigma2[m - 1];
    if (!std::isfinite(k)) return CoreError::singular();
    append_order(fit, k);
  }
  return fit;
}

Result<ArFit> yule_walker(SeriesView x, std::size_t p, const CallContext& ctx) {
  // sample_acov checks the length (p + 2) and the values first.
  Result<std::vector<double>> gamma = sample_acov(x, p, ctx);
  if (!gamma.ok()) return gamma.error();
  return levinson_durbin(gamma.value(), ctx);
}

Result<ArFit> burg(SeriesView x, std::size_t p, const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(p, 2))) return *bad;
  const std::uint64_t n = x.size();

  // The forward and backward errors, both the demeaned series at order 0:
  // the two vectors of n that the recursion needs, and no third.
  std::vector<double> f = centre(x);
  double ss = 0.0;
  for (double v : f) ss += v * v;
  const double s0 = ss / static_cast<double>(n);
  if (!(s0 > 0.0)) return CoreError::singular();

  ArFit fit;
  fit.sigma2.push_back(s0);
  std::vector<double> b = f;
  for (std::size_t m = 1; m <= p; ++m) {
    if (ctx.interrupted(4 * (n - m))) return CoreError::interrupted();
    double num = 0.0;
    double den = 0.0;
    for (std::size_t t = m; t < n; ++t) {
      num += f[t] * b[t - 1];
      den += b[t - 1] * b[t - 1] + f[t] * f[t];
    }
    if (den == 0.0 || !std::isfinite(den)) return CoreError::singular();
    const double k = (num + num) / den;
    for (std::size_t t = n - 1; t >= m; --t) {
      const double ft = f[t];
      const double bt1 = b[t - 1];
      f[t] = ft - k * bt1;
      b[t] = bt1 - k * ft;
    }
    append_order(fit, k);
  }
  return fit;
}

}  // namespace quindle
