// Entry of Bauer's SVC estimator of the McMillan degree.
#include "svc.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

Values<5> svc(const CallContext& ctx, const SeriesArg& x, const std::string& penalty_name,
              const double& window_factor, const std::optional<std::size_t>& window) {
  // An unknown name is reported before svc_order runs, so it takes precedence over any error the
  // estimator would give for the series.
  const std::optional<SvcPenalty> penalty = parse_svc_penalty(penalty_name);
  if (!penalty) throw RoutineError("unknown penalty '" + penalty_name + "'");
  const SvcResult res = unwrap(svc_order(x, window, window_factor, *penalty, ctx));
  // Values are matched to the names declared in kSvc by position, so both lists must change
  // together. Counts go through count_to_int, while the two vectors are handed over as they are.
  return values(count_to_int(res.order), res.correlations, res.values, count_to_int(res.f),
                count_to_int(res.p));
}

constexpr auto kSvc = declare(
    "rs_svc_order", "Bauer's SVC estimator of the McMillan degree",
    args(Series{"x"}, Text{"penalty_name"}, Number{"window_factor"}, OptionalCount{"window"}),
    results("order", "correlations", "values", "f", "p"), svc);

}  // namespace

extern const RoutineDescriptor rs_svc_order = routine<kSvc>();

}  // namespace r
}  // namespace quindle
