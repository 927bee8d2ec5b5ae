#include "eacf.h"

#include <cmath>
#include <cstdint>

#include "linalg.h"

namespace quindle {

namespace {

// Lag-h sample autocorrelation of y: mean removed, divisor the full sum of
// squares, 0 when that sum is not positive. y is demeaned in place (it is
// the caller's scratch).
double autocorrelation(std::vector<double>& y, std::size_t h) {
  centre_in_place(y);
  const std::vector<double>& d = y;
  const std::size_t m = d.size();
  double num = 0.0;
  for (std::size_t t = 0; t + h < m; ++t) num += d[t] * d[t + h];
  double den = 0.0;
  for (std::size_t t = 0; t < m; ++t) den += d[t] * d[t];
  if (den <= 0.0) return 0.0;
  return num / den;
}

// Cells of the triangle with vertex (p, q): rows p + i, i = 0..P-p, columns
// q + i..Q.
std::size_t triangle_size(std::size_t p, std::size_t q, std::size_t max_ar, std::size_t max_ma) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i + p <= max_ar && q + i <= max_ma; ++i) cells += max_ma - q - i + 1;
  return cells;
}

bool triangle_clear(const std::vector<std::vector<bool>>& strong, std::size_t p, std::size_t q,
                    std::size_t max_ar, std::size_t max_ma) {
  for (std::size_t i = 0; i + p <= max_ar && q + i <= max_ma; ++i) {
    for (std::size_t j = q + i; j <= max_ma; ++j) {
      if (strong[p + i][j]) return false;
    }
  }
  return true;
}

}  // namespace

Result<EacfResult> extended_acf(SeriesView x, std::size_t max_ar,
                                std::size_t max_ma, double band, const CallContext& ctx) {
  const std::size_t n = x.size();
  const std::uint64_t need = sat_add(sat_mul(2, sat_add(max_ar, max_ma)), 4);
  if (std::optional<CoreError> bad = check_series(x, need)) return *bad;

  const std::size_t kmax = max_ar + max_ma + 1;
  // Working memory: two triangular stores of iterated coefficients (orders
  // 1..kmax), the kept coefficients of orders 1..max_ar of every iteration,
  // the cross products of the largest fit and the table.
  {
    const std::uint64_t tri = sat_mul(kmax, kmax + 1) / 2;
    const std::uint64_t kept = sat_mul(max_ma + 1, sat_mul(max_ar, max_ar + 1) / 2);
    const std::uint64_t cells = sat_mul(max_ar + 1, max_ma + 1);
    const std::uint64_t count =
        sat_add(sat_add(sat_mul(2, tri), kept), sat_add(sat_mul(kmax, kmax), cells));
    const bool ar_larger = max_ar >= max_ma;
    if (std::optional<CoreError> over = ctx.reserve(
            doubles_bytes(count), ar_larger ? "max_ar" : "max_ma", ar_larger ? max_ar : max_ma)) {
      return *over;
    }
  }

  const std::vector<double> z = centre(x);

  // The coefficients of order k sit at k(k-1)/2 .. k(k-1)/2 + k - 1 of a
  // triangular store, entry i - 1 belonging to lag i.
  auto at = [](std::size_t k) { return k * (k - 1) / 2; };
  std::vector<double> prev(at(kmax + 1), 0.0);
  std::vector<double> cur(at(kmax + 1), 0.0);
  // kept[(j - 1) * at(max_ar + 1) + at(k) + i - 1]: the j-th iterated AR(k)
  // coefficients for k <= max_ar, the only ones the table reads.
  const std::size_t kept_stride = at(max_ar + 1);
  std::vector<double> kept((max_ma + 1) * kept_stride, 0.0);

  // Iteration 0: z_t on z_{t-1}..z_{t-k}, t = k+1..n, by least squares, each
  // fit streamed from the series.
  for (std::size_t k = 1; k <= kmax; ++k) {
    const LagDesign design = autoregression(z, k, k, n);
    if (k >= design.rows()) return CoreError::too_short(design.rows(), sat_add(k, 1));
    Result<CrossProducts> sums = cross_products(design, ctx);
    if (!sums.ok()) return sums.error();
    std::vector<std::size_t> columns(k);
    for (std::size_t i = 0; i < k; ++i) columns[i] = i;
    Result<NormalSolution> fit = solve_normal_equations(sums.value(), columns, ctx);
    if (!fit.ok()) return fit.error();
    const std::vector<double>& b = fit.value().coefficients;
    for (std::size_t i = 0; i < k; ++i) prev[at(k) + i] = b[i];
  }

  // Tsay & Tiao (1984): the j-th iterated AR(k) coefficients from
  // the (j-1)-th of orders k and k+1, with phi_0 = -1.
  for (std::size_t j = 1; j <= max_ma + 1; ++j) {
    if (ctx.interrupted(sat_mul(kmax, kmax))) return CoreError::interrupted();
    for (std::size_t k = 1; k <= kmax - j; ++k) {
      const double* lower_fit = prev.data() + at(k);      // order k
      const double* upper_fit = prev.data() + at(k + 1);  // order k + 1
      const double lead = lower_fit[k - 1];
      if (std::fabs(lead) < 1e-300) return CoreError::singular();
      const double ratio = upper_fit[k] / lead;
      double* out = cur.data() + at(k);
      for (std::size_t i = 1; i <= k; ++i) {
        const double lower = i == 1 ? -1.0 : lower_fit[i - 2];
        out[i - 1] = upper_fit[i - 1] - lower * ratio;
      }
    }
    for (std::size_t k = 1; k <= max_ar && k <= kmax - j; ++k) {
      for (std::size_t i = 0; i < k; ++i) kept[(j - 1) * kept_stride + at(k) + i] = cur[at(k) + i];
    }
    prev.swap(cur);
  }

  EacfResult result;
  result.table = Matrix(max_ar + 1, max_ma + 1);
  result.significant.assign(max_ar + 1, std::vector<bool>(max_ma + 1, false));
  std::vector<std::vector<bool>> strong(max_ar + 1, std::vector<bool>(max_ma + 1, false));

  // The scratch series of the table: z or a filtered z, demeaned in place.
  std::vector<double> w(n);
  for (std::size_t p = 0; p <= max_ar; ++p) {
    double* table_row = result.table.row(p);
    for (std::size_t c = 0; c <= max_ma; ++c) {
      if (ctx.interrupted(sat_mul(n, p + 3))) return CoreError::interrupted();
      double value;
      if (p == 0) {
        w.assign(z.begin(), z.end());
        value = autocorrelation(w, c + 1);
      } else {
        // The series filtered by the (c+1)-th iterated AR(p) fit.
        const double* a = kept.data() + c * kept_stride + at(p);
        w.resize(n - p);
        for (std::size_t t = p; t < n; ++t) {
          double s = 0.0;
          for (std::size_t i = 1; i <= p; ++i) s += a[i - 1] * z[t - i];
          w[t - p] = z[t] - s;
        }
        value = autocorrelation(w, c + 1);
      }
      // Tsay & Tiao (1984): standard error 1 / sqrt(n - p - c - 1)
      // of the lag-(c+1) autocorrelation of the filtered series.
      const double se = 1.0 / std::sqrt(static_cast<double>(n - p - c - 1));
      const double magnitude = std::fabs(value);
      const double wide = se * (3.0 * band);
      const double strong_threshold = std::isnan(wide) || wide > 0.2 ? 0.2 : wide;
      table_row[c] = value;
      result.significant[p][c] = magnitude > se * band;
      strong[p][c] = magnitude > strong_threshold;
    }
  }

  // The vertex of the first triangle free of strong marks, by increasing
  // p + q and then p, whose column q - 1 (if any) is significant and whose row
  // above (if any) holds a strong mark.
  for (std::size_t s = 0; s <= max_ar + max_ma && !result.found; ++s) {
    for (std::size_t p = 0; p <= max_ar && p <= s; ++p) {
      const std::size_t q = s - p;
      if (q > max_ma) continue;
      if (triangle_size(p, q, max_ar, max_ma) < 3) continue;
      if (!triangle_clear(strong, p, q, max_ar, max_ma)) continue;
      if (q > 0 && !result.significant[p][q - 1]) continue;
      if (p > 0) {
        bool any = false;
        for (std::size_t c = 0; c <= max_ma; ++c) any = any || strong[p - 1][c];
        if (!any) continue;
      }
      result.found = true;
      result.p = p;
      result.q = q;
      break;
    }
  }
  return result;
}

}  // namespace quindle
