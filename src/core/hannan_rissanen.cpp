#include "hannan_rissanen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "criteria.h"
#include "levinson.h"
#include "linalg.h"

namespace quindle {

namespace {

struct Selection {
  std::size_t p = 0;
  std::size_t q = 0;
  std::vector<double> coefficients;  // p AR entries, then q MA entries
  double sigma2 = 0.0;
};

// The regression of z_t on z_{t-1..t-p} and u_{t-1..t-q} over the common
// sample t = o..n-1 (0-based).
LagDesign grid_design(const std::vector<double>& z, const std::vector<double>& u, std::size_t o,
                      std::size_t p, std::size_t q) {
  LagDesign design;
  design.regressors.reserve(p + q);
  for (std::size_t i = 1; i <= p; ++i) design.regressors.push_back(lag_of(z, i));
  for (std::size_t j = 1; j <= q; ++j) design.regressors.push_back(lag_of(u, j));
  design.response = lag_of(z, 0);
  design.first = o;
  design.end = z.size();
  return design;
}

// One pass over the grid p = 0..P (outer), q = 0..Q (inner): z_t on
// z_{t-1..t-p} and u_{t-1..t-q} over the common sample t = o..n-1 (0-based),
// criterion (p + q) ln N / N + ln(max(RSS / N, 1e-300)) (the BIC of
// Hannan & Rissanen, 1982), first minimum kept. Every candidate's normal equations
// are a sub-block of those of the full design (P lags of z, then Q of u), so
// the cross products are streamed once; each candidate then solves its block
// and streams its residuals.
Result<Selection> grid_pass(const std::vector<double>& z, const std::vector<double>& u,
                            std::size_t o, std::size_t max_p, std::size_t max_q,
                            const CallContext& ctx) {
  const std::size_t n = z.size();
  const std::size_t rows = n - o;
  const double big_n = static_cast<double>(rows);
  const double log_n = std::log(big_n);

  Result<CrossProducts> sums = cross_products(grid_design(z, u, o, max_p, max_q), ctx);
  if (!sums.ok()) return sums.error();
  const CrossProducts& cp = sums.value();

  Selection best;
  double best_criterion = 0.0;
  bool have_best = false;
  for (std::size_t p = 0; p <= max_p; ++p) {
    for (std::size_t q = 0; q <= max_q; ++q) {
      const std::size_t cols = p + q;
      std::vector<double> coefficients;
      double rss = 0.0;
      if (cols == 0) {
        // sum z_t^2 over the sample, accumulated in increasing t.
        rss = cp.yy;
      } else {
        if (cols >= rows) continue;
        std::vector<std::size_t> columns;
        columns.reserve(cols);
        for (std::size_t i = 0; i < p; ++i) columns.push_back(i);
        for (std::size_t j = 0; j < q; ++j) columns.push_back(max_p + j);
        Result<NormalSolution> fit = solve_normal_equations(cp, columns, ctx);
        if (!fit.ok()) {
          if (fit.error().kind() == CoreError::Kind::Interrupted) return fit.error();
          continue;
        }
        coefficients = std::move(fit.value().coefficients);
        Result<double> residual =
            residual_sum_of_squares(grid_design(z, u, o, p, q), coefficients, ctx);
        if (!residual.ok()) return residual.error();
        rss = residual.value();
      }
      const double sigma2 = rss / big_n;
      const double criterion =
          static_cast<double>(cols) * log_n / big_n + std::log(std::max(sigma2, 1e-300));
      if (!have_best || criterion < best_criterion) {
        have_best = true;
        best_criterion = criterion;
        best.p = p;
        best.q = q;
        best.coefficients = std::move(coefficients);
        best.sigma2 = sigma2;
      }
    }
  }
  return best;
}

}  // namespace

Result<HannanRissanenFit> hannan_rissanen(SeriesView x,
                                          const HannanRissanenParams& params,
                                          const CallContext& ctx) {
  const std::size_t n = x.size();
  const std::size_t max_p = params.max_p;
  const std::size_t max_q = params.max_q;

  std::size_t f = 0;
  if (params.long_ar) {
    f = *params.long_ar;
  } else {
    Result<IcSelection> ic = ic_order(x, Criterion::Aic, ArMethod::Yw, std::nullopt, ctx);
    if (!ic.ok()) return ic.error();
    f = ic.value().order;
  }
  if (f == 0) f = 1;

  const std::uint64_t o = sat_add(f, std::max(max_p, max_q));
  const std::uint64_t need_lags = sat_add(sat_mul(2, o), 2);
  if (std::optional<CoreError> bad = check_series(x, need_lags)) return *bad;

  const std::vector<double> z = centre(x);

  // Long autoregression (Yule-Walker); its residuals estimate the innovations
  // from time f on (0-based).
  Result<ArFit> long_fit = yule_walker(z, f, ctx);
  if (!long_fit.ok()) return long_fit.error();
  const std::vector<double>& a = long_fit.value().phi;
  std::vector<double> innovations(n, 0.0);
  for (std::size_t t = f; t < n; ++t) {
    if (ctx.interrupted(f)) return CoreError::interrupted();
    double s = 0.0;
    for (std::size_t j = 1; j <= f; ++j) s += a[j - 1] * z[t - j];
    innovations[t] = z[t] - s;
  }

  const std::uint64_t need_rows = sat_add(o, sat_mul(10, sat_add(sat_add(max_p, max_q), 1)));
  if (n < need_rows) return CoreError::too_short(n, need_rows);

  // The grid's cross products (max_p + max_q)^2, and a copy and a factor of
  // each block.
  {
    const std::uint64_t cols = sat_add(max_p, max_q);
    const bool p_larger = max_p >= max_q;
    if (std::optional<CoreError> over =
            ctx.reserve(doubles_bytes(sat_mul(3, sat_mul(cols, cols))),
                        p_larger ? "max_p" : "max_q", p_larger ? max_p : max_q)) {
      return *over;
    }
  }

  Result<Selection> first = grid_pass(z, innovations, o, max_p, max_q, ctx);
  if (!first.ok()) return first.error();
  Selection sel = std::move(first).value();

  if (params.erratum) {
    // Innovations rebuilt by the recursion of the first selection, zero
    // before max(p, q); then the same search on the same sample.
    const std::size_t start = std::max(sel.p, sel.q);
    // The first innovations are no longer read: their buffer takes the
    // rebuilt ones.
    std::vector<double>& rebuilt = innovations;
    std::fill(rebuilt.begin(), rebuilt.end(), 0.0);
    for (std::size_t t = start; t < n; ++t) {
      if (ctx.interrupted(sat_add(sel.p, sel.q))) return CoreError::interrupted();
      double ar = 0.0;
      for (std::size_t i = 1; i <= sel.p; ++i) ar += sel.coefficients[i - 1] * z[t - i];
      double ma = 0.0;
      for (std::size_t j = 1; j <= sel.q; ++j)
        ma += sel.coefficients[sel.p + j - 1] * rebuilt[t - j];
      rebuilt[t] = z[t] - ar - ma;
    }
    Result<Selection> second = grid_pass(z, rebuilt, o, max_p, max_q, ctx);
    if (!second.ok()) return second.error();
    sel = std::move(second).value();
  }

  HannanRissanenFit fit;
  fit.phi.assign(sel.coefficients.begin(), sel.coefficients.begin() + sel.p);
  fit.theta.assign(sel.coefficients.begin() + sel.p, sel.coefficients.end());
  fit.p = sel.p;
  fit.q = sel.q;
  fit.sigma2 = sel.sigma2;
  fit.long_ar = f;
  return fit;
}

}  // namespace quindle
