// Entry of the Levinson-Durbin subsystem.
#include "levinson.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// Orders below 1 (0 and negatives) are raised to 1.
Values<3> levinson(const CallContext& ctx, const SeriesArg& x, const std::size_t& k_max) {
  const ArFit fit = unwrap(yule_walker(x, k_max, ctx));
  return values(fit.pacf, fit.sigma2, fit.phi);
}

constexpr auto kLevinson =
    declare("rs_levinson", "Partial autocorrelations and innovation variances by Levinson",
            args(Series{"x"}, Count<1>{"k_max"}), results("pacf", "sigma2", "phi"), levinson);

}  // namespace

extern const RoutineDescriptor rs_levinson = routine<kLevinson>();

}  // namespace r
}  // namespace quindle
