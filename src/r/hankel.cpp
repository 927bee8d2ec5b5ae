// Entry functions of the Hankel-matrix estimators of the McMillan degree.
#include "hankel.h"

#include <cstdint>
#include <optional>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_hankel_svt_order(SEXP x, SEXP c, SEXP k) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_hankel_svt_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const double threshold = as_number(c);
    const std::optional<std::int32_t> size = as_optional_integer(k);
    const HankelSvtResult res = unwrap(hankel_svt_order(series, optional_count(size), threshold));
    return NamedList()
        .add("order", count_to_int(res.order))
        .add("singular_values", res.singular_values)
        .add("xi", res.xi)
        .add("k", count_to_int(res.k))
        .finish();
  });
}

extern "C" SEXP wrap__rs_hankel_rank_order(SEXP x, SEXP alpha, SEXP k) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_hankel_rank_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::optional<double> level = as_optional_number(alpha);
    const std::optional<std::int32_t> size = as_optional_integer(k);
    const HankelRankResult res =
        unwrap(hankel_rank_order(series, optional_count(size), level));
    return NamedList()
        .add("order", count_to_int(res.order))
        .add("pvalues", res.pvalues)
        .add("alpha", res.alpha)
        .add("k", count_to_int(res.k))
        .finish();
  });
}
