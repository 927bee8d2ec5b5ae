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

// One pass over the grid p = 0..P (outer), q = 0..Q (inner): z_t on
// z_{t-1..t-p} and u_{t-1..t-q} over the common sample t = o..n-1 (0-based),
// criterion (p + q) ln N / N + ln(max(RSS / N, 1e-300)), first minimum kept.
Selection grid_pass(const std::vector<double>& z, const std::vector<double>& u, std::size_t o,
                    std::size_t max_p, std::size_t max_q) {
  const std::size_t n = z.size();
  const std::size_t rows = n - o;
  const double big_n = static_cast<double>(rows);
  const double log_n = std::log(big_n);

  Selection best;
  double best_criterion = 0.0;
  bool have_best = false;
  for (std::size_t p = 0; p <= max_p; ++p) {
    for (std::size_t q = 0; q <= max_q; ++q) {
      const std::size_t cols = p + q;
      std::vector<double> coefficients;
      double rss = 0.0;
      if (cols == 0) {
        for (std::size_t t = o; t < n; ++t) rss += z[t] * z[t];
      } else {
        std::vector<double> design(rows * cols);
        std::vector<double> response(rows);
        for (std::size_t r = 0; r < rows; ++r) {
          const std::size_t t = o + r;
          response[r] = z[t];
          double* row = design.data() + r * cols;
          for (std::size_t i = 1; i <= p; ++i) row[i - 1] = z[t - i];
          for (std::size_t j = 1; j <= q; ++j) row[p + j - 1] = u[t - j];
        }
        Result<LeastSquaresFit> fit = least_squares(design, rows, cols, response);
        if (!fit.ok()) continue;
        coefficients = std::move(fit).value().coefficients;
        for (std::size_t r = 0; r < rows; ++r) {
          const double* row = design.data() + r * cols;
          double fitted = 0.0;
          for (std::size_t a = 0; a < cols; ++a) fitted += row[a] * coefficients[a];
          const double e = response[r] - fitted;
          rss += e * e;
        }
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

Result<HannanRissanenFit> hannan_rissanen(const std::vector<double>& x,
                                          const HannanRissanenParams& params,
                                          const CallContext& ctx) {
  const std::size_t n = x.size();
  const std::size_t max_p = params.max_p;
  const std::size_t max_q = params.max_q;

  std::size_t f = 0;
  if (params.long_ar) {
    f = *params.long_ar;
  } else {
    Result<IcSelection> ic = ic_order(x, Criterion::Aic, ArMethod::Yw, std::nullopt);
    if (!ic.ok()) return ic.error();
    f = ic.value().order;
  }
  if (f == 0) f = 1;

  const std::uint64_t o = sat_add(f, std::max(max_p, max_q));
  const std::uint64_t need_lags = sat_add(sat_mul(2, o), 2);
  if (n < need_lags) return CoreError::too_short(n, need_lags);
  if (!all_finite(x)) return CoreError::non_finite();

  const std::vector<double> z = centre(x);

  // Long autoregression (Yule-Walker); its residuals estimate the innovations
  // from time f on (0-based).
  Result<ArFit> long_fit = yule_walker(z, f);
  if (!long_fit.ok()) return long_fit.error();
  const std::vector<double>& a = long_fit.value().phi;
  std::vector<double> innovations(n, 0.0);
  for (std::size_t t = f; t < n; ++t) {
    double s = 0.0;
    for (std::size_t j = 1; j <= f; ++j) s += a[j - 1] * z[t - j];
    innovations[t] = z[t] - s;
  }

  const std::uint64_t need_rows = sat_add(o, sat_mul(10, sat_add(sat_add(max_p, max_q), 1)));
  if (n < need_rows) return CoreError::too_short(n, need_rows);

  Selection sel = grid_pass(z, innovations, o, max_p, max_q);

  if (params.erratum) {
    // Innovations rebuilt by the recursion of the first selection, zero
    // before max(p, q); then the same search on the same sample.
    const std::size_t start = std::max(sel.p, sel.q);
    std::vector<double> rebuilt(n, 0.0);
    for (std::size_t t = start; t < n; ++t) {
      double ar = 0.0;
      for (std::size_t i = 1; i <= sel.p; ++i) ar += sel.coefficients[i - 1] * z[t - i];
      double ma = 0.0;
      for (std::size_t j = 1; j <= sel.q; ++j)
        ma += sel.coefficients[sel.p + j - 1] * rebuilt[t - j];
      rebuilt[t] = z[t] - ar - ma;
    }
    sel = grid_pass(z, rebuilt, o, max_p, max_q);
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
