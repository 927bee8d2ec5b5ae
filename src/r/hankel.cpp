// Entries of the Hankel-matrix estimators of the McMillan degree.
#include "hankel.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// Parameters follow the declared argument order (c, then k), while the core call takes k first. A
// NULL or negative k arrives here as an empty optional.
Values<4> svt(const CallContext& ctx, const SeriesArg& x, const double& c,
              const std::optional<std::size_t>& k) {
  const HankelSvtResult res = unwrap(hankel_svt_order(x, k, c, ctx));
  // The k reported is the one in the result, because the argument may be empty.
  return values(count_to_int(res.order), res.singular_values, res.xi, count_to_int(res.k));
}

// Both tuning values are optional: a NULL alpha is passed on empty, so the level reported to R is
// read from the result.
Values<4> rank_test(const CallContext& ctx, const SeriesArg& x,
                    const std::optional<double>& alpha, const std::optional<std::size_t>& k) {
  // The routine always uses Imhof's tail; the scaled chi-square is a core option.
  const HankelRankResult res = unwrap(hankel_rank_order(x, k, alpha, false, ctx));
  return values(count_to_int(res.order), res.pvalues, res.alpha, count_to_int(res.k));
}

// Result names pair with the values by position, and only their count is checked at compile time.
// Reordering one side alone would compile and mislabel the list.
constexpr auto kSvt = declare("rs_hankel_svt_order", "Hankel singular-value-threshold estimator",
                              args(Series{"x"}, Number{"c"}, OptionalCount{"k"}),
                              results("order", "singular_values", "xi", "k"), svt);

constexpr auto kRank =
    declare("rs_hankel_rank_order", "Sequential rank test on the autocovariance Hankel",
            args(Series{"x"}, OptionalNumber{"alpha"}, OptionalCount{"k"}),
            results("order", "pvalues", "alpha", "k"), rank_test);

}  // namespace

// A const object has internal linkage by default; extern lets the routine table in another source
// file refer to it.
extern const RoutineDescriptor rs_hankel_svt_order = routine<kSvt>();
extern const RoutineDescriptor rs_hankel_rank_order = routine<kRank>();

}  // namespace r
}  // namespace quindle
