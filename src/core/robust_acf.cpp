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

using robust_detail::qn_of;
using robust_detail::qn_with;
using robust_detail::QnWork;

// The squared Q_n scales a = Q_n(u)^2 and b = Q_n(v)^2 of the lag-h sums
// u_t = x_t + x_{t+h} and differences v_t = x_t - x_{t+h}, the two
// ingredients of the robust lag-h moments (Ma and Genton, 2000). Each is
// computed straight into the working storage of Q_n, u first.
struct LagSquares {
  double a;
  double b;
};

Result<LagSquares> lag_squares(SeriesView x, std::size_t h, QnWork& ws, const CallContext& ctx) {
  const std::size_t m = x.size() - h;
  const double* px = x.data();
  const Result<double> qu = qn_of(
      m, [px, h](std::size_t t) { return px[t] + px[t + h]; }, ws, ctx);
  if (!qu.ok()) return qu.error();
  const Result<double> qv = qn_of(
      m, [px, h](std::size_t t) { return px[t] - px[t + h]; }, ws, ctx);
  if (!qv.ok()) return qv.error();
  return LagSquares{qu.value() * qu.value(), qv.value() * qv.value()};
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

Result<std::vector<double>> robust_acf(SeriesView x, std::size_t max_lag, const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  std::vector<double> rho(max_lag + 1);
  rho[0] = 1.0;
  QnWork ws;
  for (std::size_t h = 1; h <= max_lag; ++h) {
    const Result<LagSquares> q = lag_squares(x, h, ws, ctx);
    if (!q.ok()) return q.error();
    const double a = q.value().a;
    const double b = q.value().b;
    const double d = a + b;
    // d <= 0 means both scales vanish; an infinite d (squares overflowing)
    // would turn the ratio into NaN.
    if (!(d > 0.0) || !std::isfinite(d)) return CoreError::singular();
    rho[h] = (a - b) / d;
  }
  return rho;
}

Result<std::vector<double>> robust_acov(SeriesView x, std::size_t max_lag, const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  std::vector<double> gamma(max_lag + 1);
  QnWork ws;
  const Result<double> q0 = qn_with(x.data(), x.size(), ws, ctx);
  if (!q0.ok()) return q0.error();
  gamma[0] = q0.value() * q0.value();
  for (std::size_t h = 1; h <= max_lag; ++h) {
    const Result<LagSquares> q = lag_squares(x, h, ws, ctx);
    if (!q.ok()) return q.error();
    gamma[h] = (q.value().a - q.value().b) * 0.25;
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
