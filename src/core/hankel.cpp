#include "hankel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "acov.h"
#include "distributions.h"
#include "linalg.h"

namespace quindle {

namespace {

// The K x K Hankel matrix H[i][j] = gamma(i + j + 1).
Matrix hankel_matrix(const std::vector<double>& gamma, std::size_t k) {
  Matrix h(k, k);
  for (std::size_t i = 0; i < k; ++i) {
    double* hi = h.row(i);
    for (std::size_t j = 0; j < k; ++j) hi[j] = gamma[i + j + 1];
  }
  return h;
}

// Singular triplets of the square matrix h through the eigenproblem of h'h:
// sigma descending, vr(t, k) the t-th component of v_k and ul(s, k) the s-th
// component of u_k. Left vectors of (numerically) zero singular values
// complete an orthonormal basis by modified Gram-Schmidt on the unit vectors.
std::optional<CoreError> hankel_svd(const Matrix& h, std::vector<double>& sigma, Matrix& vr,
                                    Matrix& ul, const CallContext& ctx) {
  const std::size_t m = h.n();
  const double* ph = h.data().data();
  Matrix a(m);
  for (std::size_t p = 0; p < m; ++p) {
    if (ctx.interrupted(sat_mul(m, m))) return CoreError::interrupted();
    double* ap = a.row(p);
    for (std::size_t q = 0; q < m; ++q) {
      double s = 0.0;
      for (std::size_t i = 0; i < m; ++i) s += ph[i * m + p] * ph[i * m + q];
      ap[q] = s;
    }
  }
  Matrix v;
  if (std::optional<CoreError> stop = symmetric_eigen(a, v, ctx)) return stop;

  std::vector<std::size_t> idx(m);
  for (std::size_t i = 0; i < m; ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t i, std::size_t j) {
    return total_order_key(a(i, i)) > total_order_key(a(j, j));
  });
  sigma.assign(m, 0.0);
  vr = Matrix(m);
  for (std::size_t k = 0; k < m; ++k) {
    sigma[k] = std::sqrt(std::fmax(a(idx[k], idx[k]), 0.0));
    for (std::size_t t = 0; t < m; ++t) vr(t, k) = v(t, idx[k]);
  }

  ul = Matrix(m);
  const double* pv = vr.data().data();
  double* pu = ul.data().data();
  const double cut = std::fmax(sigma[0], 1e-300) * 1e-12;
  std::vector<double> cand(m);
  for (std::size_t k = 0; k < m; ++k) {
    if (ctx.interrupted(sat_mul(m, m))) return CoreError::interrupted();
    if (sigma[k] > cut) {
      for (std::size_t s = 0; s < m; ++s) {
        double hv = 0.0;
        for (std::size_t t = 0; t < m; ++t) hv += ph[s * m + t] * pv[t * m + k];
        pu[s * m + k] = hv / sigma[k];
      }
      continue;
    }
    bool found = false;
    for (std::size_t j = 0; j < m && !found; ++j) {
      if (ctx.interrupted(sat_mul(k + 1, m))) return CoreError::interrupted();
      for (std::size_t s = 0; s < m; ++s) cand[s] = s == j ? 1.0 : 0.0;
      for (std::size_t i = 0; i < k; ++i) {
        double dot = 0.0;
        for (std::size_t s = 0; s < m; ++s) dot += pu[s * m + i] * cand[s];
        for (std::size_t s = 0; s < m; ++s) cand[s] -= dot * pu[s * m + i];
      }
      double ss = 0.0;
      for (std::size_t s = 0; s < m; ++s) ss += cand[s] * cand[s];
      const double norm = std::sqrt(ss);
      if (norm > 1e-8) {
        for (std::size_t s = 0; s < m; ++s) pu[s * m + k] = cand[s] / norm;
        found = true;
      }
    }
    // k < m orthonormal vectors leave some unit vector a residual of norm at
    // least sqrt((m - k) / m).
    QUINDLE_CHECK(found, "hankel_svd: basis completion failed");
  }
  return std::nullopt;
}

// Both estimators compare against absolute constants: the threshold rule of
// the one-sided Jacobi method (a rotation is skipped when |gamma| <= 1e-14
// sqrt(alpha beta), and alpha beta, a product of squared column norms, is a
// fourth power of the autocovariances), the stopping rule of the symmetric
// Jacobi method (off < 1e-13), the weight cut 1e-12 and the Imhof step and
// small-panel test. In the units of the series these overflow or underflow:
// at 1e40 x the product alpha beta is infinite and no pair is ever rotated, at
// 1e-100 x every squared column norm is 0. Multiplying every gamma(j) by 4^e,
// with e the integer that puts 4^e gamma(0) in [1, 4), makes them the
// autocovariances of 2^e x exactly (a power-of-two scaling), so the outcome no
// longer depends on the units of x. Returns e; a gamma(0) that is 0 or not
// finite leaves the sequence as it is and gives 0.
int rescale_to_unit_variance(std::vector<double>& gamma) {
  const double g0 = gamma[0];
  if (!(std::isfinite(g0) && g0 > 0.0)) return 0;
  int exp2 = 0;
  std::frexp(g0, &exp2);   // g0 = f 2^exp2, f in [0.5, 1): 2 f in [1, 2)
  const int b = exp2 - 1;  // g0 = (2 f) 2^b
  // 4^e 2^b in {1, 2} for e = -floor(b / 2).
  const int e = -(b >= 0 ? b / 2 : -((-b + 1) / 2));
  if (e == 0) return 0;
  for (double& g : gamma) g = std::ldexp(g, 2 * e);
  return e;
}

}  // namespace

std::size_t hankel_svt_default_size(std::size_t n) {
  const double ln_n = std::log(static_cast<double>(std::max<std::size_t>(n, 3)));
  const std::uint64_t k0 = std::min<std::uint64_t>(saturating_count(std::ceil(2.0 * ln_n)), n / 4);
  return std::max<std::uint64_t>(2, k0);
}

std::size_t hankel_rank_default_size(std::size_t n) {
  const double ln_n = std::log(static_cast<double>(std::max<std::size_t>(n, 3)));
  const std::uint64_t k0 = std::min<std::uint64_t>(saturating_count(std::ceil(ln_n)), n / 4);
  return std::max<std::uint64_t>(3, k0);
}

Result<HankelSvtResult> hankel_svt_order(SeriesView x, std::optional<std::size_t> k,
                                         double c, const CallContext& ctx) {
  const std::size_t n = x.size();
  const std::size_t size = std::max<std::size_t>(k ? *k : hankel_svt_default_size(n), 2);
  const std::uint64_t max_lag = sat_mul(2, size);
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  // H and the working copy of singular_values: 2 K^2 values.
  if (std::optional<CoreError> big =
          ctx.reserve(doubles_bytes(sat_mul(2, sat_mul(size, size))), "k", size)) {
    return *big;
  }

  Result<std::vector<double>> acov = sample_acov(x, max_lag, ctx);
  if (!acov.ok()) return acov.error();
  std::vector<double>& gamma = acov.value();
  // The singular values and xi are homogeneous of degree one in the
  // autocovariances, so they are computed for 2^e x and scaled back by 4^-e,
  // both exact: the count is that of 2^j x for every j, and the values are
  // those of x in its own units.
  const int e = rescale_to_unit_variance(gamma);

  HankelSvtResult out;
  out.k = size;
  Result<std::vector<double>> sv = singular_values(hankel_matrix(gamma, size), ctx);
  if (!sv.ok()) return sv.error();
  out.singular_values = std::move(sv).value();

  double ss = 0.0;
  for (double g : gamma) ss += g * g;
  const double dn = static_cast<double>(n);
  const double dk = static_cast<double>(size);
  out.xi = c * std::sqrt(2.0 * ss) * std::sqrt(dk * std::log(dn) / dn);

  // A NaN threshold qualifies no singular value.
  while (out.order < size && out.singular_values[out.order] > out.xi) ++out.order;
  if (e != 0) {
    for (double& s : out.singular_values) s = std::ldexp(s, -2 * e);
    out.xi = std::ldexp(out.xi, -2 * e);
  }
  return out;
}

Result<HankelRankResult> hankel_rank_order(SeriesView x,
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
  if (std::optional<CoreError> bad = check_series(x, sat_add(lag_max, 2))) return *bad;
  // The largest buffers are the four q x (m - r)^2 projections of the first
  // test (G, B, B' and the copy in singular_values, q = 2m - 1), beside
  // thirteen m x m matrices or fewer.
  const std::uint64_t q_size = 2 * static_cast<std::uint64_t>(m) - 1;
  const std::uint64_t m2 = sat_mul(m, m);
  const std::uint64_t values = sat_add(sat_mul(4, sat_mul(q_size, m2)), sat_mul(13, m2));
  if (std::optional<CoreError> big = ctx.reserve(doubles_bytes(values), "k", m)) return *big;

  Result<std::vector<double>> acov = sample_acov(x, lag_max, ctx);
  if (!acov.ok()) return acov.error();
  std::vector<double>& gamma = acov.value();
  rescale_to_unit_variance(gamma);
  // gamma(j) for any integer j: symmetric, 0 beyond the computed lags.
  const auto g = [&](std::ptrdiff_t j) -> double {
    const std::size_t a = static_cast<std::size_t>(j < 0 ? -j : j);
    return a <= lag_max ? gamma[a] : 0.0;
  };

  const Matrix h = hankel_matrix(gamma, m);

  // Bartlett's (1946) asymptotic covariance of the sample autocovariances at
  // lags 1 .. 2m - 1, without its 1/n factor:
  // W[h][k] = sum_u gamma(u) gamma(u + k - h) + gamma(u + k) gamma(u - h).
  const std::size_t q = 2 * m - 1;
  const std::ptrdiff_t lim = static_cast<std::ptrdiff_t>(lag_max);
  Matrix w(q);
  for (std::size_t a = 0; a < q; ++a) {
    if (ctx.interrupted(sat_mul(sat_mul(q - a, lag_max), 8))) return CoreError::interrupted();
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
  Result<Matrix> lw_r = cholesky(w, ctx);
  if (!lw_r.ok()) {
    if (lw_r.error().kind() == CoreError::Kind::Interrupted) return lw_r.error();
    // A ridge of 1e-8 times the mean variance makes a merely semi-definite
    // estimate factorable; a zero covariance (constant series) stays singular.
    double trace = 0.0;
    for (std::size_t a = 0; a < q; ++a) trace += w(a, a);
    const double delta = 1e-8 * trace / static_cast<double>(q);
    for (std::size_t a = 0; a < q; ++a) w(a, a) += delta;
    lw_r = cholesky(w, ctx);
    if (!lw_r.ok()) return lw_r.error();
  }
  const Matrix& lw = lw_r.value();

  std::vector<double> sigma;
  Matrix vr;
  Matrix ul;
  if (std::optional<CoreError> stop = hankel_svd(h, sigma, vr, ul, ctx)) return *stop;
  const double* pv = vr.data().data();
  const double* pu = ul.data().data();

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
    Matrix gm(q, cols);
    for (std::size_t l = 0; l < q; ++l) {
      if (ctx.interrupted(sat_mul(cols, m))) return CoreError::interrupted();
      const std::size_t s_lo = l >= m ? l - m + 1 : 0;
      const std::size_t s_hi = std::min(l, m - 1);
      double* gl = gm.row(l);
      for (std::size_t i = r; i < m; ++i) {
        for (std::size_t j = r; j < m; ++j) {
          double s = 0.0;
          for (std::size_t si = s_lo; si <= s_hi; ++si) s += pu[si * m + i] * pv[(l - si) * m + j];
          gl[(i - r) * d + (j - r)] = s;
        }
      }
    }
    // B = L_W' G: its squared singular values are the eigenvalues of G' W G.
    Matrix bm(q, cols);
    const double* pg = gm.data().data();
    for (std::size_t lp = 0; lp < q; ++lp) {
      if (ctx.interrupted(sat_mul(cols, q - lp))) return CoreError::interrupted();
      double* bl = bm.row(lp);
      for (std::size_t c = 0; c < cols; ++c) {
        double s = 0.0;
        for (std::size_t l = lp; l < q; ++l) s += lw(l, lp) * pg[l * cols + c];
        bl[c] = s;
      }
    }
    // When B is wider than tall (cols > 2m - 1) its trailing cols - (2m - 1)
    // singular values are zero, and one-sided Jacobi on its columns drives
    // those columns down through the subnormal range for all its sweeps. The
    // rows of B carry the same nonzero singular values and converge in a few
    // sweeps, so the decomposition runs on B' instead.
    Result<std::vector<double>> svs = CoreError::interrupted();
    if (cols > q) {
      Matrix bt(cols, q);
      const double* pb = bm.data().data();
      double* pt = bt.data().data();
      for (std::size_t lp = 0; lp < q; ++lp) {
        for (std::size_t c = 0; c < cols; ++c) pt[c * q + lp] = pb[lp * cols + c];
      }
      svs = singular_values(bt, ctx);
    } else {
      svs = singular_values(bm, ctx);
    }
    if (!svs.ok()) return svs.error();
    std::vector<double> weights;
    for (double sv : svs.value()) {
      const double wt = sv * sv;
      if (wt > 1e-12) weights.push_back(wt);
    }

    // Imhof's exact tail, or the Satterthwaite-Welch scaled chi-square, which
    // matches the mean and variance of the weighted sum (Welch, 1938;
    // Satterthwaite, 1946).
    const double p = approximate ? scaled_chi2_sf(stat, weights) : imhof_sf(stat, weights, ctx);
    if (ctx.interrupted(0)) return CoreError::interrupted();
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
