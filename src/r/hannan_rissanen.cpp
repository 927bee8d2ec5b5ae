// Entry function of the Hannan-Rissanen procedure.
#include "hannan_rissanen.h"

#include <limits>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_hannan_rissanen(SEXP x, SEXP max_p, SEXP max_q, SEXP erratum) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_hannan_rissanen", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    HannanRissanenParams params;
    params.max_p = clamp_to_count(as_integer(max_p));
    params.max_q = clamp_to_count(as_integer(max_q));
    params.erratum = as_logical(erratum);
    const HannanRissanenFit fit = unwrap(hannan_rissanen(series, params));
    return NamedList()
        .add("p", count_to_int(fit.p))
        .add("q", count_to_int(fit.q))
        .add("phi", fit.phi)
        .add("theta", fit.theta)
        .add("sigma2", fit.sigma2)
        .add("long_ar", count_to_int(fit.long_ar))
        .finish();
  });
}
