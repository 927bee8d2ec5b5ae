// Entry of the Hannan-Rissanen procedure.
#include "hannan_rissanen.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// Bounds below 0 are raised to 0.
Values<6> hannan_rissanen_orders(const CallContext& ctx, const SeriesArg& x,
                                 const std::size_t& max_p, const std::size_t& max_q,
                                 const bool& erratum) {
  // Both bounds were clamped during argument conversion, before this function runs: a max_p of -3
  // from R is already 0 here.
  HannanRissanenParams params;
  params.max_p = max_p;
  params.max_q = max_q;
  params.erratum = erratum;
  const HannanRissanenFit fit = unwrap(hannan_rissanen(x, params, ctx));
  // The order must match the six declared result names. The three counts pass through
  // count_to_int, so they reach R as integers, and one above 2147483647 is a failure instead of a
  // wrapped value.
  return values(count_to_int(fit.p), count_to_int(fit.q), fit.phi, fit.theta, fit.sigma2,
                count_to_int(fit.long_ar));
}

constexpr auto kHannanRissanen =
    declare("rs_hannan_rissanen", "Hannan–Rissanen order selection and initial estimates",
            args(Series{"x"}, Count<>{"max_p"}, Count<>{"max_q"}, Logical{"erratum"}),
            results("p", "q", "phi", "theta", "sigma2", "long_ar"), hannan_rissanen_orders);

}  // namespace

// Taking the declaration as a template argument gives this routine its own C entry function.
extern const RoutineDescriptor rs_hannan_rissanen = routine<kHannanRissanen>();

}  // namespace r
}  // namespace quindle
