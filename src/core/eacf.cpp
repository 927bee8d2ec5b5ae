#include "eacf.h"

#include <cmath>
#include <cstdint>

#include "linalg.h"

namespace quindle {

namespace {

// Lag-h sample autocorrelation of y: mean removed, divisor the full sum of
// squares, 0 when that sum is not positive.
double autocorrelation(const std::vector<double>& y, std::size_t h) {
  const std::vector<double> d = centre(y);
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

Result<EacfResult> extended_acf(const std::vector<double>& x, std::size_t max_ar,
                                std::size_t max_ma, double band, const CallContext& ctx) {
  const std::size_t n = x.size();
  const std::uint64_t need = sat_add(sat_mul(2, sat_add(max_ar, max_ma)), 4);
  if (n < need) return CoreError::too_short(n, need);
  if (!all_finite(x)) return CoreError::non_finite();

  const std::vector<double> z = centre(x);
  const std::size_t kmax = max_ar + max_ma + 1;

  // phi[j][k - 1] holds the k coefficients of the j-th iterated AR(k) fit,
  // entry i - 1 belonging to lag i; iteration j has orders 1..kmax - j.
  std::vector<std::vector<std::vector<double>>> phi(max_ma + 2);

  // Iteration 0: z_t on z_{t-1}..z_{t-k}, t = k+1..n, by least squares.
  phi[0].resize(kmax);
  for (std::size_t k = 1; k <= kmax; ++k) {
    const std::size_t rows = n - k;
    std::vector<double> design(rows * k);
    std::vector<double> response(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t t = k + r;
      response[r] = z[t];
      for (std::size_t i = 1; i <= k; ++i) design[r * k + i - 1] = z[t - i];
    }
    Result<LeastSquaresFit> fit = least_squares(design, rows, k, response);
    if (!fit.ok()) return fit.error();
    phi[0][k - 1] = std::move(fit).value().coefficients;
  }

  // Tsay & Tiao (1984): the j-th iterated AR(k) coefficients from
  // the (j-1)-th of orders k and k+1, with phi_0 = -1.
  for (std::size_t j = 1; j <= max_ma + 1; ++j) {
    const std::vector<std::vector<double>>& prev = phi[j - 1];
    phi[j].resize(kmax - j);
    for (std::size_t k = 1; k <= kmax - j; ++k) {
      const double lead = prev[k - 1][k - 1];
      if (std::fabs(lead) < 1e-300) return CoreError::singular();
      const double ratio = prev[k][k] / lead;
      std::vector<double>& cur = phi[j][k - 1];
      cur.resize(k);
      for (std::size_t i = 1; i <= k; ++i) {
        const double lower = i == 1 ? -1.0 : prev[k - 1][i - 2];
        cur[i - 1] = prev[k][i - 1] - lower * ratio;
      }
    }
  }

  EacfResult result;
  result.table.assign(max_ar + 1, std::vector<double>(max_ma + 1, 0.0));
  result.significant.assign(max_ar + 1, std::vector<bool>(max_ma + 1, false));
  std::vector<std::vector<bool>> strong(max_ar + 1, std::vector<bool>(max_ma + 1, false));

  for (std::size_t p = 0; p <= max_ar; ++p) {
    for (std::size_t c = 0; c <= max_ma; ++c) {
      double value;
      if (p == 0) {
        value = autocorrelation(z, c + 1);
      } else {
        const std::vector<double>& a = phi[c + 1][p - 1];
        std::vector<double> w(n - p);
        for (std::size_t t = p; t < n; ++t) {
          double s = 0.0;
          for (std::size_t i = 1; i <= p; ++i) s += a[i - 1] * z[t - i];
          w[t - p] = z[t] - s;
        }
        value = autocorrelation(w, c + 1);
      }
      const double se = 1.0 / std::sqrt(static_cast<double>(n - p - c - 1));
      const double magnitude = std::fabs(value);
      const double wide = se * (3.0 * band);
      const double strong_threshold = std::isnan(wide) || wide > 0.2 ? 0.2 : wide;
      result.table[p][c] = value;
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
