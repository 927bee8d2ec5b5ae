// Entry functions of the autoregressive order-selection subsystem.
#include "criteria.h"

#include <limits>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_ic_order(SEXP x, SEXP criterion_name, SEXP method_name, SEXP max_order) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_ic_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::string criterion_text = as_text(criterion_name);
    const std::string method_text = as_text(method_name);
    const std::optional<std::int32_t> max = as_optional_integer(max_order);

    // The method is matched first, so a call with two bad names reports the method.
    const std::optional<ArMethod> method = parse_ar_method(method_text);
    if (!method) throw RoutineError("unknown method '" + method_text + "'");
    const std::optional<Criterion> criterion = parse_criterion(criterion_text);
    if (!criterion) throw RoutineError("unknown criterion '" + criterion_text + "'");

    // A negative maximum order asks for the default, as NULL does.
    std::optional<std::size_t> p;
    if (max && *max >= 0) p = static_cast<std::size_t>(*max);

    const IcSelection sel = unwrap(ic_order(series, *criterion, *method, p));
    QUINDLE_CHECK(sel.order <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                  "rs_ic_order: order does not fit an R integer");
    return NamedList()
        .add("order", static_cast<std::int32_t>(sel.order))
        .add("values", sel.values)
        .add("sigma2", sel.sigma2)
        .add("criterion", criterion_text)
        .add("method", method_text)
        .finish();
  });
}
