#include "integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "criteria.h"
#include "distributions.h"

namespace quindle {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A Gaussian random walk of n steps (Box-Muller on the engine's raw output, so
// the values do not depend on the library's distribution classes).
std::vector<double> random_walk(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double two_pi = 6.283185307179586;
  std::vector<double> y(n);
  double level = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double u1 = (static_cast<double>(rng() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(rng() >> 11) * 0x1.0p-53;
    level += std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
    y[t] = level;
  }
  return y;
}

double rel_diff(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

TEST(IntegrationOrder, SizeRuleComesBeforeFiniteness) {
  struct Case {
    std::size_t n;
    std::size_t max_d;
    bool with_nan;
    std::optional<CoreError> error;
  };
  const Case cases[] = {
      {27, 2, false, CoreError::too_short(27, 28)},
      {27, 2, true, CoreError::too_short(27, 28)},
      {28, 2, true, CoreError::non_finite()},
      {28, 2, false, std::nullopt},
      {19, 0, false, CoreError::too_short(19, 20)},
      {20, 0, false, std::nullopt},
      // 4 max_d + 20 saturates instead of wrapping round to a small need.
      {40, std::numeric_limits<std::size_t>::max(), false,
       CoreError::too_short(40, std::numeric_limits<std::uint64_t>::max())},
      {40, std::numeric_limits<std::size_t>::max() / 4, false,
       CoreError::too_short(40, std::numeric_limits<std::uint64_t>::max())},
  };
  for (const Case& c : cases) {
    std::vector<double> x = random_walk(c.n, 7);
    if (c.with_nan) x[c.n / 2] = kNaN;
    for (UnitRootTest test : {UnitRootTest::Adf, UnitRootTest::Kpss}) {
      const Result<IntegrationResult> r = integration_order(x, c.max_d, std::nullopt, test);
      if (c.error) {
        ASSERT_FALSE(r.ok()) << "n = " << c.n;
        EXPECT_EQ(r.error(), *c.error) << r.error().message();
      } else {
        ASSERT_TRUE(r.ok()) << "n = " << c.n << ": " << r.error().message();
      }
    }
  }
  EXPECT_EQ(integration_order(std::vector<double>(30, kInf), 2, 0.05, UnitRootTest::Kpss).error(),
            CoreError::non_finite());
}

TEST(IntegrationOrder, DefaultLevelAtFiftyIsFivePercent) {
  const std::vector<double> x = random_walk(50, 11);
  for (UnitRootTest test : {UnitRootTest::Adf, UnitRootTest::Kpss}) {
    const IntegrationResult r = integration_order(x, 2, std::nullopt, test).value();
    EXPECT_EQ(r.alpha, default_level(50));
    EXPECT_NEAR(r.alpha, 0.05, 1e-16);
    const double table_row = test == UnitRootTest::Adf ? -2.8713 : 0.4635;
    ASSERT_EQ(r.crits.size(), r.stats.size());
    for (double c : r.crits) EXPECT_LT(rel_diff(c, table_row), 1e-14);
  }
}

TEST(IntegrationOrder, CriticalValueFollowsTheGivenLevel) {
  // Log-linear interpolation between the 0.05 and 0.1 rows, by hand.
  const double w = (std::log(0.075) - std::log(0.05)) / (std::log(0.1) - std::log(0.05));
  const double adf_075 = -2.8713 + (-2.5726 - -2.8713) * w;
  const double kpss_075 = 0.4635 + (0.3477 - 0.4635) * w;
  struct Case {
    double alpha;
    double adf;
    double kpss;
  };
  // Levels outside the table take its nearest end; NaN takes the 0.5 row.
  const Case cases[] = {{0.075, adf_075, kpss_075}, {0.01, -3.4508, 0.7521},
                        {kInf, -1.5691, 0.1189},    {-kInf, -4.2971, 1.3136},
                        {2.0, -1.5691, 0.1189},     {-1.0, -4.2971, 1.3136},
                        {kNaN, -1.5691, 0.1189}};
  const std::vector<double> x = random_walk(60, 3);
  for (const Case& c : cases) {
    const IntegrationResult a = integration_order(x, 1, c.alpha, UnitRootTest::Adf).value();
    const IntegrationResult k = integration_order(x, 1, c.alpha, UnitRootTest::Kpss).value();
    EXPECT_LT(rel_diff(a.crits[0], c.adf), 1e-14) << c.alpha;
    EXPECT_LT(rel_diff(k.crits[0], c.kpss), 1e-14) << c.alpha;
    // The reported level is the one given, before any clamping.
    if (std::isnan(c.alpha)) {
      EXPECT_TRUE(std::isnan(a.alpha) && std::isnan(k.alpha));
    } else {
      EXPECT_EQ(a.alpha, c.alpha);
      EXPECT_EQ(k.alpha, c.alpha);
    }
  }
}

TEST(IntegrationOrder, StopsAtTheFirstStationaryLevelOrAtMaxD) {
  const std::vector<double> walk = random_walk(300, 5);
  for (UnitRootTest test : {UnitRootTest::Adf, UnitRootTest::Kpss}) {
    const IntegrationResult r = integration_order(walk, 3, std::nullopt, test).value();
    EXPECT_EQ(r.d, 1u);
    ASSERT_EQ(r.stats.size(), 2u);
    EXPECT_EQ(r.crits.size(), 2u);

    // The level-1 statistic is the test on the first difference.
    std::vector<double> diff(walk.size() - 1);
    for (std::size_t t = 0; t + 1 < walk.size(); ++t) diff[t] = walk[t + 1] - walk[t];
    const double level0 =
        test == UnitRootTest::Adf ? adf_statistic(walk).value() : kpss_statistic(walk).value();
    const double level1 =
        test == UnitRootTest::Adf ? adf_statistic(diff).value() : kpss_statistic(diff).value();
    EXPECT_EQ(r.stats[0], level0);
    EXPECT_EQ(r.stats[1], level1);

    // With max_d = 0 the series is tested once and d = 0 although it rejects.
    const IntegrationResult once = integration_order(walk, 0, std::nullopt, test).value();
    EXPECT_EQ(once.d, 0u);
    ASSERT_EQ(once.stats.size(), 1u);
    EXPECT_EQ(once.stats[0], level0);
  }

  // A doubly integrated walk needs two differences.
  std::vector<double> twice = random_walk(300, 9);
  for (std::size_t t = 1; t < twice.size(); ++t) twice[t] += twice[t - 1];
  for (UnitRootTest test : {UnitRootTest::Adf, UnitRootTest::Kpss}) {
    const IntegrationResult r = integration_order(twice, 4, std::nullopt, test).value();
    EXPECT_EQ(r.d, 2u);
    EXPECT_EQ(r.stats.size(), 3u);
  }
}

TEST(KpssStatistic, BandwidthIsTheShortTruncationLag) {
  const std::size_t n[] = {0, 1, 20, 99, 100, 1000, 10000};
  const std::size_t expected[] = {0, 1, 2, 3, 4, 7, 12};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(kpss_bandwidth(n[i]), expected[i]) << n[i];
}

TEST(KpssStatistic, ConstantSeriesIsSingular) {
  // Forty copies of 4.2 do not average to 4.2 left to right; the series must
  // still centre to zeros and fail instead of giving a statistic.
  for (double v : {4.2, 0.0, -1e300}) {
    const std::vector<double> x(40, v);
    EXPECT_EQ(kpss_statistic(x).error(), CoreError::singular());
    EXPECT_EQ(integration_order(x, 2, std::nullopt, UnitRootTest::Kpss).error(),
              CoreError::singular());
  }
}

TEST(KpssStatistic, HandComputedSmallSeries) {
  // N = 2: bandwidth 1, so gamma(1) enters with weight 2 (1 - 1/(1 + 1)).
  // e = (-0.5, 0.5): S = (-0.5, 0), numerator 0.25; gamma(0) = 0.25,
  // gamma(1) = -0.125, long-run variance 0.25 - 0.125 = 0.125; 0.25 / (4 0.125).
  EXPECT_EQ(kpss_statistic({1.0, 2.0}).value(), 0.5);
  // N = 3 and bandwidth 1: e = (-1, 0, 1), S = (-1, -1, 0), numerator 2,
  // gamma(0) = 2/3, gamma(1) = 0, statistic 2 / (9 * 2/3) = 1/3.
  EXPECT_NEAR(kpss_statistic({1.0, 2.0, 3.0}).value(), 1.0 / 3.0, 1e-16);
}

// Fourteen N(0, 1) values (R: set.seed(32); rnorm(14)). The BIC lag of their
// differences is 4 for the full series and for its first 13 values.
const std::vector<double> kFourteen = {
    0.014640540619673461, 0.8732887079560594,   -1.0279462025188384, 0.68566462663155714,
    0.44943698127709747,  0.40701763841260852,  0.28473136808154614, -0.62430939306782929,
    0.83965601069701246,  0.3112791927742668,   0.47525347191621781, -0.10009003802983463,
    0.20351251714678315,  -0.094101691734281775};

TEST(AdfStatistic, RegressionNeedsTwoKPlusSixValues) {
  std::vector<double> dy(13);
  for (std::size_t i = 0; i < 13; ++i) dy[i] = kFourteen[i + 1] - kFourteen[i];
  ASSERT_EQ(ic_order(dy, Criterion::Bic, ArMethod::Yw, std::nullopt).value().order, 4u);

  // N = 2k + 6 = 14: k + 4 = 8 rows, k + 2 = 6 columns. The peer value is
  // urca::ur.df(x[-1], type = "drift", lags = 4), the same regression on rows
  // t = k + 2 .. N - 1.
  EXPECT_LT(rel_diff(adf_statistic(kFourteen).value(), -2.6716040171803255), 1e-12);

  // N = 2k + 5 = 13 fails naming the length of the series tested and 2k + 6.
  const std::vector<double> thirteen(kFourteen.begin(), kFourteen.end() - 1);
  EXPECT_EQ(adf_statistic(thirteen).error(), CoreError::too_short(13, 14));
}

TEST(AdfStatistic, FailuresOfTheLagSelectionPassUnchanged) {
  // Twelve values give eleven differences, for which the default maximum order
  // 10 leaves the Yule-Walker fit one value short.
  const std::vector<double> twelve(kFourteen.begin(), kFourteen.begin() + 12);
  EXPECT_EQ(adf_statistic(twelve).error(), CoreError::too_short(11, 12));
  // Constant or linear series have constant differences.
  EXPECT_EQ(adf_statistic(std::vector<double>(30, 1.5)).error(), CoreError::singular());
  std::vector<double> line(30);
  for (std::size_t t = 0; t < 30; ++t) line[t] = 2.0 * static_cast<double>(t);
  EXPECT_EQ(integration_order(line, 1, std::nullopt, UnitRootTest::Adf).error(),
            CoreError::singular());
}

TEST(UnitRootTestNames, MatchExactly) {
  EXPECT_EQ(parse_unit_root_test("adf"), UnitRootTest::Adf);
  EXPECT_EQ(parse_unit_root_test("kpss"), UnitRootTest::Kpss);
  for (const char* bad : {"ADF", "Kpss", "adf ", "", "pp"}) {
    EXPECT_FALSE(parse_unit_root_test(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quindle

namespace quindle {
namespace {

// Each level's statistic of integration_order, bit for bit, against the test
// applied to the series differenced in place level after level (the levels are
// rebuilt from the series inside the call), on inputs that stress the
// differencing: ties, constant stretches, a large offset, an exact trend and
// the shortest admissible series. A failure at some level must be that
// level's failure.
TEST(IntegrationOrder, LevelsAreTheSuccessiveDifferencesBitForBit) {
  struct Input {
    const char* name;
    std::vector<double> x;
  };
  std::vector<Input> inputs;
  {
    std::vector<double> w = random_walk(400, 3);
    for (double& v : w) v = std::round(v);  // many ties in the level and its differences
    for (std::size_t t = 1; t < w.size(); ++t) w[t] += w[t - 1];
    inputs.push_back({"ties", w});
  }
  {
    std::vector<double> w = random_walk(300, 4);
    for (std::size_t t = 100; t < 160; ++t) w[t] = w[99];  // a constant stretch
    inputs.push_back({"constant stretch", w});
  }
  {
    std::vector<double> w = random_walk(300, 6);
    for (std::size_t t = 1; t < w.size(); ++t) w[t] += w[t - 1];
    for (double& v : w) v += 1e12;
    inputs.push_back({"offset 1e12", w});
  }
  {
    std::vector<double> w(200);
    for (std::size_t t = 0; t < w.size(); ++t) w[t] = 3.0 + 0.1 * static_cast<double>(t);
    inputs.push_back({"trend", w});
  }
  inputs.push_back({"shortest", random_walk(28, 8)});  // 4 max_d + 20 with max_d = 2

  for (UnitRootTest test : {UnitRootTest::Adf, UnitRootTest::Kpss}) {
    for (const Input& in : inputs) {
      SCOPED_TRACE(in.name);
      const Result<IntegrationResult> r = integration_order(in.x, 2, std::nullopt, test);
      std::vector<double> y = in.x;
      const std::size_t levels = r.ok() ? r.value().stats.size() : 3;
      bool failed = false;
      for (std::size_t d = 0; d < levels && !failed; ++d) {
        const Result<double> s =
            test == UnitRootTest::Adf ? adf_statistic(y) : kpss_statistic(y);
        if (!s.ok()) {
          failed = true;
          ASSERT_FALSE(r.ok()) << "level " << d;
          EXPECT_EQ(r.error(), s.error());
          break;
        }
        if (r.ok()) {
          const double got = r.value().stats[d];
          EXPECT_TRUE(std::memcmp(&got, &s.value(), sizeof got) == 0)
              << "level " << d << ": " << got << " vs " << s.value();
        }
        for (std::size_t t = 0; t + 1 < y.size(); ++t) y[t] = y[t + 1] - y[t];
        y.pop_back();
      }
      EXPECT_EQ(failed, !r.ok());
    }
  }
}

}  // namespace
}  // namespace quindle
