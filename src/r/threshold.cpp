// Entry functions of the threshold order selectors.
#include "threshold.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_fh_order(SEXP x, SEXP statistic_name, SEXP threshold_name, SEXP c,
                                  SEXP alpha, SEXP memory) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_fh_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::string statistic_text = as_text(statistic_name);
    const std::string threshold_text = as_text(threshold_name);
    const double c_value = as_number(c);
    const double alpha_value = as_number(alpha);
    const std::optional<std::int32_t> memory_value = as_optional_integer(memory);

    const std::optional<ThresholdRule::Kind> kind = parse_threshold_kind(threshold_text);
    if (!kind) throw RoutineError("unknown threshold '" + threshold_text + "'");
    const ThresholdRule rule{*kind, *kind == ThresholdRule::Kind::Gumbel ? alpha_value : c_value};
    const std::optional<FhStatistic> statistic = parse_fh_statistic(statistic_text);
    if (!statistic) throw RoutineError("unknown statistic '" + statistic_text + "'");

    const FhSelection sel =
        unwrap(fh_order(series, *statistic, rule, optional_count(memory_value)));
    return NamedList()
        .add("order", count_to_int(sel.order))
        .add("p_n", count_to_int(sel.p_n))
        .add("tau", sel.tau)
        .add("values", sel.values)
        .add("studentized", sel.studentized)
        .add("statistic", statistic_text)
        .add("threshold", threshold_text)
        .finish();
  });
}

extern "C" SEXP wrap__rs_jirak_order(SEXP x, SEXP alpha, SEXP memory) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_jirak_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const double alpha_value = as_number(alpha);
    const std::optional<std::int32_t> memory_value = as_optional_integer(memory);

    const JirakSelection sel =
        unwrap(jirak_order(series, alpha_value, optional_count(memory_value)));
    std::vector<std::int32_t> per_dimension;
    per_dimension.reserve(sel.per_dimension.size());
    for (std::size_t q : sel.per_dimension) per_dimension.push_back(count_to_int(q));
    return NamedList()
        .add("order", count_to_int(sel.order))
        .add("p_n", count_to_int(sel.p_n))
        .add("tau", sel.tau)
        .add("per_dimension", per_dimension)
        .finish();
  });
}
