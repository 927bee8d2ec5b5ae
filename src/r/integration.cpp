// Entry of the order-of-integration subsystem.
#include "integration.h"

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// A maximum order below 0 is raised to 0.
Values<5> integration(const CallContext& ctx, const SeriesArg& x,
                      const std::size_t& max_d, const std::optional<double>& alpha,
                      const std::string& test_name) {
  // The name is resolved before the core call, so an unknown test is rejected without any
  // computation on the series.
  const std::optional<UnitRootTest> test = parse_unit_root_test(test_name);
  // The optional is dereferenced below, so the empty case has to leave here.
  if (!test) throw RoutineError("unknown test '" + test_name + "'");
  const IntegrationResult res = unwrap(integration_order(x, max_d, alpha, *test, ctx));
  // alpha is taken from the result because the argument may be empty; the test name goes back
  // exactly as the caller wrote it.
  return values(count_to_int(res.d), res.stats, res.crits, res.alpha, test_name);
}

// The last result is labelled "test" although the argument is "test_name"; the two sets of names
// are independent.
constexpr auto kIntegrationOrder =
    declare("rs_integration_order", "Order of integration by sequential unit-root tests",
            args(Series{"x"}, Count<>{"max_d"}, OptionalNumber{"alpha"}, Text{"test_name"}),
            results("d", "stats", "crits", "alpha", "test"), integration);

}  // namespace

extern const RoutineDescriptor rs_integration_order = routine<kIntegrationOrder>();

}  // namespace r
}  // namespace quindle
