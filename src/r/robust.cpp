// Entry functions of the robust-estimation subsystem.
#include "robust.h"

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_qn(SEXP x) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_qn", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const double scale = unwrap(qn(series));
    return to_r(scale);
  });
}

extern "C" SEXP wrap__rs_robust_acf(SEXP x, SEXP max_lag) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_robust_acf", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::int32_t lag = as_integer(max_lag);
    // Lags below 1 (0 and negatives) are raised to 1.
    const std::size_t lags = lag >= 1 ? static_cast<std::size_t>(lag) : 1;
    const std::vector<double> rho = unwrap(robust_acf(series, lags));
    return to_r(rho);
  });
}
