#include "svc.h"

#include <algorithm>
#include <cmath>

#include "acov.h"
#include "criteria.h"
#include "linalg.h"

namespace quindle {

namespace {

CoreError zero_window() { return CoreError::invalid_argument("window sizes f and p must be >= 1"); }

// Canonical correlations from the moment matrices: with S_ff = L_f L_f' and
// S_pp = L_p L_p', the singular values of L_f^-1 S_fp L_p^-T (Hotelling, 1936).
// s_fp is f x p.
Result<CanonicalCorrelations> whitened_correlations(const Matrix& s_ff, const Matrix& s_pp,
                                                    const Matrix& s_fp, const CallContext& ctx) {
  const std::size_t f = s_ff.n();
  const std::size_t p = s_pp.n();
  QUINDLE_CHECK(s_fp.rows() == f && s_fp.cols() == p, "whitened_correlations: S_fp is not f x p");
  Result<Matrix> lf_r = cholesky(s_ff, ctx);
  if (!lf_r.ok()) return lf_r.error();
  Result<Matrix> lp_r = cholesky(s_pp, ctx);
  if (!lp_r.ok()) return lp_r.error();
  const Matrix& lf = lf_r.value();
  const Matrix& lp = lp_r.value();

  // X = L_f^-1 S_fp, forward substitution one column at a time.
  Matrix xm(f, p);
  double* px = xm.data().data();
  for (std::size_t j = 0; j < p; ++j) {
    if (ctx.interrupted(sat_mul(f, f))) return CoreError::interrupted();
    for (std::size_t i = 0; i < f; ++i) {
      const double* li = lf.row(i);
      double s = s_fp(i, j);
      for (std::size_t u = 0; u < i; ++u) s -= li[u] * px[u * p + j];
      px[i * p + j] = s / li[i];
    }
  }
  // M = X L_p^-T, forward substitution along each row.
  Matrix mm(f, p);
  for (std::size_t i = 0; i < f; ++i) {
    if (ctx.interrupted(sat_mul(p, p))) return CoreError::interrupted();
    const double* xi = xm.row(i);
    double* mi = mm.row(i);
    for (std::size_t j = 0; j < p; ++j) {
      const double* lj = lp.row(j);
      double s = xi[j];
      for (std::size_t u = 0; u < j; ++u) s -= lj[u] * mi[u];
      mi[j] = s / lj[j];
    }
  }

  Result<std::vector<double>> sv_r = singular_values(mm, ctx);
  if (!sv_r.ok()) return sv_r.error();
  std::vector<double> sv = std::move(sv_r).value();
  sv.resize(std::min(f, p));
  for (double& v : sv) v = snap_unit_correlation(v);
  CanonicalCorrelations out;
  out.correlations = std::move(sv);
  out.f = f;
  out.p = p;
  return out;
}

}  // namespace

double snap_unit_correlation(double v) {
  // A correlation of 1 (an exactly predictable series) comes out a few ulps
  // above 1; values further above are left visible.
  return v > 1.0 && v < 1.0000000001 ? 1.0 : v;
}

std::optional<SvcPenalty> parse_svc_penalty(const std::string& name) {
  if (name == "fplogt") return SvcPenalty::FpLogT;
  if (name == "logt") return SvcPenalty::LogT;
  return std::nullopt;
}

Result<CanonicalCorrelations> canonical_correlations(SeriesView x, std::size_t f,
                                                     std::size_t p, const CallContext& ctx) {
  if (f == 0 || p == 0) return zero_window();
  if (std::optional<CoreError> bad = check_series(x, sat_mul(2, sat_add(f, p)))) return *bad;
  const std::uint64_t n = x.size();
  // S_ff, S_pp, S_fp, their two factors, X, M and the copy in singular_values:
  // at most 8 max(f, p)^2 values.
  const std::uint64_t side = std::max(f, p);
  if (std::optional<CoreError> big =
          ctx.reserve(doubles_bytes(sat_mul(8, sat_mul(side, side))), "window", side)) {
    return *big;
  }

  std::vector<double> r = centre(x);
  // The correlations do not depend on the units of x, but its moments are
  // sums of squares, which overflow above about 1e150 x (a singular failure)
  // and lose their digits below about 1e-150 x. Scaling the centred series by
  // the power of two that brings its largest magnitude into [1, 2) is exact,
  // so the correlations are those of every 2^j x.
  double largest = 0.0;
  for (double v : r) largest = std::fmax(largest, std::fabs(v));
  if (ctx.interrupted(n)) return CoreError::interrupted();
  if (largest > 0.0) {
    int exp2 = 0;
    std::frexp(largest, &exp2);  // largest in [2^(exp2 - 1), 2^exp2)
    if (exp2 != 1) {
      for (double& v : r) v = std::ldexp(v, 1 - exp2);
    }
  }
  // Moments summed over t = p .. n-f-1: future a_t = (r_t .. r_{t+f-1}),
  // past b_t = (r_{t-1} .. r_{t-p}).
  // f, p <= n / 4 here, and Matrix refuses a dimension whose square wraps.
  Matrix s_ff(f);
  Matrix s_pp(p);
  Matrix s_fp(f, p);
  std::vector<double> a(f);
  std::vector<double> b(p);
  const std::uint64_t work = sat_add(sat_mul(f, sat_add(f, p)), sat_mul(p, p));
  for (std::size_t t = p; t + f < n; ++t) {
    if (ctx.interrupted(work)) return CoreError::interrupted();
    for (std::size_t i = 0; i < f; ++i) a[i] = r[t + i];
    for (std::size_t i = 0; i < p; ++i) b[i] = r[t - 1 - i];
    for (std::size_t i = 0; i < f; ++i) {
      double* ffi = s_ff.row(i);
      double* fpi = s_fp.row(i);
      for (std::size_t j = 0; j < f; ++j) ffi[j] += a[i] * a[j];
      for (std::size_t j = 0; j < p; ++j) fpi[j] += a[i] * b[j];
    }
    for (std::size_t i = 0; i < p; ++i) {
      double* ppi = s_pp.row(i);
      for (std::size_t j = 0; j < p; ++j) ppi[j] += b[i] * b[j];
    }
  }
  return whitened_correlations(s_ff, s_pp, s_fp, ctx);
}

Result<CanonicalCorrelations> acov_canonical_correlations(SeriesView x,
                                                          std::size_t f, std::size_t p,
                                                          const CallContext& ctx) {
  if (f == 0 || p == 0) return zero_window();
  // Lags 0 .. f + p - 1; a saturated f + p stays saturated, so sample_acov
  // refuses it as too short before allocating.
  const std::uint64_t fp = sat_add(f, p);
  const std::uint64_t max_lag = fp == kSizeMax ? kSizeMax : fp - 1;
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  // The same working matrices as canonical_correlations.
  const std::uint64_t side = std::max(f, p);
  if (std::optional<CoreError> big =
          ctx.reserve(doubles_bytes(sat_mul(8, sat_mul(side, side))), "window", side)) {
    return *big;
  }
  Result<std::vector<double>> acov = sample_acov(x, max_lag, ctx);
  if (!acov.ok()) return acov.error();
  const std::vector<double>& g = acov.value();

  // The population form of the moments: S_ff and S_pp Toeplitz in gamma,
  // S_fp[i][j] = gamma(i + j + 1).
  Matrix s_ff(f);
  for (std::size_t i = 0; i < f; ++i) {
    double* row = s_ff.row(i);
    for (std::size_t j = 0; j < f; ++j) row[j] = g[i > j ? i - j : j - i];
  }
  Matrix s_pp(p);
  for (std::size_t i = 0; i < p; ++i) {
    double* row = s_pp.row(i);
    for (std::size_t j = 0; j < p; ++j) row[j] = g[i > j ? i - j : j - i];
  }
  Matrix s_fp(f, p);
  for (std::size_t i = 0; i < f; ++i) {
    double* row = s_fp.row(i);
    for (std::size_t j = 0; j < p; ++j) row[j] = g[i + j + 1];
  }
  return whitened_correlations(s_ff, s_pp, s_fp, ctx);
}

Result<SvcResult> svc_order(SeriesView x, std::optional<std::size_t> window,
                            double window_factor, SvcPenalty penalty, const CallContext& ctx) {
  std::size_t w = 0;
  if (window) {
    w = std::max<std::size_t>(*window, 1);
  } else {
    Result<IcSelection> ic = ic_order(x, Criterion::Aic, ArMethod::Yw, std::nullopt, ctx);
    if (!ic.ok()) return ic.error();
    const double product = window_factor * static_cast<double>(ic.value().order);
    w = std::max<std::uint64_t>(saturating_count(std::floor(product)), 2);
  }

  // Refuses a window the series cannot hold (T < 4w, saturated) before any
  // storage is sized from w.
  Result<CanonicalCorrelations> cc = canonical_correlations(x, w, w, ctx);
  if (!cc.ok()) return cc.error();

  const double dt = static_cast<double>(x.size());
  const double ln_t = std::log(dt);
  const double c = penalty == SvcPenalty::LogT ? ln_t : static_cast<double>(sat_mul(w, w)) * ln_t;

  SvcResult out;
  out.correlations = std::move(cc.value().correlations);
  out.values.resize(w + 1);
  for (std::size_t i = 0; i <= w; ++i) {
    const double rho = i < w ? out.correlations[i] : 0.0;
    out.values[i] = static_cast<double>(2 * i) * c / dt + rho * rho;
  }
  for (std::size_t i = 1; i <= w; ++i) {
    if (out.values[i] < out.values[out.order]) out.order = i;
  }
  out.f = w;
  out.p = w;
  return out;
}

}  // namespace quindle
