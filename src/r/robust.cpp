// Entries of the robust-estimation subsystem.
#include "robust.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// A single unnamed value is returned as one Held, which is what an empty results() declaration
// requires.
Held qn_scale(const CallContext& ctx, const SeriesArg& x) {
  return to_r(unwrap(qn(x, ctx)));
}

// Lags below 1 (0 and negatives) are raised to 1.
Held robust_autocorrelations(const CallContext& ctx, const SeriesArg& x,
                             const std::size_t& max_lag) {
  // The handle is returned without a list around it, so R receives the bare value.
  return to_r(unwrap(robust_acf(x, max_lag, ctx)));
}

constexpr auto kQn = declare("rs_qn", "Q_n robust scale estimator (robustbase conventions)",
                             args(Series{"x"}), results(), qn_scale);

// The floor of 1 is part of the argument's type, so the clamping happens in conversion and the
// core call receives a max_lag of at least 1.
constexpr auto kRobustAcf =
    declare("rs_robust_acf", "Q_n-based robust autocorrelations",
            args(Series{"x"}, Count<1>{"max_lag"}), results(), robust_autocorrelations);

}  // namespace

extern const RoutineDescriptor rs_qn = routine<kQn>();
extern const RoutineDescriptor rs_robust_acf = routine<kRobustAcf>();

}  // namespace r
}  // namespace quindle
