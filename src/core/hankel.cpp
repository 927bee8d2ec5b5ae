#include "hankel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "acov.h"
#include "distributions.h"
#include "linalg.h"

namespace quindle {

namespace {

// ceil(v) as a count: saturates at the largest count, and a NaN or negative
// value gives 0.
std::uint64_t saturating_ceil(double v) {
  const double c = std::ceil(v);
  if (!(c > 0.0)) return 0;
  if (c >= 18446744073709551616.0) return kSizeMax;
  return static_cast<std::uint64_t>(c);
}

// The K x K Hankel matrix H[i][j] = gamma(i + j + 1), row-major.
std::vector<double> hankel_matrix(const std::vector<double>& gamma, std::size_t k) {
  QUINDLE_CHECK(sat_mul(k, k) < kSizeMax, "hankel_matrix: size too large");
  std::vector<double> h(k * k);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) h[i * k + j] = gamma[i + j + 1];
  }
  return h;
}

// Key of the IEEE total order: comparing keys as signed integers orders
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double v) {
  std::int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// Eigen-decomposition of the symmetric m x m matrix a (row-major, destroyed)
// by the cyclic Jacobi method (Jacobi, 1846; Rutishauser, 1966): a ends
// (nearly) diagonal and v holds the accumulated rotations, so that
// a_original = v diag(a) v'.
void jacobi_eigen(std::vector<double>& a, std::vector<double>& v, std::size_t m) {
  v.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) v[i * m + i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = i + 1; j < m; ++j) off += std::fabs(a[i * m + j]);
    }
    if (off < 1e-13) break;
    for (std::size_t p = 0; p + 1 < m; ++p) {
      for (std::size_t q = p + 1; q < m; ++q) {
        const double apq = a[p * m + q];
        if (std::fabs(apq) < 1e-300) continue;
        const double theta = (a[q * m + q] - a[p * m + p]) / (2.0 * apq);
        const double sgn = std::signbit(theta) ? -1.0 : 1.0;
        const double t = sgn / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t j = 0; j < m; ++j) {
          const double x = a[p * m + j];
          const double y = a[q * m + j];
          a[p * m + j] = c * x - s * y;
          a[q * m + j] = s * x + c * y;
        }
        for (std::size_t j = 0; j < m; ++j) {
          const double x = a[j * m + p];
          const double y = a[j * m + q];
          a[j * m + p] = c * x - s * y;
          a[j * m + q] = s * x + c * y;
        }
        for (std::size_t j = 0; j < m; ++j) {
          const double x = v[j * m + p];
          const double y = v[j * m + q];
          v[j * m + p] = c * x - s * y;
          v[j * m + q] = s * x + c * y;
        }
      }
    }
  }
}

// Singular triplets of the m x m matrix h (row-major) through the eigenproblem
// of h'h: sigma descending, vr[t * m + k] the t-th component of v_k and
// ul[s * m + k] the s-th component of u_k. Left vectors of (numerically) zero
// singular values complete an orthonormal basis by modified Gram-Schmidt on
// the unit vectors.
void hankel_svd(const std::vector<double>& h, std::size_t m, std::vector<double>& sigma,
                std::vector<double>& vr, std::vector<double>& ul) {
  std::vector<double> a(m * m, 0.0);
  for (std::size_t p = 0; p < m; ++p) {
    for (std::size_t q = 0; q < m; ++q) {
      double s = 0.0;
      for (std::size_t i = 0; i < m; ++i) s += h[i * m + p] * h[i * m + q];
      a[p * m + q] = s;
    }
  }
  std::vector<double> v;
  jacobi_eigen(a, v, m);

  std::vector<std::size_t> idx(m);
  for (std::size_t i = 0; i < m; ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t i, std::size_t j) {
    return total_order_key(a[i * m + i]) > total_order_key(a[j * m + j]);
  });
  sigma.assign(m, 0.0);
  vr.assign(m * m, 0.0);
  for (std::size_t k = 0; k < m; ++k) {
    sigma[k] = std::sqrt(std::fmax(a[idx[k] * m + idx[k]], 0.0));
    for (std::size_t t = 0; t < m; ++t) vr[t * m + k] = v[t * m + idx[k]];
  }

  ul.assign(m * m, 0.0);
  const double cut = std::fmax(sigma[0], 1e-300) * 1e-12;
  std::vector<double> cand(m);
  for (std::size_t k = 0; k < m; ++k) {
    if (sigma[k] > cut) {
      for (std::size_t s = 0; s < m; ++s) {
        double hv = 0.0;
        for (std::size_t t = 0; t < m; ++t) hv += h[s * m + t] * vr[t * m + k];
        ul[s * m + k] = hv / sigma[k];
      }
      continue;
    }
    bool found = false;
    for (std::size_t j = 0; j < m && !found; ++j) {
      for (std::size_t s = 0; s < m; ++s) cand[s] = s == j ? 1.0 : 0.0;
      for (std::size_t i = 0; i < k; ++i) {
        double dot = 0.0;
        for (std::size_t s = 0; s < m; ++s) dot += ul[s * m + i] * cand[s];
        for (std::size_t s = 0; s < m; ++s) cand[s] -= dot * ul[s * m + i];
      }
      double ss = 0.0;
      for (std::size_t s = 0; s < m; ++s) ss += cand[s] * cand[s];
      const double norm = std::sqrt(ss);
      if (norm > 1e-8) {
        for (std::size_t s = 0; s < m; ++s) ul[s * m + k] = cand[s] / norm;
        found = true;
      }
    }
    // k < m orthonormal vectors leave some unit vector a residual of norm at
    // least sqrt((m - k) / m).
    QUINDLE_CHECK(found, "hankel_svd: basis completion failed");
  }
}

// The test is invariant to the scale of the series, but its absolute
// constants (the Jacobi stop at off < 1e-13, the weight cut 1e-12, the Imhof
// step and small-panel test) are not. Multiplying every gamma(j) by 4^e, with
// e the integer that puts 4^e gamma(0) in [1, 4), makes them the
// autocovariances of 2^e x exactly (a power-of-two scaling), so the outcome no
// longer depends on the units of x.
void rescale_to_unit_variance(std::vector<double>& gamma) {
  const double g0 = gamma[0];
  if (!(std::isfinite(g0) && g0 > 0.0)) return;
  int exp2 = 0;
  std::frexp(g0, &exp2);   // g0 = f 2^exp2, f in [0.5, 1): 2 f in [1, 2)
  const int b = exp2 - 1;  // g0 = (2 f) 2^b
  // 4^e 2^b in {1, 2} for e = -floor(b / 2).
  const int e = -(b >= 0 ? b / 2 : -((-b + 1) / 2));
  if (e == 0) return;
  for (double& g : gamma) g = std::ldexp(g, 2 * e);
}

}  // namespace

std::size_t hankel_svt_default_size(std::size_t n) {
  const double ln_n = std::log(static_cast<double>(std::max<std::size_t>(n, 3)));
  const std::uint64_t k0 = std::min<std::uint64_t>(saturating_ceil(2.0 * ln_n), n / 4);
  return std::max<std::uint64_t>(2, k0);
}

std::size_t hankel_rank_default_size(std::size_t n) {
  const double ln_n = std::log(static_cast<double>(std::max<std::size_t>(n, 3)));
  const std::uint64_t k0 = std::min<std::uint64_t>(saturating_ceil(ln_n), n / 4);
  return std::max<std::uint64_t>(3, k0);
}

Result<HankelSvtResult> hankel_svt_order(const std::vector<double>& x, std::optional<std::size_t> k,
                                         double c, const CallContext& ctx) {
  const std::size_t n = x.size();
  const std::size_t size = std::max<std::size_t>(k ? *k : hankel_svt_default_size(n), 2);
  const std::uint64_t max_lag = sat_mul(2, size);

  // sample_acov checks the length (2K + 2, saturated) before it allocates.
  Result<std::vector<double>> acov = sample_acov(x, max_lag);
  if (!acov.ok()) return acov.error();
  const std::vector<double>& gamma = acov.value();

  HankelSvtResult out;
  out.k = size;
  out.singular_values = singular_values(hankel_matrix(gamma, size), size, size);

  double ss = 0.0;
  for (double g : gamma) ss += g * g;
  const double dn = static_cast<double>(n);
  const double dk = static_cast<double>(size);
  out.xi = c * std::sqrt(2.0 * ss) * std::sqrt(dk * std::log(dn) / dn);

  // A NaN threshold qualifies no singular value.
  while (out.order < size && out.singular_values[out.order] > out.xi) ++out.order;
  return out;
}

Result<HankelRankResult> hankel_rank_order(const std::vector<double>& x,
                                           std::optional<std::size_t> k,
                                           std::optional<double> alpha, bool approximate,
                                           const CallContext& ctx) {
  const std::size_t n = x.size();
  const std::size_t m = std::max<std::size_t>(k ? *k : hankel_rank_default_size(n), 2);

  // H needs the lags 1 .. 2m - 1, which floor(n / 3) >= 2m - 1, i.e.
  // n >= 6m - 3, provides. Refused first, before any storage is sized from m.
  const std::uint64_t six_m = sat_mul(6, m);
  const std::uint64_t need = six_m == kSizeMax ? kSizeMax : six_m - 3;
  if (n < need) return CoreError::too_short(n, need);

  const std::size_t lag_max = std::min<std::size_t>(n / 3, 4 * m - 2);
  Result<std::vector<double>> acov = sample_acov(x, lag_max);
  if (!acov.ok()) return acov.error();
  std::vector<double>& gamma = acov.value();
  rescale_to_unit_variance(gamma);
  // gamma(j) for any integer j: symmetric, 0 beyond the computed lags.
  const auto g = [&](std::ptrdiff_t j) -> double {
    const std::size_t a = static_cast<std::size_t>(j < 0 ? -j : j);
    return a <= lag_max ? gamma[a] : 0.0;
  };

  const std::vector<double> h = hankel_matrix(gamma, m);

  // Bartlett's (1946) asymptotic covariance of the sample autocovariances at
  // lags 1 .. 2m - 1, without its 1/n factor:
  // W[h][k] = sum_u gamma(u) gamma(u + k - h) + gamma(u + k) gamma(u - h).
  const std::size_t q = 2 * m - 1;
  const std::ptrdiff_t lim = static_cast<std::ptrdiff_t>(lag_max);
  Matrix w(q);
  for (std::size_t a = 0; a < q; ++a) {
    for (std::size_t b = a; b < q; ++b) {
      const std::ptrdiff_t lh = static_cast<std::ptrdiff_t>(a + 1);
      const std::ptrdiff_t lk = static_cast<std::ptrdiff_t>(b + 1);
      double s = 0.0;
      for (std::ptrdiff_t u = -lim; u <= lim; ++u) {
        s += g(u) * g(u + lk - lh) + g(u + lk) * g(u - lh);
      }
      w(a, b) = s;
      w(b, a) = s;
    }
  }
  Result<Matrix> lw_r = cholesky(w);
  if (!lw_r.ok()) {
    // A ridge of 1e-8 times the mean variance makes a merely semi-definite
    // estimate factorable; a zero covariance (constant series) stays singular.
    double trace = 0.0;
    for (std::size_t a = 0; a < q; ++a) trace += w(a, a);
    const double delta = 1e-8 * trace / static_cast<double>(q);
    for (std::size_t a = 0; a < q; ++a) w(a, a) += delta;
    lw_r = cholesky(w);
    if (!lw_r.ok()) return lw_r.error();
  }
  const Matrix& lw = lw_r.value();

  std::vector<double> sigma, vr, ul;
  hankel_svd(h, m, sigma, vr, ul);

  HankelRankResult out;
  out.k = m;
  out.alpha = alpha ? *alpha : default_level(n);
  out.order = m;
  const double dn = static_cast<double>(n);
  for (std::size_t r = 0; r < m; ++r) {
    double ss = 0.0;
    for (std::size_t j = r; j < m; ++j) ss += sigma[j] * sigma[j];
    const double stat = dn * ss;

    // G' maps the lag vector (gamma(1) .. gamma(2m-1)) to the entries of
    // U_perp' H V_perp, column (i, j) at (i - r) * (m - r) + (j - r).
    const std::size_t d = m - r;
    const std::size_t cols = d * d;
    std::vector<double> gm(q * cols, 0.0);
    for (std::size_t l = 0; l < q; ++l) {
      const std::size_t s_lo = l >= m ? l - m + 1 : 0;
      const std::size_t s_hi = std::min(l, m - 1);
      for (std::size_t i = r; i < m; ++i) {
        for (std::size_t j = r; j < m; ++j) {
          double s = 0.0;
          for (std::size_t si = s_lo; si <= s_hi; ++si) s += ul[si * m + i] * vr[(l - si) * m + j];
          gm[l * cols + (i - r) * d + (j - r)] = s;
        }
      }
    }
    // B = L_W' G: its squared singular values are the eigenvalues of G' W G.
    std::vector<double> bm(q * cols, 0.0);
    for (std::size_t lp = 0; lp < q; ++lp) {
      for (std::size_t c = 0; c < cols; ++c) {
        double s = 0.0;
        for (std::size_t l = lp; l < q; ++l) s += lw(l, lp) * gm[l * cols + c];
        bm[lp * cols + c] = s;
      }
    }
    // When B is wider than tall (cols > 2m - 1) its trailing cols - (2m - 1)
    // singular values are zero, and one-sided Jacobi on its columns drives
    // those columns down through the subnormal range for all its sweeps. The
    // rows of B carry the same nonzero singular values and converge in a few
    // sweeps, so the decomposition runs on B' instead.
    std::vector<double> svs;
    if (cols > q) {
      std::vector<double> bt(cols * q);
      for (std::size_t lp = 0; lp < q; ++lp) {
        for (std::size_t c = 0; c < cols; ++c) bt[c * q + lp] = bm[lp * cols + c];
      }
      svs = singular_values(bt, cols, q);
    } else {
      svs = singular_values(bm, q, cols);
    }
    std::vector<double> weights;
    for (double sv : svs) {
      const double wt = sv * sv;
      if (wt > 1e-12) weights.push_back(wt);
    }

    double p;
    if (!approximate) {
      p = imhof_sf(stat, weights);
    } else {
      double s1 = 0.0;
      double s2 = 0.0;
      for (double wt : weights) {
        s1 += wt;
        s2 += wt * wt;
      }
      if (weights.empty() || !(s1 > 0.0) || !(s2 > 0.0)) {
        p = stat > 0.0 ? 0.0 : 1.0;
      } else {
        p = gamma_q(0.5 * (s1 * s1) / s2, 0.5 * stat * s1 / s2);
      }
    }
    out.pvalues.push_back(p);
    // A NaN p-value counts as a rejection.
    if (p >= out.alpha) {
      out.order = r;
      break;
    }
  }
  return out;
}

}  // namespace quindle
