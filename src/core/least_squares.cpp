// Ordinary least squares by the normal equations, on a materialised design or
// streamed from the lags of a series, and the lagged products of a series.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "linalg.h"

namespace quindle {

namespace {

// The fit from the factor of X'X, the coefficients and the residual sum of
// squares: sigma2 = RSS / (n - p), standard errors sqrt(diag((X'X)^-1) sigma2).
LeastSquaresFit finish_fit(const Matrix& l, std::vector<double> coefficients, double rss,
                           std::size_t n, std::size_t p) {
  LeastSquaresFit fit;
  fit.coefficients = std::move(coefficients);
  fit.sigma2 = rss / static_cast<double>(n - p);
  const std::vector<double> d = cholesky_inverse_diagonal(l);
  fit.std_errors.assign(p, 0.0);
  for (std::size_t a = 0; a < p; ++a) fit.std_errors[a] = std::sqrt(d[a] * fit.sigma2);
  return fit;
}

// Two doubles in one SSE2 register (GCC and clang vector extensions). Each
// lane is its own IEEE operation, so a sum kept in a lane rounds exactly as
// the scalar sum; the extensions vectorise at R's default -O2, where the
// compiler's own loop vectoriser mostly does not.
typedef double Pair __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store_pair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// Adds the products of one row block (u = 0..rows_in_block-1 in increasing t)
// to the lower triangle of the p x p matrix g: g[a][b] += r_u[b] * r_u[a] for
// b <= a, in increasing u for each entry; two entries of a row at a time.
template <std::size_t kBlock>
inline void add_block(double* g, std::size_t p, const double* const* r) {
  for (std::size_t a = 0; a < p; ++a) {
    double* ga = g + a * p;
    Pair spread[kBlock];
#pragma GCC unroll 8
    for (std::size_t u = 0; u < kBlock; ++u) spread[u] = Pair{r[u][a], r[u][a]};
    std::size_t b = 0;
    for (; b + 2 <= a + 1; b += 2) {
      Pair acc = load_pair(ga + b);
#pragma GCC unroll 8
      for (std::size_t u = 0; u < kBlock; ++u) acc += load_pair(r[u] + b) * spread[u];
      store_pair(ga + b, acc);
    }
    if (b <= a) {
      double acc = ga[b];
#pragma GCC unroll 8
      for (std::size_t u = 0; u < kBlock; ++u) acc += r[u][b] * spread[u][0];
      ga[b] = acc;
    }
  }
}

inline double term_value(const LagTerm& term, std::size_t t) {
  return term.source == nullptr ? 1.0 : term.source[t - term.lag];
}

// The columns of a design as base pointers, so that row t of column a is
// base[a][t] (nullptr for the intercept).
struct Gather {
  std::vector<const double*> base;
  explicit Gather(const LagDesign& d) : base(d.regressors.size(), nullptr) {
    for (std::size_t a = 0; a < d.regressors.size(); ++a) {
      const LagTerm& term = d.regressors[a];
      // t >= lag on every row, so base + t stays inside the source.
      if (term.source != nullptr) base[a] = term.source - term.lag;
    }
  }
  // Row t of the design into row[0..p-1].
  void operator()(std::size_t t, double* row) const {
    const std::size_t p = base.size();
    for (std::size_t a = 0; a < p; ++a) row[a] = base[a] == nullptr ? 1.0 : base[a][t];
  }
};

void check_design(const LagDesign& d) {
  for (const LagTerm& term : d.regressors) {
    QUINDLE_CHECK(term.source == nullptr || term.lag <= d.first,
                  "lag design: a lag reaches before the series");
  }
  QUINDLE_CHECK(d.response.source == nullptr || d.response.lag <= d.first,
                "lag design: a lag reaches before the series");
}

constexpr std::size_t kRowBlock = 8;

}  // namespace

Result<LeastSquaresFit> least_squares(const std::vector<double>& x, std::size_t n, std::size_t p,
                                      const std::vector<double>& y) {
  if (p >= n) return CoreError::too_short(n, sat_add(p, 1));
  QUINDLE_CHECK(x.size() == sat_mul(n, p), "least_squares: design does not hold n*p values");
  QUINDLE_CHECK(y.size() == n, "least_squares: response does not hold n values");

  // Normal equations X'X b = X'y, formed in a single pass over the rows into
  // the lower triangle; the upper one is mirrored after the pass.
  Matrix g(p);
  double* gd = g.data().data();
  std::vector<double> h(p, 0.0);
  const double* xd = x.data();
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = xd + i * p;
    for (std::size_t a = 0; a < p; ++a) {
      h[a] += row[a] * y[i];
      double* ga = gd + a * p;
      for (std::size_t b = 0; b <= a; ++b) ga[b] += row[b] * row[a];
    }
  }
  for (std::size_t a = 0; a < p; ++a) {
    for (std::size_t b = 0; b < a; ++b) gd[b * p + a] = gd[a * p + b];
  }

  Result<Matrix> factor = cholesky(g);
  if (!factor.ok()) return factor.error();
  const Matrix& l = factor.value();
  std::vector<double> coefficients = cholesky_solve(l, p, h);

  double rss = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = xd + i * p;
    double fitted = 0.0;
    for (std::size_t a = 0; a < p; ++a) fitted += row[a] * coefficients[a];
    const double r = y[i] - fitted;
    rss += r * r;
  }
  return finish_fit(l, std::move(coefficients), rss, n, p);
}

Result<CrossProducts> cross_products(const LagDesign& d, const CallContext& ctx) {
  check_design(d);
  const std::size_t p = d.regressors.size();
  CrossProducts cp;
  cp.p = p;
  cp.xx.assign(p * p, 0.0);
  cp.xy.assign(p, 0.0);
  double* g = cp.xx.data();
  double* h = cp.xy.data();
  double yy = 0.0;

  // kRowBlock rows at a time: each entry is loaded and stored once per block
  // and still receives its products in increasing t.
  std::vector<double> buffer(kRowBlock * p);
  const double* rows[kRowBlock];
  for (std::size_t u = 0; u < kRowBlock; ++u) rows[u] = buffer.data() + u * p;
  const std::uint64_t block_work = sat_mul(kRowBlock, sat_add(sat_mul(p, p), 1));

  const Gather gather(d);
  std::size_t t = d.first;
  for (; t + kRowBlock <= d.end; t += kRowBlock) {
    double resp[kRowBlock];
    for (std::size_t u = 0; u < kRowBlock; ++u) {
      gather(t + u, buffer.data() + u * p);
      resp[u] = term_value(d.response, t + u);
    }
    for (std::size_t u = 0; u < kRowBlock; ++u) yy += resp[u] * resp[u];
    for (std::size_t a = 0; a < p; ++a) {
      double ha = h[a];
#pragma GCC unroll 8
      for (std::size_t u = 0; u < kRowBlock; ++u) ha += rows[u][a] * resp[u];
      h[a] = ha;
    }
    add_block<kRowBlock>(g, p, rows);
    if (ctx.interrupted(block_work)) return CoreError::interrupted();
  }
  for (; t < d.end; ++t) {
    gather(t, buffer.data());
    const double resp = term_value(d.response, t);
    yy += resp * resp;
    for (std::size_t a = 0; a < p; ++a) h[a] += rows[0][a] * resp;
    add_block<1>(g, p, rows);
  }
  cp.yy = yy;
  return cp;
}

Result<NormalSolution> solve_normal_equations(const CrossProducts& cp,
                                              const std::vector<std::size_t>& columns,
                                              const CallContext& ctx) {
  const std::size_t m = columns.size();
  Matrix g(m);
  std::vector<double> h(m, 0.0);
  for (std::size_t a = 0; a < m; ++a) {
    QUINDLE_CHECK(columns[a] < cp.p && (a == 0 || columns[a - 1] < columns[a]),
                  "solve_normal_equations: columns must increase within the design");
    const double* src = cp.xx.data() + columns[a] * cp.p;
    double* ga = g.row(a);
    for (std::size_t b = 0; b <= a; ++b) ga[b] = src[columns[b]];
    h[a] = cp.xy[columns[a]];
  }
  // cholesky reads the lower triangle only.
  Result<Matrix> factor = cholesky(g, ctx);
  if (!factor.ok()) return factor.error();
  NormalSolution solution;
  solution.factor = std::move(factor).value();
  solution.coefficients = cholesky_solve(solution.factor, m, h);
  return solution;
}

Result<double> residual_sum_of_squares(const LagDesign& d, const std::vector<double>& coefficients,
                                       const CallContext& ctx) {
  check_design(d);
  const std::size_t p = d.regressors.size();
  QUINDLE_CHECK(coefficients.size() == p, "residual_sum_of_squares: one coefficient per column");
  std::vector<double> buffer(kRowBlock * p);
  const Gather gather(d);
  const double* b = coefficients.data();
  const std::uint64_t block_work = sat_mul(kRowBlock, sat_add(p, 1));
  double rss = 0.0;
  // kRowBlock rows at a time: their fitted values are independent sums, each
  // still taken in column order, and the squared residuals enter rss in
  // increasing t.
  std::size_t t = d.first;
  for (; t + kRowBlock <= d.end; t += kRowBlock) {
    for (std::size_t u = 0; u < kRowBlock; ++u) gather(t + u, buffer.data() + u * p);
    double fitted[kRowBlock] = {};
    for (std::size_t a = 0; a < p; ++a) {
#pragma GCC unroll 8
      for (std::size_t u = 0; u < kRowBlock; ++u) fitted[u] += buffer[u * p + a] * b[a];
    }
    for (std::size_t u = 0; u < kRowBlock; ++u) {
      const double r = term_value(d.response, t + u) - fitted[u];
      rss += r * r;
    }
    if (ctx.interrupted(block_work)) return CoreError::interrupted();
  }
  for (; t < d.end; ++t) {
    gather(t, buffer.data());
    double fitted = 0.0;
    for (std::size_t a = 0; a < p; ++a) fitted += buffer[a] * b[a];
    const double r = term_value(d.response, t) - fitted;
    rss += r * r;
  }
  return rss;
}

Result<LeastSquaresFit> least_squares(const LagDesign& d, const CallContext& ctx) {
  const std::size_t n = d.rows();
  const std::size_t p = d.regressors.size();
  if (p >= n) return CoreError::too_short(n, sat_add(p, 1));
  Result<CrossProducts> cp = cross_products(d, ctx);
  if (!cp.ok()) return cp.error();
  std::vector<std::size_t> all(p);
  for (std::size_t a = 0; a < p; ++a) all[a] = a;
  Result<NormalSolution> solution = solve_normal_equations(cp.value(), all, ctx);
  if (!solution.ok()) return solution.error();
  Result<double> rss = residual_sum_of_squares(d, solution.value().coefficients, ctx);
  if (!rss.ok()) return rss.error();
  return finish_fit(solution.value().factor, std::move(solution.value().coefficients), rss.value(),
                    n, p);
}

std::optional<CoreError> lagged_products(const double* e, std::size_t n, std::size_t first_lag,
                                         std::size_t count, double* out, const CallContext& ctx) {
  QUINDLE_CHECK(count == 0 || first_lag + count - 1 < n, "lagged_products: lag beyond the series");
  constexpr std::size_t kPollRows = 4096;
  std::size_t done = 0;
  // Four lags per sweep, two in each register: lane j keeps its own sum.
  for (; done + 4 <= count; done += 4) {
    const std::size_t j = first_lag + done;
    const std::size_t common = n - (j + 3);  // rows where all four lags exist
    Pair lo = {0.0, 0.0};
    Pair hi = {0.0, 0.0};
    for (std::size_t t0 = 0; t0 < common; t0 += kPollRows) {
      const std::size_t t1 = t0 + kPollRows < common ? t0 + kPollRows : common;
      for (std::size_t t = t0; t < t1; ++t) {
        const Pair et = {e[t], e[t]};
        lo += et * load_pair(e + t + j);
        hi += et * load_pair(e + t + j + 2);
      }
      if (ctx.interrupted(4 * (t1 - t0))) return CoreError::interrupted();
    }
    double s[4] = {lo[0], lo[1], hi[0], hi[1]};
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t t = common; t + j + i < n; ++t) s[i] += e[t] * e[t + j + i];
      out[done + i] = s[i];
    }
  }
  for (; done < count; ++done) {
    const std::size_t j = first_lag + done;
    double s = 0.0;
    for (std::size_t t0 = 0; t0 + j < n; t0 += kPollRows) {
      const std::size_t t1 = t0 + kPollRows < n - j ? t0 + kPollRows : n - j;
      for (std::size_t t = t0; t < t1; ++t) s += e[t] * e[t + j];
      if (ctx.interrupted(t1 - t0)) return CoreError::interrupted();
    }
    out[done] = s;
  }
  return std::nullopt;
}

}  // namespace quindle
