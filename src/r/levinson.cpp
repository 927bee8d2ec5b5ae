// Entry functions of the Levinson-Durbin subsystem.
#include "levinson.h"

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_levinson(SEXP x, SEXP k_max) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_levinson", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::int32_t k = as_integer(k_max);
    const std::size_t order = k >= 2 ? static_cast<std::size_t>(k) : 1;
    const ArFit fit = unwrap(yule_walker(series, order));
    return NamedList().add("pacf", fit.pacf).add("sigma2", fit.sigma2).add("phi", fit.phi).finish();
  });
}
