// Robust autocorrelations and autocovariances from Q_n scales of lag sums and
// differences, and the shrink of a lag sequence to a positive-definite one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "linalg.h"
#include "qn_work.h"
#include "robust.h"

namespace quindle {
namespace {

using robust_detail::polled_for;
using robust_detail::qn_with;
using robust_detail::QnWork;

// The Q_n scales of the lag-h sums u_t = x_t + x_{t+h} and differences
// v_t = x_t - x_{t+h}, the two ingredients of the robust lag-h moments
// (Ma and Genton, 2000). u and v are working storage reused across lags.
struct LagScales {
  double sums;
  double differences;
};

Result<LagScales> lag_scales(SeriesView x, std::size_t h, std::vector<double>& u,
                             std::vector<double>& v, QnWork& ws, const CallContext& ctx) {
  const std::size_t m = x.size() - h;
  u.resize(m);
  v.resize(m);
  double* pu = u.data();
  double* pv = v.data();
  const double* px = x.data();
  const bool built = polled_for(0, m, 2, ctx, [&](std::size_t t) {
    pu[t] = px[t] + px[t + h];
    pv[t] = px[t] - px[t + h];
  });
  if (!built) return CoreError::interrupted();
  const Result<double> qu = qn_with(u.data(), u.size(), ws, ctx);
  if (!qu.ok()) return qu.error();
  const Result<double> qv = qn_with(v.data(), v.size(), ws, ctx);
  if (!qv.ok()) return qv.error();
  return LagScales{qu.value(), qv.value()};
}

// True when the Toeplitz matrix with diagonal `diag` and off-diagonal entries
// (1 - lambda) * s_|i-j| has a Cholesky factor.
bool toeplitz_pd(const std::vector<double>& s, double diag, double lambda) {
  const std::size_t n = s.size();
  const double keep = 1.0 - lambda;
  Matrix a(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      a(i, j) = i == j ? diag : keep * s[i > j ? i - j : j - i];
    }
  }
  return cholesky(a).ok();
}

}  // namespace

Result<std::vector<double>> robust_acf(SeriesView x, std::size_t max_lag,
                                       const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  std::vector<double> rho(max_lag + 1);
  rho[0] = 1.0;
  QnWork ws;
  std::vector<double> u;
  std::vector<double> v;
  for (std::size_t h = 1; h <= max_lag; ++h) {
    const Result<LagScales> q = lag_scales(x, h, u, v, ws, ctx);
    if (!q.ok()) return q.error();
    const double a = q.value().sums * q.value().sums;
    const double b = q.value().differences * q.value().differences;
    const double d = a + b;
    // d <= 0 means both scales vanish; an infinite d (squares overflowing)
    // would turn the ratio into NaN.
    if (!(d > 0.0) || !std::isfinite(d)) return CoreError::singular();
    rho[h] = (a - b) / d;
  }
  return rho;
}

Result<std::vector<double>> robust_acov(SeriesView x, std::size_t max_lag,
                                        const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  std::vector<double> gamma(max_lag + 1);
  QnWork ws;
  const Result<double> q0 = qn_with(x.data(), x.size(), ws, ctx);
  if (!q0.ok()) return q0.error();
  gamma[0] = q0.value() * q0.value();
  std::vector<double> u;
  std::vector<double> v;
  for (std::size_t h = 1; h <= max_lag; ++h) {
    const Result<LagScales> q = lag_scales(x, h, u, v, ws, ctx);
    if (!q.ok()) return q.error();
    const double a = q.value().sums * q.value().sums;
    const double b = q.value().differences * q.value().differences;
    gamma[h] = (a - b) * 0.25;
  }
  return gamma;
}

Result<std::vector<double>> shrink_to_positive_definite(const std::vector<double>& s) {
  if (s.empty() || !(s[0] > 0.0) || !std::isfinite(s[0])) return CoreError::singular();
  const double eps = 0.001 * s[0];
  const double diag = s[0] - eps;
  if (toeplitz_pd(s, diag, 0.0)) return s;
  double lo = 0.0;
  double hi = 1.0;
  for (int iter = 0; iter < 40; ++iter) {
    const double mid = (hi + lo) * 0.5;
    if (toeplitz_pd(s, diag, mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const double f = 1.0 - std::min(hi, 1.0);
  std::vector<double> out(s.size());
  out[0] = s[0];
  for (std::size_t j = 1; j < s.size(); ++j) out[j] = f * s[j];
  return out;
}

}  // namespace quindle
