// Entry of the information-criterion order selection.
#include "criteria.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// A negative maximum order asks for the default, as NULL does.
Values<5> information_criterion(const CallContext& ctx, const SeriesArg& x,
                                const std::string& criterion_name, const std::string& method_name,
                                const std::optional<std::size_t>& max_order) {
  // The method is matched first, so a call with two bad names reports the method.
  const std::optional<ArMethod> method = parse_ar_method(method_name);
  if (!method) throw RoutineError("unknown method '" + method_name + "'");
  const std::optional<Criterion> criterion = parse_criterion(criterion_name);
  if (!criterion) throw RoutineError("unknown criterion '" + criterion_name + "'");
  const IcSelection sel = unwrap(ic_order(x, *criterion, *method, max_order, ctx));
  return values(count_to_int(sel.order), sel.values, sel.sigma2, criterion_name, method_name);
}

constexpr auto kIcOrder = declare(
    "rs_ic_order", "Information-criterion order selection",
    args(Series{"x"}, Text{"criterion_name"}, Text{"method_name"}, OptionalCount{"max_order"}),
    results("order", "values", "sigma2", "criterion", "method"), information_criterion);

}  // namespace

extern const RoutineDescriptor rs_ic_order = routine<kIcOrder>();

}  // namespace r
}  // namespace quindle
