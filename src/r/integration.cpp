// Entry functions of the order-of-integration subsystem.
#include "integration.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "boundary.h"
#include "convert.h"
#include "entries.h"
#include "results.h"

extern "C" SEXP wrap__rs_integration_order(SEXP x, SEXP max_d, SEXP alpha, SEXP test_name) {
  using namespace quindle;
  using namespace quindle::r;
  return run_routine("rs_integration_order", [&]() -> SEXP {
    const std::vector<double> series = as_series(x);
    const std::int32_t max_order = as_integer(max_d);
    const std::optional<double> level = as_optional_number(alpha);
    const std::string name = as_text(test_name);
    const std::optional<UnitRootTest> test = parse_unit_root_test(name);
    if (!test) throw RoutineError("unknown test '" + name + "'");
    const IntegrationResult result =
        unwrap(integration_order(series, clamp_to_count(max_order), level, *test));
    std::vector<std::int32_t> lags;
    for (std::size_t lag : result.lags) lags.push_back(count_to_int(lag));
    std::vector<double> critical;
    for (const auto& row : result.critical_values) critical.insert(critical.end(), row.begin(), row.end());
    return NamedList()
        .add("d", count_to_int(result.d))
        .add("stats", result.stats)
        .add("crits", result.crits)
        .add("alpha", result.alpha)
        .add("test", name)
        .add("lag", lags)
        .add("pvalues", result.pvalues)
        .add_sexp("critical_values", to_r_matrix(critical, result.critical_values.size(), 4))
        .finish();
  });
}
