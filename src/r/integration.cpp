// Entry of the order-of-integration subsystem.
#include "integration.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// A maximum order below 0 is raised to 0. Each step's critical values at the
// 1, 2.5, 5 and 10 % levels become one row of a steps x 4 matrix.
Values<8> integration(const CallContext& ctx, const SeriesArg& x,
                      const std::size_t& max_d, const std::optional<double>& alpha,
                      const std::string& test_name) {
  const std::optional<UnitRootTest> test = parse_unit_root_test(test_name);
  if (!test) throw RoutineError("unknown test '" + test_name + "'");
  const IntegrationResult res = unwrap(integration_order(x, max_d, alpha, *test, ctx));
  std::vector<std::int32_t> lags;
  for (std::size_t lag : res.lags) lags.push_back(count_to_int(lag));
  std::vector<double> critical;
  for (const auto& row : res.critical_values)
    critical.insert(critical.end(), row.begin(), row.end());
  return values(count_to_int(res.d), res.stats, res.crits, res.alpha, test_name, lags, res.pvalues,
                to_r_matrix(critical, res.critical_values.size(), 4));
}

constexpr auto kIntegrationOrder =
    declare("rs_integration_order", "Order of integration by sequential unit-root tests",
            args(Series{"x"}, Count<>{"max_d"}, OptionalNumber{"alpha"}, Text{"test_name"}),
            results("d", "stats", "crits", "alpha", "test", "lag", "pvalues", "critical_values"),
            integration);

}  // namespace

extern const RoutineDescriptor rs_integration_order = routine<kIntegrationOrder>();

}  // namespace r
}  // namespace quindle
