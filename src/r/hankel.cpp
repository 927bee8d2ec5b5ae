// Entry functions of the Hankel-matrix estimators of the McMillan degree.
#include "hankel.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

namespace {

// An optional R size: NULL and negative values select the default rule.
std::optional<std::size_t> size_or_default(std::optional<std::int32_t> k) {
  if (!k || *k < 0) return std::nullopt;
  return static_cast<std::size_t>(*k);
}

std::int32_t r_count(std::size_t n) {
  QUINDLE_CHECK(n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                "count does not fit an R integer");
  return static_cast<std::int32_t>(n);
}

}  // namespace

extern "C" SEXP wrap__rs_hankel_svt_order(SEXP x, SEXP c, SEXP k) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_hankel_svt_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const double threshold = as_number(c);
    const std::optional<std::int32_t> size = as_optional_integer(k);
    const HankelSvtResult res = unwrap(hankel_svt_order(series, size_or_default(size), threshold));
    return NamedList()
        .add("order", r_count(res.order))
        .add("singular_values", res.singular_values)
        .add("xi", res.xi)
        .add("k", r_count(res.k))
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
        unwrap(hankel_rank_order(series, size_or_default(size), level, false));
    return NamedList()
        .add("order", r_count(res.order))
        .add("pvalues", res.pvalues)
        .add("alpha", res.alpha)
        .add("k", r_count(res.k))
        .finish();
  });
}
