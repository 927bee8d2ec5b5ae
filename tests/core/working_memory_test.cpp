// The working storage of the routines that keep whole-series buffers (unit-root
// tests, Burg, the extended autocorrelations, Hannan-Rissanen), counted on the
// test binary's heap (heap_counter.h): the peak of one call is bounded by its
// planned buffers of n doubles plus a small allowance for the O(p^2) parts, and
// a call leaves nothing behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "criteria.h"
#include "eacf.h"
#include "hannan_rissanen.h"
#include "heap_counter.h"
#include "integration.h"
#include "levinson.h"
#include "reference.h"

namespace quindle {
namespace {

using testing_support::ar1;

constexpr std::size_t kN = 200000;
// Everything that does not scale with n: cross products, factors, fits and
// tables of orders in the tens, and the result.
constexpr double kSmall = 256.0 * 1024.0;

std::vector<double> integrated(std::vector<double> x, int times) {
  for (int k = 0; k < times; ++k) {
    double s = 0.0;
    for (double& v : x) v = s += v;
  }
  return x;
}

struct Case {
  std::string name;
  double series_buffers;  // working buffers of n doubles
  std::function<void()> call;
};

TEST(WorkingMemory, PeakIsThePlannedBuffersAndNothingStays) {
  if (!testing_support::heap_counted()) GTEST_SKIP() << "AddressSanitizer keeps its own allocator";
  const std::vector<double> x = ar1(kN, 0.6, 7);
  // Nonstationary at d = 0 and 1: every level of the unit-root loop runs.
  const std::vector<double> i2 = integrated(x, 2);
  HannanRissanenParams hr;
  hr.max_p = 4;
  hr.max_q = 4;
  hr.erratum = true;
  const std::vector<Case> cases = {
      // The differences of the level, and the demeaned copy inside the
      // autocovariances while the lag length is chosen (the level itself is
      // the series at d = 0, rebuilt only after that copy is released).
      {"adf", 2.0,
       [&] {
         Result<IntegrationResult> r = integration_order(i2, 2, std::nullopt, UnitRootTest::Adf);
         ASSERT_TRUE(r.ok());
         EXPECT_EQ(r.value().stats.size(), 3u);
       }},
      // One buffer: the demeaned difference of the level.
      {"kpss", 1.0,
       [&] {
         Result<IntegrationResult> r = integration_order(i2, 2, std::nullopt, UnitRootTest::Kpss);
         ASSERT_TRUE(r.ok());
         EXPECT_EQ(r.value().stats.size(), 3u);
       }},
      // The forward and backward errors.
      {"burg", 2.0, [&] { ASSERT_TRUE(ic_order(x, Criterion::Aic, ArMethod::Burg, 20).ok()); }},
      // The demeaned series and the filtered one.
      {"eacf", 2.0, [&] { ASSERT_TRUE(extended_acf(x, 7, 13, 2.0).ok()); }},
      // The demeaned series and the innovations, rebuilt in place.
      {"hannan_rissanen", 2.0, [&] { ASSERT_TRUE(hannan_rissanen(x, hr).ok()); }},
  };
  const double unit = 8.0 * static_cast<double>(kN);
  for (const Case& c : cases) {
    const std::size_t before = testing_support::heap_live();
    testing_support::heap_reset_peak();
    c.call();
    const double peak = static_cast<double>(testing_support::heap_peak() - before);
    const std::size_t after_one = testing_support::heap_live();
    // Repeated calls do not grow the heap.
    for (int k = 0; k < 3; ++k) c.call();
    const std::size_t after_four = testing_support::heap_live();
    // (Read before any expectation: a failed one keeps its message on the heap.)
    EXPECT_LE(peak, c.series_buffers * unit + kSmall) << c.name;
    // The buffers are taken, not merely planned.
    EXPECT_GE(peak, c.series_buffers * unit) << c.name;
    EXPECT_EQ(after_one, before) << c.name;
    EXPECT_EQ(after_four, before) << c.name;
  }
}

}  // namespace
}  // namespace quindle
