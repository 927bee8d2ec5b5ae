#include "robust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "linalg.h"

namespace quindle {
namespace {

// Working storage of one Q_n evaluation, kept across the 2L evaluations of the
// autocorrelation loop so that each lag costs no new allocation. Rows indexed
// 1..n use element 0 as padding, so the code reads as the algorithm is stated.
struct QnWork {
  std::vector<double> y;              // sorted copy, y[1..n]
  std::vector<std::uint64_t> left;    // first live column of each row
  std::vector<std::uint64_t> right;   // last live column of each row
  std::vector<std::uint64_t> p;       // per row: cells < trial
  std::vector<std::uint64_t> q;       // per row: 1 + cells <= trial
  std::vector<double> cand;           // candidate values (at most n)
  std::vector<std::uint64_t> weight;  // their integer weights
  std::vector<double> scratch;        // copy for the median selection

  void reserve(std::size_t n) {
    y.resize(n + 1);
    left.resize(n + 1);
    right.resize(n + 1);
    p.resize(n + 1);
    q.resize(n + 1);
    cand.reserve(n);
    weight.reserve(n);
    scratch.reserve(n);
  }
};

// Weighted high median of the values a[0..m-1] with positive integer weights
// w[0..m-1]: the smallest candidate t with 2 * (total weight of values <= t)
// strictly above the total weight W. Each pass takes the (upper) middle element
// of the remaining values and discards the side that cannot hold the median;
// weight sums are exact 64-bit integers. a and w are consumed.
double weighted_high_median(std::vector<double>& a, std::vector<std::uint64_t>& w,
                            std::vector<double>& scratch) {
  std::uint64_t total = 0;
  for (std::uint64_t wi : w) total += wi;
  std::uint64_t wrest = 0;
  std::size_t m = a.size();
  for (;;) {
    QUINDLE_CHECK(m > 0, "weighted high median of no candidates");
    scratch.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(m));
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(m / 2),
                     scratch.end());
    const double trial = scratch[m / 2];
    std::uint64_t wleft = 0;
    std::uint64_t wmid = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (a[i] < trial) {
        wleft += w[i];
      } else if (a[i] == trial) {
        wmid += w[i];
      }
    }
    std::size_t kept = 0;
    if (2 * (wrest + wleft) > total) {
      for (std::size_t i = 0; i < m; ++i) {
        if (a[i] < trial) {
          a[kept] = a[i];
          w[kept] = w[i];
          ++kept;
        }
      }
    } else if (2 * (wrest + wleft + wmid) > total) {
      return trial;
    } else {
      wrest += wleft + wmid;
      for (std::size_t i = 0; i < m; ++i) {
        if (a[i] > trial) {
          a[kept] = a[i];
          w[kept] = w[i];
          ++kept;
        }
      }
    }
    m = kept;
  }
}

// The k-th smallest pairwise distance of ws.y[1..n] (sorted, n >= 2), by the
// selection of Croux and Rousseeuw (1992) in the matrix with cells
// (i, j) = y_i - y_{n-j+1}. Rows increase along j and columns along i, so the
// cells below any trial value form a staircase that one sweep counts. Row i
// holds the distances y_i - y_m, m < i, in columns n-i+2 .. n; the n(n+1)/2
// cells left of that band (all <= 0) count as passed, so the target has rank
// k + n(n+1)/2 in the whole matrix. Each pass counts the cells below and up to
// a weighted median of the live rows' middle cells and drops at least a quarter
// of the live cells; once at most n remain they are sorted directly.
double qn_raw(QnWork& ws, std::uint64_t n) {
  const std::vector<double>& y = ws.y;
  std::vector<std::uint64_t>& left = ws.left;
  std::vector<std::uint64_t>& right = ws.right;
  std::vector<std::uint64_t>& p = ws.p;
  std::vector<std::uint64_t>& q = ws.q;

  const std::uint64_t half = n / 2;
  const std::uint64_t k = half * (half + 1) / 2;
  const std::uint64_t outside = n * (n + 1) / 2;
  const std::uint64_t knew = k + outside;

  for (std::uint64_t i = 1; i <= n; ++i) {
    left[i] = n - i + 2;
    right[i] = n;
  }
  std::uint64_t nl = outside;  // cells known to lie below the target
  std::uint64_t nr = n * n;    // cells known to lie at or below the upper bound

  while (nr - nl > n) {
    ws.cand.clear();
    ws.weight.clear();
    for (std::uint64_t i = 2; i <= n; ++i) {
      if (left[i] <= right[i]) {
        const std::uint64_t w = right[i] - left[i] + 1;
        const std::uint64_t jstar = left[i] + w / 2;
        ws.cand.push_back(y[i] - y[n + 1 - jstar]);
        ws.weight.push_back(w);
      }
    }
    const double trial = weighted_high_median(ws.cand, ws.weight, ws.scratch);

    std::uint64_t j = 0;
    for (std::uint64_t i = n; i >= 1; --i) {
      while (j < n && y[i] - y[n - j] < trial) ++j;
      p[i] = j;
    }
    j = n + 1;
    for (std::uint64_t i = 1; i <= n; ++i) {
      while (j > 2 && y[i] - y[n - j + 2] > trial) --j;
      q[i] = j;
    }
    std::uint64_t sump = 0;
    std::uint64_t sumq = 0;
    for (std::uint64_t i = 1; i <= n; ++i) {
      sump += p[i];
      sumq += q[i] - 1;
    }

    if (knew <= sump) {
      for (std::uint64_t i = 1; i <= n; ++i) right[i] = p[i];
      nr = sump;
    } else if (knew > sumq) {
      for (std::uint64_t i = 1; i <= n; ++i) left[i] = q[i];
      nl = sumq;
    } else {
      return trial;
    }
  }

  ws.cand.clear();
  for (std::uint64_t i = 2; i <= n; ++i) {
    for (std::uint64_t j = left[i]; j <= right[i]; ++j) ws.cand.push_back(y[i] - y[n - j + 1]);
  }
  std::sort(ws.cand.begin(), ws.cand.end());
  const std::uint64_t rank = knew - nl;
  QUINDLE_CHECK(rank >= 1 && rank <= ws.cand.size(), "Q_n target rank outside the live cells");
  return ws.cand[rank - 1];
}

// c_n = 2.21914 * d_n: the consistency constant at the normal model (Rousseeuw
// and Croux, 1993) times the finite-sample correction, tabulated up to n = 12
// and approximated by rational functions of 1/n beyond.
double qn_factor(std::uint64_t n) {
  static constexpr double kSmall[13] = {0.0,
                                        0.0,
                                        0.88622687384,
                                        2.205048461,
                                        1.1388848394,
                                        1.8729763514,
                                        1.3585575079999999,
                                        1.9057308578,
                                        1.4866684602,
                                        1.9382856415999998,
                                        1.5980914795999999,
                                        1.9729486083999999,
                                        1.6808432102};
  if (n <= 12) return kSmall[n];
  const double r = static_cast<double>(n);
  double d;
  if (n % 2 == 1) {
    d = ((-5.172 / r - 2.1284) / r + 1.60188) / r + 1.0;
  } else {
    d = (((-77.0 / r + 6.987) / r + 1.9654) / r + 3.67561) / r + 1.0;
  }
  return (1.0 / d) * 2.21914;
}

// Q_n of x[0..n-1], using ws for all working storage.
Result<double> qn_with(const double* x, std::size_t n, QnWork& ws) {
  if (n < 2) return 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    if (!std::isfinite(x[t])) return CoreError::non_finite();
  }
  // Counts of up to n^2 matrix cells are kept in 64 bits.
  QUINDLE_CHECK(static_cast<std::uint64_t>(n) <= 0xFFFFFFFFu, "Q_n series longer than 2^32 - 1");
  ws.reserve(n);
  std::copy(x, x + n, ws.y.begin() + 1);
  std::sort(ws.y.begin() + 1, ws.y.begin() + 1 + static_cast<std::ptrdiff_t>(n));
  const double raw = qn_raw(ws, n);
  return raw * qn_factor(n);
}

// Fills u and v with the lag-h sums and differences of x.
void lag_pairs(const std::vector<double>& x, std::size_t h, std::vector<double>& u,
               std::vector<double>& v) {
  const std::size_t m = x.size() - h;
  u.resize(m);
  v.resize(m);
  for (std::size_t t = 0; t < m; ++t) {
    u[t] = x[t] + x[t + h];
    v[t] = x[t] - x[t + h];
  }
}

// Shared length and finiteness checks of robust_acf and robust_acov.
Result<bool> check_lag_series(const std::vector<double>& x, std::size_t max_lag) {
  const std::uint64_t need = sat_add(max_lag, 2);
  if (x.size() < need) return CoreError::too_short(x.size(), need);
  if (!all_finite(x)) return CoreError::non_finite();
  return true;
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

Result<double> qn(const std::vector<double>& x) {
  QnWork ws;
  return qn_with(x.data(), x.size(), ws);
}

Result<std::vector<double>> robust_acf(const std::vector<double>& x, std::size_t max_lag) {
  const Result<bool> checked = check_lag_series(x, max_lag);
  if (!checked.ok()) return checked.error();
  std::vector<double> rho(max_lag + 1);
  rho[0] = 1.0;
  QnWork ws;
  std::vector<double> u;
  std::vector<double> v;
  for (std::size_t h = 1; h <= max_lag; ++h) {
    lag_pairs(x, h, u, v);
    const Result<double> qu = qn_with(u.data(), u.size(), ws);
    if (!qu.ok()) return qu.error();
    const Result<double> qv = qn_with(v.data(), v.size(), ws);
    if (!qv.ok()) return qv.error();
    const double a = qu.value() * qu.value();
    const double b = qv.value() * qv.value();
    const double d = a + b;
    // d <= 0 means both scales vanish; an infinite d (squares overflowing)
    // would turn the ratio into NaN.
    if (!(d > 0.0) || !std::isfinite(d)) return CoreError::singular();
    rho[h] = (a - b) / d;
  }
  return rho;
}

Result<std::vector<double>> robust_acov(const std::vector<double>& x, std::size_t max_lag) {
  const Result<bool> checked = check_lag_series(x, max_lag);
  if (!checked.ok()) return checked.error();
  std::vector<double> gamma(max_lag + 1);
  QnWork ws;
  const Result<double> q0 = qn_with(x.data(), x.size(), ws);
  if (!q0.ok()) return q0.error();
  gamma[0] = q0.value() * q0.value();
  std::vector<double> u;
  std::vector<double> v;
  for (std::size_t h = 1; h <= max_lag; ++h) {
    lag_pairs(x, h, u, v);
    const Result<double> qu = qn_with(u.data(), u.size(), ws);
    if (!qu.ok()) return qu.error();
    const Result<double> qv = qn_with(v.data(), v.size(), ws);
    if (!qv.ok()) return qv.error();
    gamma[h] = (qu.value() * qu.value() - qv.value() * qv.value()) * 0.25;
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
