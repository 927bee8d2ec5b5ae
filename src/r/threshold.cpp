// Entries of the threshold order selectors.
#include "threshold.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// Both names are resolved before the estimator runs, so a bad name wins over an estimator error.
// If both names are unknown, the threshold is the one reported.
Values<7> fine_hwang(const CallContext& ctx, const SeriesArg& x,
                     const std::string& statistic_name, const std::string& threshold_name,
                     const double& c, const double& alpha,
                     const std::optional<std::size_t>& memory) {
  const std::optional<ThresholdRule::Kind> kind = parse_threshold_kind(threshold_name);
  if (!kind) throw RoutineError("unknown threshold '" + threshold_name + "'");
  // A rule carries a single parameter: alpha for the Gumbel kind, c for any other. With c = 2 and
  // alpha = 0.05 a Gumbel rule holds 0.05 and the 2 is dropped without a check here.
  const ThresholdRule rule{*kind, *kind == ThresholdRule::Kind::Gumbel ? alpha : c};
  const std::optional<FhStatistic> statistic = parse_fh_statistic(statistic_name);
  if (!statistic) throw RoutineError("unknown statistic '" + statistic_name + "'");
  const FhSelection sel = unwrap(fh_order(x, *statistic, rule, memory, ctx));
  // The last two results echo the names as the caller gave them, not the parsed enums. The order
  // must stay that of the names in kFhOrder.
  return values(count_to_int(sel.order), count_to_int(sel.p_n), sel.tau, sel.values,
                sel.studentized, statistic_name, threshold_name);
}

Values<4> jirak(const CallContext& ctx, const SeriesArg& x, const double& alpha,
                const std::optional<std::size_t>& memory) {
  const JirakSelection sel = unwrap(jirak_order(x, alpha, memory, ctx));
  // The per-dimension orders are narrowed one at a time by count_to_int, as the scalar counts are,
  // and keep their sequence.
  std::vector<std::int32_t> per_dimension;
  per_dimension.reserve(sel.per_dimension.size());
  for (std::size_t q : sel.per_dimension) per_dimension.push_back(count_to_int(q));
  return values(count_to_int(sel.order), count_to_int(sel.p_n), sel.tau, per_dimension);
}

// The argument list follows the parameters of fine_hwang after ctx, so a change to one needs the
// same change in the other.
constexpr auto kFhOrder = declare(
    "rs_fh_order", "Fine–Hwang threshold order selection",
    args(Series{"x"}, Text{"statistic_name"}, Text{"threshold_name"}, Number{"c"}, Number{"alpha"},
         OptionalCount{"memory"}),
    results("order", "p_n", "tau", "values", "studentized", "statistic", "threshold"), fine_hwang);

constexpr auto kJirakOrder = declare("rs_jirak_order", "Jirak's refitted order estimator q^(5)",
                                     args(Series{"x"}, Number{"alpha"}, OptionalCount{"memory"}),
                                     results("order", "p_n", "tau", "per_dimension"), jirak);

}  // namespace

extern const RoutineDescriptor rs_fh_order = routine<kFhOrder>();
extern const RoutineDescriptor rs_jirak_order = routine<kJirakOrder>();

}  // namespace r
}  // namespace quindle
