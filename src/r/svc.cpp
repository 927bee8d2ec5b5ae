// Entry function of Bauer's SVC estimator of the McMillan degree.
#include "svc.h"

#include <cstdint>
#include <optional>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_svc_order(SEXP x, SEXP penalty_name, SEXP window_factor, SEXP window) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_svc_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::string name = as_text(penalty_name);
    const double factor = as_number(window_factor);
    const std::optional<std::int32_t> w = as_optional_integer(window);
    const std::optional<SvcPenalty> penalty = parse_svc_penalty(name);
    if (!penalty) throw RoutineError("unknown penalty '" + name + "'");
    const SvcResult res = unwrap(svc_order(series, optional_count(w), factor, *penalty));
    return NamedList()
        .add("order", count_to_int(res.order))
        .add("correlations", res.correlations)
        .add("values", res.values)
        .add("f", count_to_int(res.f))
        .add("p", count_to_int(res.p))
        .finish();
  });
}
