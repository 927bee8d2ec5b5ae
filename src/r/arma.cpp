// Entry function of the Hannan-Rissanen procedure.
#include "arma.h"

#include <limits>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

namespace {

// Zero and every negative order collapse to 0, so -3 becomes 0 instead of wrapping to a huge
// unsigned count.
std::size_t bound(std::int32_t v) { return v > 0 ? static_cast<std::size_t>(v) : 0; }

std::int32_t to_int32(std::size_t v) {
  // Checked before the cast, since a count above 2147483647 would not keep its value as a 32-bit
  // integer.
  QUINDLE_CHECK(v <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                "rs_hannan_rissanen: count does not fit a 32-bit integer");
  return static_cast<std::int32_t>(v);
}

}  // namespace

extern "C" SEXP wrap__rs_hannan_rissanen(SEXP x, SEXP max_p, SEXP max_q, SEXP erratum) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_hannan_rissanen", [&]() -> SEXP {
    // Arguments are converted in the order x, max_p, max_q, erratum, and each conversion throws on
    // failure, so a call with several bad arguments reports the first of them.
    const std::vector<double> series = as_series(x);
    HannanRissanenParams params;
    params.max_p = bound(as_integer(max_p));
    params.max_q = bound(as_integer(max_q));
    params.erratum = as_logical(erratum);
    const HannanRissanenFit fit = unwrap(hannan_rissanen(series, params));
    return NamedList()
        .add("p", to_int32(fit.p))
        .add("q", to_int32(fit.q))
        .add("phi", fit.phi)
        .add("theta", fit.theta)
        .add("sigma2", fit.sigma2)
        .add("long_ar", to_int32(fit.long_ar))
        .finish();
  });
}
