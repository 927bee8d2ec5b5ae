/*
 * Checks how thresholds for order selection are computed and validated, and how fh_order and
 * jirak_order use them to pick an order from a series. Fixed tables and closed forms pin the
 * threshold and default memory values first. The selection tests then feed simulated series
 * through both estimators and compare the result with the statistic, the threshold and the strict
 * comparison recomputed here. Failures are compared by their full message, and inputs broken in
 * several ways at once show which check runs first. Simulated series come from fixed seeds, so the
 * tests share no changing state and can run in any order.
 */
#include "threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "acov.h"

namespace quindle {
namespace {

using Kind = ThresholdRule::Kind;

// NaN compares unequal to itself, so these tests expect messages for it and never compare a result
// with it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The smallest positive double. It must pass a "greater than zero" check, so a check with a
// tolerance would fail these tests.
const double kSubnormal = std::numeric_limits<double>::denorm_min();

// The messages are spelled out here in full, so changing the wording in the library also means
// changing it here.
const std::string kConstantMessage =
    "invalid argument: threshold constant must be finite and positive (BicLike/Lil) or "
    "non-negative (MaxOfK/Fixed)";
const std::string kMemoryMessage = "invalid argument: memory p_n must be >= 1";
const std::string kTauMessage =
    "invalid argument: threshold evaluated to a non-finite or negative value";
const std::string kAlphaMessage = "invalid argument: alpha must be in (0, 1)";
const std::string kSingularMessage = "sample covariance matrix is singular";

// Loops over this array print the enum value on failure, not the position in the array.
const FhStatistic kAllStatistics[] = {
    FhStatistic::Pacf,      FhStatistic::LongArYw,    FhStatistic::LongArOls,
    FhStatistic::Acf,       FhStatistic::AcfBartlett, FhStatistic::InversePacf,
    FhStatistic::JirakBand, FhStatistic::PacfRobust,  FhStatistic::AcfRobust};

// x_t = 0.6 x_{t-1} - 0.3 x_{t-2} + e_t, after a burn-in of 100 values.
std::vector<double> ar2(std::size_t n, std::uint64_t seed) {
  // The engine is fully specified by the standard but normal_distribution is not, so a seed
  // repeats within one standard library and may give other values with another.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> e(0.0, 1.0);
  std::vector<double> x(n + 100, 0.0);
  // Starts at 2 because two earlier values are needed. The first two stay zero, and dropping 100
  // values lets that artificial start fade.
  for (std::size_t t = 2; t < x.size(); ++t) x[t] = 0.6 * x[t - 1] - 0.3 * x[t - 2] + e(rng);
  return std::vector<double>(x.begin() + 100, x.end());
}

// Maps success to a fixed text, so one EXPECT_EQ covers both outcomes and a failed test prints the
// unexpected message. The error is read only when the result is not ok.
template <class T>
std::string message_of(const Result<T>& r) {
  return r.ok() ? std::string("(success)") : r.error().message();
}

// The meaning is reversed here: an engaged optional holds an error, and an empty one is success.
std::string message_of(const std::optional<CoreError>& e) {
  return e ? e->message() : std::string("(success)");
}

// ---------------------------------------------------------------------------
// Threshold rules.

TEST(ThresholdValue, RulesAtLength100Memory10) {
  struct Case {
    Kind kind;
    double c;
    double tau;  // to four decimals
  };
  // For Gumbel, c is the level alpha, not a multiplier. Example for BicLike: sqrt(2 * ln 100) =
  // sqrt(9.2103) = 3.0349.
  const Case cases[] = {{Kind::BicLike, 2.0, 3.0349}, {Kind::Lil, 1.0, 1.7477},
                        {Kind::MaxOfK, 0.0, 2.1460},  {Kind::MaxOfK, 0.5, 2.6460},
                        {Kind::Fixed, 2.0, 2.0},      {Kind::Gumbel, 0.05, 2.9201}};
  for (const Case& k : cases) {
    // 5e-5 is half a unit in the fourth decimal, the most that rounding the table can contribute.
    EXPECT_NEAR(threshold_value({k.kind, k.c}, 100, 10), k.tau, 5e-5)
        << static_cast<int>(k.kind) << " c=" << k.c;
  }
  // Fixed must hand back its constant bit for bit; StrictComparisonWithThreshold relies on this to
  // place tau exactly on a studentized value.
  EXPECT_EQ(threshold_value({Kind::Fixed, 2.0}, 100, 10), 2.0);
  EXPECT_EQ(threshold_value({Kind::Fixed, 0.0}, 100, 10), 0.0);
  // Closed forms: sqrt(2 ln 100) and sqrt(2 ln 10) + c.
  EXPECT_DOUBLE_EQ(threshold_value({Kind::BicLike, 2.0}, 100, 10),
                   std::sqrt(2.0 * std::log(100.0)));
  EXPECT_DOUBLE_EQ(threshold_value({Kind::MaxOfK, 0.5}, 100, 10),
                   0.5 + std::sqrt(2.0 * std::log(10.0)));
}

TEST(ThresholdValue, ShortSeriesCountAsLengthThree) {
  // Without the floor at 3, ln 0 is infinite and ln(ln 2) is negative, so the square root in Lil
  // would give NaN. At 3, ln(ln 3) is about 0.094, still positive.
  for (std::size_t n : {0, 1, 2}) {
    EXPECT_EQ(threshold_value({Kind::BicLike, 1.0}, n, 2),
              threshold_value({Kind::BicLike, 1.0}, 3, 2));
    EXPECT_EQ(threshold_value({Kind::Lil, 1.0}, n, 2), threshold_value({Kind::Lil, 1.0}, 3, 2));
  }
  EXPECT_DOUBLE_EQ(threshold_value({Kind::BicLike, 1.0}, 0, 2), std::sqrt(std::log(3.0)));
}

TEST(ThresholdValue, GumbelDependsOnMemoryOnly) {
  const ThresholdRule g{Kind::Gumbel, 0.05};
  EXPECT_NEAR(threshold_value(g, 100, 1), 2.5908, 5e-5);
  // N is twice the memory, with memory 1 counted as 2. At N = 2, ln N is below 1 and its logarithm
  // is negative.
  EXPECT_EQ(threshold_value(g, 100, 1), threshold_value(g, 100, 2));  // both N = 4
  EXPECT_NEAR(threshold_value(g, 100, 5), 2.7460, 5e-5);
  EXPECT_NEAR(threshold_value(g, 100, 14), 3.0088, 5e-5);
  // Exact equality across very different lengths shows that n does not enter the formula at all.
  EXPECT_EQ(threshold_value(g, 20, 14), threshold_value(g, 100000, 14));
  // alpha near 1 with a small memory gives a negative threshold.
  EXPECT_NEAR(threshold_value({Kind::Gumbel, 0.99}, 100, 2), -0.11, 5e-3);
  EXPECT_LT(threshold_value({Kind::Gumbel, 0.99}, 100, 1), 0.0);
  // Independent form: b_N - ln(-ln(1 - alpha)) / a_N with N = 20.
  const double a = std::sqrt(2.0 * std::log(20.0));
  const double b = a - (std::log(std::log(20.0)) + std::log(4.0 * M_PI)) / (2.0 * a);
  // ln(-ln 0.95) is about -2.970, so subtracting it raises the threshold: 1.7066 + 2.9702 / 2.4477
  // = 2.9201. The small tolerance leaves room for a different order of rounding.
  EXPECT_NEAR(threshold_value(g, 100, 10), b - std::log(-std::log(0.95)) / a, 1e-14);
}

TEST(ThresholdConstant, AcceptedRanges) {
  struct Case {
    Kind kind;
    double c;
    bool ok;
  };
  // Negative zero compares equal to zero, so it fails where c must be positive and passes where c
  // may be zero. Gumbel needs c strictly between 0 and 1 and shares the same message.
  const Case cases[] = {
      {Kind::BicLike, 1.0, true},       {Kind::BicLike, kSubnormal, true},
      {Kind::BicLike, 0.0, false},      {Kind::BicLike, -0.0, false},
      {Kind::BicLike, -1.0, false},     {Kind::Lil, 2.5, true},
      {Kind::Lil, kSubnormal, true},    {Kind::Lil, 0.0, false},
      {Kind::MaxOfK, 0.0, true},        {Kind::MaxOfK, -0.0, true},
      {Kind::MaxOfK, 3.0, true},        {Kind::MaxOfK, -1e-300, false},
      {Kind::Fixed, 0.0, true},         {Kind::Fixed, -0.0, true},
      {Kind::Fixed, -2.0, false},       {Kind::Gumbel, 0.05, true},
      {Kind::Gumbel, kSubnormal, true}, {Kind::Gumbel, 0.0, false},
      {Kind::Gumbel, 1.0, false},       {Kind::Gumbel, 1.5, false},
      {Kind::Gumbel, -0.1, false},
  };
  for (const Case& k : cases) {
    const std::optional<CoreError> e = check_threshold_constant({k.kind, k.c});
    EXPECT_EQ(message_of(e), k.ok ? "(success)" : kConstantMessage)
        << static_cast<int>(k.kind) << " c=" << k.c;
  }
  for (Kind kind : {Kind::BicLike, Kind::Lil, Kind::MaxOfK, Kind::Fixed, Kind::Gumbel}) {
    // NaN makes every ordered comparison false, so a check written as "reject if c < 0" would let
    // it through.
    for (double c : {kNaN, kInf, -kInf}) {
      EXPECT_EQ(message_of(check_threshold_constant({kind, c})), kConstantMessage);
    }
  }
}

TEST(ThresholdValueCheck, FiniteAndNotNegative) {
  // An empty optional converts to false, so EXPECT_FALSE here means the value was accepted.
  EXPECT_FALSE(check_threshold_value(0.0));
  EXPECT_FALSE(check_threshold_value(-0.0));
  EXPECT_FALSE(check_threshold_value(2.5));
  for (double tau : {-1e-300, -0.11, kNaN, kInf, -kInf}) {
    EXPECT_EQ(message_of(check_threshold_value(tau)), kTauMessage) << tau;
  }
}

TEST(DefaultMemory, Table) {
  // These lengths stay at the floor of 2 even where the logarithm asks for more: 2 ln 11 = 4.8
  // would round up to 5.
  for (std::size_t n = 0; n <= 11; ++n) {
    EXPECT_EQ(default_memory(n, false), 2u) << n;
    EXPECT_EQ(default_memory(n, true), 2u) << n;
  }
  struct Case {
    std::size_t n, p, p_single;
  };
  // Longer rows follow ceil(2 ln n), or ceil(ln n) in the last column: for 1000, 13.8 gives 14 and
  // 6.9 gives 7. Short rows are held to a quarter of the length: 20 gives 5, although 2 ln 20 =
  // 5.99 would round up to 6.
  const Case cases[] = {{12, 3, 3},   {20, 5, 3},    {50, 8, 4},
                        {100, 10, 5}, {1000, 14, 7}, {10000, 19, 10}};
  for (const Case& k : cases) {
    EXPECT_EQ(default_memory(k.n, false), k.p) << k.n;
    EXPECT_EQ(default_memory(k.n, true), k.p_single) << k.n;
  }
  // ceil(2 ln(2^64 - 1)) = 89.
  EXPECT_EQ(default_memory(kSizeMax, false), 89u);
}

TEST(ResolveMemory, GivenValuesAreNotClamped) {
  EXPECT_EQ(resolve_memory(std::nullopt, 100, false).value(), 10u);
  EXPECT_EQ(resolve_memory(std::nullopt, 100, true).value(), 5u);
  EXPECT_EQ(resolve_memory(1, 100, false).value(), 1u);
  // 60 passes here although fh_order would need 2 * 60 + 2 = 122 values; the length is checked by
  // the estimators, not by this function.
  EXPECT_EQ(resolve_memory(60, 100, false).value(), 60u);
  EXPECT_EQ(message_of(resolve_memory(0, 100, false)), kMemoryMessage);
}

// ---------------------------------------------------------------------------
// Fine-Hwang selection.

TEST(FhOrder, ChecksInOrder) {
  const std::vector<double> good = ar2(100, 1);
  // Both too short for the default memory and not finite. Default memory 2 needs 6 values, so
  // length fails first; memory 1 needs 4, so the same series gets as far as the NaN check.
  std::vector<double> nan_short(5, 1.0);
  nan_short[2] = kNaN;
  std::vector<double> nan_long = good;
  // An infinity, so that this series covers the other half of the "NaN or infinite" check.
  nan_long[50] = kInf;
  const std::vector<double> constant(40, 4.2);
  const ThresholdRule bic{Kind::BicLike, 2.0};
  struct Case {
    // Points to the vectors above, which must outlive the table.
    const std::vector<double>* x;
    ThresholdRule rule;
    std::optional<std::size_t> memory;
    std::string message;
  };
  // Each row breaks one check and often later ones too, so its message fixes the order: constant,
  // memory, length, finite values, statistic, threshold. Moving a check in fh_order changes a
  // message here.
  const Case cases[] = {
      // The constant first, even with a zero memory and a bad series.
      {&nan_short, {Kind::BicLike, 0.0}, 0, kConstantMessage},
      {&nan_short, {Kind::Gumbel, 1.0}, 0, kConstantMessage},
      {&nan_short, bic, 0, kMemoryMessage},
      {&nan_short, bic, std::nullopt, "series of length 5 is too short (need at least 6)"},
      {&nan_short, bic, 1, "input contains NaN or infinite values"},
      {&nan_long, bic, std::nullopt, "input contains NaN or infinite values"},
      // The statistic's failure precedes the negative threshold.
      {&constant, {Kind::Gumbel, 0.99}, 2, kSingularMessage},
      {&good, {Kind::Gumbel, 0.99}, 2, kTauMessage},
      {&good, {Kind::Gumbel, 0.99}, 1, kTauMessage},
      // A huge memory saturates 2 p_n + 2 and allocates nothing.
      {&good, bic, kSizeMax,
       "series of length 100 is too short (need at least 18446744073709551615)"},
      {&good, bic, std::size_t{1} << 62,
       "series of length 100 is too short (need at least 9223372036854775810)"},
      {&good, bic, 50, "series of length 100 is too short (need at least 102)"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(message_of(fh_order(*k.x, FhStatistic::Pacf, k.rule, k.memory)), k.message)
        << k.message;
  }
}

TEST(FhOrder, ConstantSeriesIsSingularForEveryStatistic) {
  // 4.2 has no exact binary form, so the computed mean may differ slightly from the values; the
  // series must still be reported as singular.
  const std::vector<double> constant(40, 4.2);
  for (FhStatistic s : kAllStatistics) {
    EXPECT_EQ(message_of(fh_order(constant, s, {Kind::BicLike, 2.0}, std::nullopt)),
              kSingularMessage)
        << static_cast<int>(s);
  }
}

TEST(FhOrder, DefaultMemoryAndShapes) {
  const std::vector<double> x = ar2(100, 2);
  for (FhStatistic s : kAllStatistics) {
    const Result<FhSelection> r = fh_order(x, s, {Kind::BicLike, 2.0}, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().message();
    const FhSelection& sel = r.value();
    // PacfRobust takes the shorter default, ceil(ln 100) = 5, as default_memory gives with its
    // flag set; the others take ceil(2 ln 100) = 10.
    const std::size_t p = s == FhStatistic::PacfRobust ? 5 : 10;
    EXPECT_EQ(sel.p_n, p);
    EXPECT_EQ(sel.values.size(), p);
    EXPECT_EQ(sel.studentized.size(), p);
    EXPECT_LE(sel.order, p);
    EXPECT_EQ(sel.tau, threshold_value({Kind::BicLike, 2.0}, 100, p));
    const Result<FhStatisticValues> v = fh_statistic(s, x, p);
    ASSERT_TRUE(v.ok());
    for (std::size_t k = 0; k < p; ++k) {
      EXPECT_EQ(sel.values[k], v.value().values[k]);
      // Compared exactly, so fh_order must divide by the standard error itself; multiplying by a
      // reciprocal could round differently.
      EXPECT_EQ(sel.studentized[k], v.value().values[k] / v.value().std_errors[k]);
    }
  }
  // An AR(2) with strong coefficients is found by the partial autocorrelations.
  EXPECT_EQ(
      fh_order(ar2(400, 3), FhStatistic::Pacf, {Kind::BicLike, 2.0}, std::nullopt).value().order,
      2u);
}

TEST(FhOrder, ShortSeriesWithMemoryOne) {
  const std::vector<double> x = {1.0, 2.0, 4.0, 3.0, 5.0};
  EXPECT_EQ(message_of(fh_order(x, FhStatistic::Acf, {Kind::Fixed, 0.0}, std::nullopt)),
            "series of length 5 is too short (need at least 6)");
  const Result<FhSelection> r = fh_order(x, FhStatistic::LongArYw, {Kind::Fixed, 0.0}, 1);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // About the mean 3 the products sum to 10 at lag 0 and 1 at lag 1, so the coefficient is
  // positive and a threshold of 0 selects order 1.
  const std::vector<double> g = sample_acov(x, 1).value();
  EXPECT_EQ(r.value().p_n, 1u);
  EXPECT_EQ(r.value().values[0], g[1] / g[0]);
  // Divides by 1 / sqrt(5) rather than multiplying by sqrt(5), because the comparison is exact and
  // the two may round differently.
  EXPECT_EQ(r.value().studentized[0], (g[1] / g[0]) / (1.0 / std::sqrt(5.0)));
  EXPECT_EQ(r.value().order, 1u);
}

TEST(FhOrder, StrictComparisonWithThreshold) {
  const std::vector<double> x = ar2(200, 4);
  const FhSelection base = fh_order(x, FhStatistic::Acf, {Kind::Fixed, 0.0}, 8).value();
  // Fixed at 0: the largest lag whose studentized value is non-zero.
  EXPECT_EQ(base.order, 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    // With tau exactly |z_k|, lag k + 1 itself is not significant.
    const double tau = std::fabs(base.studentized[k]);
    const FhSelection sel = fh_order(x, FhStatistic::Acf, {Kind::Fixed, tau}, 8).value();
    EXPECT_EQ(sel.tau, tau);
    std::size_t expected = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      // The last lag above tau wins, even past lags that fall below it. With |z| = 5, 1, 3, tau =
      // 1 gives order 3 and tau = 3 gives order 1.
      if (std::fabs(base.studentized[j]) > tau) expected = j + 1;
    }
    EXPECT_EQ(sel.order, expected);
    EXPECT_NE(sel.order, k + 1);
  }
  // Above every |z_k|: order 0, values still all present.
  const FhSelection none = fh_order(x, FhStatistic::Acf, {Kind::Fixed, 1e6}, 8).value();
  // Order 0 means that no lag passed; it is a valid result, not an error.
  EXPECT_EQ(none.order, 0u);
  EXPECT_EQ(none.values, base.values);
}

TEST(FhStatistic, JirakBandMatchesJirakAtTheLastDimension) {
  for (std::uint64_t seed = 10; seed < 20; ++seed) {
    const std::vector<double> x = ar2(120, seed);
    const JirakSelection j = jirak_order(x, 0.05, 6).value();
    const FhSelection f = fh_order(x, FhStatistic::JirakBand, {Kind::Gumbel, 0.05}, 6).value();
    // Both sides use the Gumbel threshold with alpha 0.05 and memory 6, so tau must agree exactly,
    // not just closely.
    EXPECT_EQ(f.tau, j.tau);
    // Entry v - 1 belongs to dimension v, so index 5 is dimension 6, the full memory.
    EXPECT_EQ(f.order, j.per_dimension[5]) << seed;
  }
}

// ---------------------------------------------------------------------------
// Jirak's estimator.

TEST(JirakOrder, AlphaCheckedFirst) {
  // Too short, not finite and used with memory 0, so the alpha message can appear only if alpha is
  // checked before everything else.
  const std::vector<double> x(3, kNaN);
  for (double alpha : {0.0, -0.0, 1.0, -0.1, 1.5, kNaN, kInf, -kInf}) {
    EXPECT_EQ(message_of(jirak_order(x, alpha, 0)), kAlphaMessage) << alpha;
  }
  // The smallest positive alpha is accepted, so the next failure, the zero memory, shows up.
  EXPECT_EQ(message_of(jirak_order(x, kSubnormal, 0)), kMemoryMessage);
  EXPECT_EQ(message_of(jirak_order(x, 0.05, std::nullopt)),
            "series of length 3 is too short (need at least 6)");
  EXPECT_EQ(message_of(jirak_order(x, 0.05, 1)),
            "series of length 3 is too short (need at least 4)");
  EXPECT_EQ(message_of(jirak_order({1.0, 2.0, kNaN, 3.0}, 0.05, 1)),
            "input contains NaN or infinite values");
  EXPECT_EQ(message_of(jirak_order(std::vector<double>(30, 4.2), 0.05, std::nullopt)),
            kSingularMessage);
  EXPECT_EQ(message_of(jirak_order(ar2(100, 5), 0.05, kSizeMax)),
            "series of length 100 is too short (need at least 18446744073709551615)");
}

TEST(JirakOrder, DefaultMemoryAndPerDimension) {
  const std::vector<double> x = ar2(100, 6);
  const JirakSelection sel = jirak_order(x, 0.05, std::nullopt).value();
  EXPECT_EQ(sel.p_n, 10u);
  EXPECT_NEAR(sel.tau, 2.9201, 5e-5);
  ASSERT_EQ(sel.per_dimension.size(), 10u);
  std::size_t largest = 0;
  for (std::size_t v = 1; v <= 10; ++v) {
    // A fit of dimension v has only v coefficients, so it cannot select a higher order.
    EXPECT_LE(sel.per_dimension[v - 1], v);
    largest = std::max(largest, sel.per_dimension[v - 1]);
  }
  // The final order is the maximum over the dimensions, which need not be the one from the last
  // dimension.
  EXPECT_EQ(sel.order, largest);
  EXPECT_GE(sel.order, 1u);

  const JirakSelection one = jirak_order(x, 0.05, 1).value();
  EXPECT_EQ(one.per_dimension.size(), 1u);
}

TEST(JirakOrder, NegativeThresholdIsUsedAsItIs) {
  // fh_order rejects this same negative threshold with an error. Here it stays in use: every
  // absolute value exceeds -0.11, so each dimension selects its own last lag, giving 1 and 2.
  const JirakSelection sel = jirak_order(ar2(50, 7), 0.99, 2).value();
  EXPECT_LT(sel.tau, 0.0);
  EXPECT_NEAR(sel.tau, -0.11, 5e-3);
  EXPECT_EQ(sel.per_dimension, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(sel.order, 2u);
}

}  // namespace
}  // namespace quindle
