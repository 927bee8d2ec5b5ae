// Entry of the extended sample autocorrelation function.
#include "eacf.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// Bounds below 0 are raised to 0.
Values<5> eacf(const CallContext& ctx, const SeriesArg& x, const std::size_t& max_ar,
               const std::size_t& max_ma, const double& band) {
  const EacfResult res = unwrap(extended_acf(x, max_ar, max_ma, band, ctx));
  const std::size_t rows = max_ar + 1;
  const std::size_t cols = max_ma + 1;
  std::vector<double> table;
  std::vector<double> significant;
  table.reserve(rows * cols);
  significant.reserve(rows * cols);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      table.push_back(res.table(i, j));
      significant.push_back(res.significant[i][j] ? 1.0 : 0.0);
    }
  }
  // No vertex found: both orders are -1. Orders are at most max_ar and
  // max_ma, which came in as int32.
  const std::int32_t p = res.found ? count_to_int(res.p) : -1;
  const std::int32_t q = res.found ? count_to_int(res.q) : -1;
  return values(p, q, res.found, to_r_matrix(table, rows, cols),
                to_r_matrix(significant, rows, cols));
}

constexpr auto kEacf =
    declare("rs_eacf", "Extended sample autocorrelation function",
            args(Series{"x"}, Count<>{"max_ar"}, Count<>{"max_ma"}, Number{"band"}),
            results("p", "q", "found", "table", "significant"), eacf);

}  // namespace

extern const RoutineDescriptor rs_eacf = routine<kEacf>();

}  // namespace r
}  // namespace quindle
