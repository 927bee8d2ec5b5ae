// Entry function of the extended sample autocorrelation function.
#include "eacf.h"

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_eacf(SEXP x, SEXP max_ar, SEXP max_ma, SEXP band) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_eacf", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::size_t ar = clamp_to_count(as_integer(max_ar));
    const std::size_t ma = clamp_to_count(as_integer(max_ma));
    const double b = as_number(band);
    const EacfResult res = unwrap(extended_acf(series, ar, ma, b));
    const std::size_t rows = ar + 1;
    const std::size_t cols = ma + 1;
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
    // Orders are at most max_ar and max_ma, which came in as int32.
    const std::int32_t p = res.found ? static_cast<std::int32_t>(res.p) : -1;
    const std::int32_t q = res.found ? static_cast<std::int32_t>(res.q) : -1;
    return NamedList()
        .add("p", p)
        .add("q", q)
        .add("found", res.found)
        .add_sexp("table", to_r_matrix(table, rows, cols))
        .add_sexp("significant", to_r_matrix(significant, rows, cols))
        .finish();
  });
}
