// The extended sample autocorrelation function of Tsay & Tiao (1984) for the
// tentative identification of the orders (p, q) of an ARMA model: AR fits by
// least squares, the iterated AR coefficients of their recursion, the table of
// extended autocorrelations with significance marks, and the choice of (p, q)
// as the vertex of a triangle of cells none of which is strongly significant.
#ifndef QUINDLE_CORE_EACF_H
#define QUINDLE_CORE_EACF_H

#include <cstddef>
#include <vector>

#include "core.h"
#include "linalg.h"

namespace quindle {

struct EacfResult {
  bool found = false;  // whether an order pair was selected
  std::size_t p = 0;   // selected AR order (meaningful only when found)
  std::size_t q = 0;   // selected MA order (meaningful only when found)
  // (max_ar + 1) rows x (max_ma + 1) columns: row p = AR order p, column c =
  // MA order c, holding the lag-(c+1) autocorrelation of the series filtered
  // by the (c+1)-th iterated AR(p) fit.
  Matrix table;
  // |table| > band / sqrt(n - p - c - 1), same shape.
  std::vector<std::vector<bool>> significant;
};

// The EACF table of x for AR orders 0..max_ar and MA orders 0..max_ma.
// TooShort(n, 2(max_ar + max_ma) + 4); NonFinite; Singular when a least-squares
// fit fails or a leading iterated coefficient is below 1e-300 in magnitude.
// band is not validated: a negative band marks every cell significant, a NaN
// band marks none and leaves the strong threshold at 0.2.
Result<EacfResult> extended_acf(SeriesView x, std::size_t max_ar,
                                std::size_t max_ma, double band,
                                const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_EACF_H
