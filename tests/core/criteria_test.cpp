/*
 * Checks order selection by information criterion: ic_order fits orders 0 to p by Yule-Walker,
 * least squares or Burg, turns the variances into criterion values and takes the first minimum.
 * Short series worked out by hand pin down the formulas, and the variances are compared with those
 * of the fitting routines or with a plain reimplementation. Further cases cover the order of the
 * input checks, saturating size requirements, denominators near 0, and infinite or NaN values.
 * Seeded simulated series supply the remaining data.
 */
#include "criteria.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "levinson.h"
#include "linalg.h"

namespace quindle {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The sequence matters: ParseNames pairs these entries by index with its list of names.
const Criterion kAllCriteria[] = {Criterion::Aic, Criterion::Aicc, Criterion::Bic, Criterion::Hq,
                                  Criterion::Fpe, Criterion::Cat,  Criterion::Mdl};
// Paired by index with the method names in ParseNames, so the sequence must match there too.
const ArMethod kAllMethods[] = {ArMethod::Yw, ArMethod::Ols, ArMethod::Burg};

std::vector<double> ar1(std::size_t n, double phi, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> e(0.0, 1.0);
  std::vector<double> x(n);
  double prev = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    // The recursion starts from 0 with no warm-up, so the first value is pure noise and the
    // variance settles over the next few values.
    prev = phi * prev + e(rng);
    x[t] = prev;
  }
  return x;
}

std::vector<double> alternating(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t t = 0; t < n; ++t) x[t] = t % 2 == 0 ? 1.0 : -1.0;
  return x;
}

// The expected value comes first here. An expected 0 makes the tolerance 0 and so asks for exact
// equality.
void expect_rel(double expected, double actual, double tol = 1e-12) {
  EXPECT_NEAR(actual, expected, tol * std::fabs(expected)) << "expected " << expected;
}

// Relative to the larger of |expected| and 1, for values that may sit near 0.
void expect_close(double expected, double actual) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::fmax(std::fabs(expected), 1.0));
}

TEST(DefaultMaxOrder, MatchesTheRuleOnKnownLengths) {
  struct Case {
    std::size_t n, p;
  };
  // 10 log10(50) = 16.99 floors to 16; n - 1 caps small n; at least 1.
  const Case cases[] = {{0, 1},   {1, 1},    {2, 1},     {3, 2},      {10, 9},
                        {50, 16}, {100, 20}, {1000, 30}, {100000, 50}};
  // For n = 3 the rule gives floor(4.77) = 4, which n - 1 caps at 2; for n = 10 it gives 10,
  // capped at 9.
  for (const Case& c : cases) EXPECT_EQ(default_max_order(c.n), c.p) << "n = " << c.n;
}

TEST(ParseNames, ExactAndCaseSensitive) {
  const char* criteria[] = {"aic", "aicc", "bic", "hq", "fpe", "cat", "mdl"};
  for (std::size_t i = 0; i < 7; ++i) {
    ASSERT_TRUE(parse_criterion(criteria[i]).has_value());
    EXPECT_EQ(*parse_criterion(criteria[i]), kAllCriteria[i]);
  }
  const char* methods[] = {"yw", "ols", "burg"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(parse_ar_method(methods[i]).has_value());
    EXPECT_EQ(*parse_ar_method(methods[i]), kAllMethods[i]);
  }
  // Wrong case, stray blanks, the empty string and a near miss are tried on both parsers; nothing
  // is trimmed or folded.
  for (const char* bad : {"AIC", "bic ", " aic", "", "Yw", "ls"}) {
    EXPECT_FALSE(parse_criterion(bad).has_value()) << bad;
    EXPECT_FALSE(parse_ar_method(bad).has_value()) << bad;
  }
  // The string has four characters, the last a zero byte. A comparison that stopped at that byte
  // would wrongly accept it as aic.
  EXPECT_FALSE(parse_criterion(std::string("aic\0", 4)).has_value());
}

// x = (1, -1, 1, -1, 1, -1), Yule-Walker to order 2 by hand: gamma = (1, -5/6,
// 4/6), k_1 = -5/6, v_1 = 11/36, k_2 = -1/11, v_2 = (11/36)(120/121) = 10/33.
TEST(IcOrder, CriteriaOnHandComputedVariances) {
  const std::vector<double> x = alternating(6);
  const double s[] = {1.0, 11.0 / 36.0, 10.0 / 33.0};
  const double n = 6.0;
  // The order 0 variance is 1, so its logarithm is exactly 0 and the criteria without a constant
  // term start at exactly 0.
  const double l[] = {0.0, n * std::log(s[1]), n * std::log(s[2])};
  const double ln6 = std::log(6.0);
  const double lnln6 = std::log(ln6);
  struct Case {
    Criterion c;
    double v[3];
  };
  // Fpe multiplies the variance by (n + k) / (n - k), so 7/5 at order 1 and 8/4 at order 2. Cat is
  // the sum of w_1 to w_k divided by n, minus w_k: at order 1, (30/11) / 6 - 30/11 = -25/11, and
  // at order 2, 271/330 - 11/5 = -91/66. Order 0 has no weights and takes -(1 + 1/6).
  const Case cases[] = {
      {Criterion::Aic, {0.0, l[1] + 2.0, l[2] + 4.0}},
      // g = k + 1; denominators N - g - 1 = 4, 3, 2.
      {Criterion::Aicc, {2.0 + 4.0 / 4.0, l[1] + 4.0 + 12.0 / 3.0, l[2] + 6.0 + 24.0 / 2.0}},
      {Criterion::Bic, {0.0, l[1] + ln6, l[2] + 2.0 * ln6}},
      {Criterion::Hq, {0.0, l[1] + 2.0 * lnln6, l[2] + 4.0 * lnln6}},
      {Criterion::Fpe, {1.0, s[1] * 7.0 / 5.0, s[2] * 8.0 / 4.0}},
      // w_1 = 5 / (6 * 11/36) = 30/11, w_2 = 4 / (6 * 10/33) = 11/5.
      {Criterion::Cat, {-7.0 / 6.0, -25.0 / 11.0, -91.0 / 66.0}},
      {Criterion::Mdl, {0.0, (l[1] + ln6) / 2.0, (l[2] + 2.0 * ln6) / 2.0}},
  };
  for (const Case& c : cases) {
    const Result<IcSelection> r = ic_order(x, c.c, ArMethod::Yw, 2);
    ASSERT_TRUE(r.ok()) << r.error().message();
    const IcSelection& sel = r.value();
    ASSERT_EQ(sel.sigma2.size(), 3u);
    ASSERT_EQ(sel.values.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      expect_rel(s[k], sel.sigma2[k], 1e-15);
      // Values expected to be 0 are compared exactly, as a relative tolerance has no meaning
      // there.
      if (c.v[k] == 0.0) {
        EXPECT_EQ(sel.values[k], 0.0);
      } else {
        expect_rel(c.v[k], sel.values[k]);
      }
    }
  }
  // aic: l[1] + 2 = -5.11 < l[2] + 4 = -3.16 < 0; cat: -25/11 < -91/66 < -7/6.
  for (Criterion c : {Criterion::Aic, Criterion::Cat, Criterion::Fpe}) {
    // Fpe agrees with the other two: its values are 1, about 0.43 and about 0.61, so order 1 is
    // the smallest.
    EXPECT_EQ(ic_order(x, c, ArMethod::Yw, 2).value().order, 1u);
  }
}

TEST(IcOrder, MdlIsHalfOfBicAndAiccExceedsAicByTwoPlusTheCorrection) {
  const std::vector<double> x = ar1(80, 0.6, 11);
  for (ArMethod m : kAllMethods) {
    const IcSelection bic = ic_order(x, Criterion::Bic, m, 6).value();
    const IcSelection mdl = ic_order(x, Criterion::Mdl, m, 6).value();
    const IcSelection aic = ic_order(x, Criterion::Aic, m, 6).value();
    const IcSelection aicc = ic_order(x, Criterion::Aicc, m, 6).value();
    for (std::size_t k = 0; k <= 6; ++k) {
      // Halving a double of ordinary size is exact, so equality holds without a tolerance.
      EXPECT_EQ(mdl.values[k], bic.values[k] / 2.0);
      const double g = static_cast<double>(k) + 1.0;
      // Aicc counts the variance as a parameter, so g = k + 1 adds 2 to the penalty before the
      // correction. At k = 6, g = 7 and the correction is 2 * 7 * 8 / 72, about 1.56.
      expect_close(aic.values[k] + 2.0 + 2.0 * g * (g + 1.0) / (80.0 - g - 1.0), aicc.values[k]);
    }
    EXPECT_EQ(mdl.order, bic.order);
  }
}

TEST(IcOrder, VariancesComeFromTheFittingMethodUnchanged) {
  const std::vector<double> x = ar1(120, -0.4, 3);
  // For 120 values the default is 20, from floor(20.79). Passing no order below must select the
  // same maximum, or the vectors would differ in length.
  const std::size_t p = default_max_order(x.size());
  const IcSelection yw = ic_order(x, Criterion::Aic, ArMethod::Yw, std::nullopt).value();
  // Equality is exact: ic_order must pass on the variances of the fit without rescaling or
  // recomputing them.
  EXPECT_EQ(yw.sigma2, yule_walker(x, p).value().sigma2);
  const IcSelection bg = ic_order(x, Criterion::Aic, ArMethod::Burg, std::nullopt).value();
  EXPECT_EQ(bg.sigma2, burg(x, p).value().sigma2);
  EXPECT_EQ(yw.values.size(), p + 1);
  EXPECT_EQ(bg.values.size(), p + 1);
}

// Each method's checks in order: length, finiteness, then its own conditions.
TEST(IcOrder, FailureKindsInOrderPerMethod) {
  const std::vector<double> noisy = ar1(12, 0.3, 5);
  // The bad value sits in the middle of one copy and at the start of the other, and both copies
  // keep the length of 12 that the expected errors rely on.
  std::vector<double> with_nan = noisy;
  with_nan[4] = kNaN;
  std::vector<double> with_inf = noisy;
  with_inf[0] = -kInf;
  const std::vector<double> constant(40, 4.2);
  const std::vector<double> short_nan = {1.0, kNaN, 2.0};
  struct Case {
    const char* what;
    std::vector<double> x;
    ArMethod m;
    std::optional<std::size_t> p;
    CoreError error;
  };
  // The expected errors carry lengths as well as kinds. Yule-Walker needs p + 2 values and least
  // squares 2p + 2, so 12 values fail at p = 11 for the first and at p = 6 for the second. An
  // empty series has the default order 1, hence the needs of 3 and 4. At p = 0 Yule-Walker reports
  // a length of 1 rather than 12, so that error does not describe the series; Burg accepts p = 0
  // and fails only because the data are constant.
  const Case cases[] = {
      {"yw short", noisy, ArMethod::Yw, 11, CoreError::too_short(12, 13)},
      {"yw short before NaN", short_nan, ArMethod::Yw, 2, CoreError::too_short(3, 4)},
      {"yw NaN", with_nan, ArMethod::Yw, 3, CoreError::non_finite()},
      {"yw -Inf", with_inf, ArMethod::Yw, 3, CoreError::non_finite()},
      {"yw NaN before p = 0", with_nan, ArMethod::Yw, 0, CoreError::non_finite()},
      {"yw p = 0", noisy, ArMethod::Yw, 0, CoreError::too_short(1, 2)},
      {"yw constant", constant, ArMethod::Yw, 3, CoreError::singular()},
      {"yw empty, default p", {}, ArMethod::Yw, std::nullopt, CoreError::too_short(0, 3)},
      {"burg short", noisy, ArMethod::Burg, 11, CoreError::too_short(12, 13)},
      {"burg short before NaN", short_nan, ArMethod::Burg, 2, CoreError::too_short(3, 4)},
      {"burg NaN", with_nan, ArMethod::Burg, 3, CoreError::non_finite()},
      {"burg constant", constant, ArMethod::Burg, 3, CoreError::singular()},
      {"burg constant p = 0", constant, ArMethod::Burg, 0, CoreError::singular()},
      {"ols short", std::vector<double>(noisy.begin(), noisy.begin() + 11), ArMethod::Ols, 5,
       CoreError::too_short(11, 12)},
      {"ols short before NaN", with_nan, ArMethod::Ols, 6, CoreError::too_short(12, 14)},
      {"ols NaN", with_nan, ArMethod::Ols, 5, CoreError::non_finite()},
      {"ols NaN before p = 0", with_nan, ArMethod::Ols, 0, CoreError::non_finite()},
      {"ols p = 0", noisy, ArMethod::Ols, 0, CoreError::invalid_argument("max_order must be >= 1")},
      {"ols p = 0 short", {1.0}, ArMethod::Ols, 0, CoreError::too_short(1, 2)},
      {"ols constant", constant, ArMethod::Ols, 3, CoreError::singular()},
      // Alternating signs: S = 4 > 0 but the two lag columns are collinear,
      // so the Gram matrix is singular.
      {"ols collinear lags", alternating(6), ArMethod::Ols, 2, CoreError::singular()},
      {"ols empty, default p", {}, ArMethod::Ols, std::nullopt, CoreError::too_short(0, 4)},
  };
  for (const Case& c : cases) {
    // Two unlike criteria run on each case, since the failure must come from the fit and not
    // depend on how its variances would be scored.
    for (Criterion crit : {Criterion::Aic, Criterion::Cat}) {
      const Result<IcSelection> r = ic_order(c.x, crit, c.m, c.p);
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what << ": " << r.error().message();
    }
  }
  EXPECT_EQ(ic_order(noisy, Criterion::Aic, ArMethod::Ols, 0).error().message(),
            "invalid argument: max_order must be >= 1");
}

TEST(IcOrder, AbsurdMaximumOrderSaturatesToTooShort) {
  const std::vector<double> x = ar1(30, 0.5, 1);
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  const std::size_t half = huge / 2 + 1;  // 2p + 2 wraps to 2 without saturation
  for (std::size_t p : {huge, half}) {
    for (ArMethod m : kAllMethods) {
      const Result<IcSelection> r = ic_order(x, Criterion::Bic, m, p);
      ASSERT_FALSE(r.ok());
      // yw and burg need p + 2 (saturating), ols 2p + 2.
      const std::uint64_t need = m == ArMethod::Ols ? kSizeMax : sat_add(p, 2);
      EXPECT_EQ(r.error(), CoreError::too_short(30, need)) << r.error().message();
    }
  }
  // 2 * 2147483647 + 2 is 2^32, which would wrap to 0 in 32-bit arithmetic, so the requirement
  // must be computed in a wider type.
  const Result<IcSelection> r = ic_order(x, Criterion::Bic, ArMethod::Ols, 2147483647);
  EXPECT_EQ(r.error(), CoreError::too_short(30, 4294967296ull));
}

TEST(IcOrder, OlsNeedsTwicePPlusTwo) {
  const std::vector<double> x = ar1(12, 0.5, 9);
  // Twelve values are exactly 2 * 5 + 2, the shortest series least squares accepts at order 5.
  const IcSelection sel = ic_order(x, Criterion::Aic, ArMethod::Ols, 5).value();
  EXPECT_EQ(sel.sigma2.size(), 6u);
  const std::vector<double> x7(x.begin(), x.begin() + 7);
  // Seven values are exactly 5 + 2, enough for the two recursive methods but not for least
  // squares.
  EXPECT_TRUE(ic_order(x7, Criterion::Aic, ArMethod::Yw, 5).ok());
  EXPECT_TRUE(ic_order(x7, Criterion::Aic, ArMethod::Burg, 5).ok());
  EXPECT_EQ(ic_order(x7, Criterion::Aic, ArMethod::Ols, 5).error(), CoreError::too_short(7, 12));
}

// x = (1, -1, ..., -1), p = 1: on t = 2..6, S = 5, h_1 = -5, G = 5, b = -1 and
// RSS_1 = 0, which takes the floor eps * S.
TEST(IcOrder, OlsFloorsAnExactFit) {
  const IcSelection sel = ic_order(alternating(6), Criterion::Aic, ArMethod::Ols, 1).value();
  ASSERT_EQ(sel.sigma2.size(), 2u);
  EXPECT_EQ(sel.sigma2[0], 1.0);
  // The floor is kEpsilon times S = 5, and the divisor is the common sample length n - p = 5.
  // Without a floor the variance would be 0 and its logarithm minus infinity.
  EXPECT_EQ(sel.sigma2[1], kEpsilon * 5.0 / 5.0);
  // The criterion multiplies by the full length 6, although the variance was averaged over only 5
  // values.
  EXPECT_EQ(sel.values[1], 6.0 * std::log(kEpsilon) + 2.0);
  EXPECT_EQ(sel.order, 1u);
}

// On x = (1, 2, 0, 3, 1) with p = 1: mean 7/5, y = (-2, 3, -7, 8, -2)/5;
// over t = 2..5, S = 126/25, h_1 = -99/25, G = 126/25 (sum of y_1..y_4 squared).
TEST(IcOrder, OlsUsesTheFullSeriesMeanAndTheCommonSample) {
  const std::vector<double> x = {1.0, 2.0, 0.0, 3.0, 1.0};
  // The mean is taken over all five values, but the sums run over the last four. The divisor is 4
  // for both orders, giving about 1.26 at order 0 and (5.04 - 3.96 * 3.96 / 5.04) / 4, about 0.48,
  // at order 1.
  const IcSelection sel = ic_order(x, Criterion::Aic, ArMethod::Ols, 1).value();
  const double s = 126.0 / 25.0;
  const double h = -99.0 / 25.0;
  const double g = 126.0 / 25.0;
  expect_rel(s / 4.0, sel.sigma2[0]);
  expect_rel((s - h * h / g) / 4.0, sel.sigma2[1]);
}

// The least-squares variances built step by step in the plain order: one
// product at a time in increasing t, one solve per order on the leading block.
std::vector<double> ols_reference(const std::vector<double>& x, std::size_t p) {
  const std::size_t n = x.size();
  const std::vector<double> y = centre(x);
  double s = 0.0;
  std::vector<double> h(p, 0.0);
  Matrix g(p);
  // The loop starts at t = p for each order, so all variances rest on the same n - p rows and can
  // be compared with each other.
  for (std::size_t t = p; t < n; ++t) {
    s += y[t] * y[t];
    for (std::size_t i = 1; i <= p; ++i) {
      h[i - 1] += y[t] * y[t - i];
      // Both triangles are filled, and the terms are added in increasing t. Floating-point sums
      // depend on their order, so changing it could break the exact comparison.
      for (std::size_t j = 1; j <= p; ++j) g(i - 1, j - 1) += y[t - i] * y[t - j];
    }
  }
  // One factorisation serves all orders, because the leading k by k block of the factor is itself
  // the factor of the leading block of g.
  const Matrix l = cholesky(g).value();
  const double m = static_cast<double>(n - p);
  std::vector<double> sigma2 = {s / m};
  for (std::size_t k = 1; k <= p; ++k) {
    const std::vector<double> b = cholesky_solve(l, k, h);
    double bh = 0.0;
    for (std::size_t i = 0; i < k; ++i) bh += b[i] * h[i];
    // The explained part b'h is taken off the total. Rounding can bring the difference to 0 or
    // below, so it is held at kEpsilon * s before the division.
    sigma2.push_back(std::fmax(s - bh, kEpsilon * s) / m);
  }
  return sigma2;
}

// Bit for bit, for every remainder of the common-sample length modulo 4.
TEST(IcOrder, OlsMatchesThePlainOrderOfOperations) {
  const std::vector<double> base = ar1(64, 0.8, 17);
  for (std::size_t p : {1u, 3u, 7u, 12u}) {
    // The common sample length n - p runs from p + 2 to p + 9, eight consecutive values, so each
    // remainder modulo 4 occurs twice.
    for (std::size_t n = 2 * p + 2; n <= 2 * p + 9; ++n) {
      const std::vector<double> x(base.begin(), base.begin() + n);
      const IcSelection sel = ic_order(x, Criterion::Aic, ArMethod::Ols, p).value();
      EXPECT_EQ(sel.sigma2, ols_reference(x, p)) << "n = " << n << ", p = " << p;
    }
  }
}

TEST(IcOrder, CatAtOrderZeroIgnoresTheData) {
  for (std::size_t n : {7u, 37u, 200u}) {
    const std::vector<double> x = ar1(n, 0.7, static_cast<unsigned>(n));
    for (ArMethod m : kAllMethods) {
      // Least squares at order 3 would need 8 values and the shortest series has 7, so it uses
      // order 2, which needs 6.
      const std::size_t p = m == ArMethod::Ols ? 2 : 3;
      const IcSelection sel = ic_order(x, Criterion::Cat, m, p).value();
      // No variance enters at order 0: for n = 7 the value is -8/7 under each method.
      EXPECT_EQ(sel.values[0], -(1.0 + 1.0 / static_cast<double>(n)));
    }
  }
  // Burg with p = 0: one variance, one value, order 0.
  const IcSelection one = ic_order(ar1(9, 0.1, 2), Criterion::Cat, ArMethod::Burg, 0).value();
  EXPECT_EQ(one.values, std::vector<double>{-(1.0 + 1.0 / 9.0)});
  EXPECT_EQ(one.sigma2.size(), 1u);
  EXPECT_EQ(one.order, 0u);
}

// With p = n - 2 the aicc denominator N - g - 1 reaches 0 and is floored at 1.
TEST(IcOrder, SmallSampleDenominatorsStayFinite) {
  const std::vector<double> x = ar1(10, 0.2, 21);
  for (ArMethod m : {ArMethod::Yw, ArMethod::Burg}) {
    for (Criterion c : {Criterion::Aicc, Criterion::Fpe}) {
      const IcSelection sel = ic_order(x, c, m, 8).value();
      for (double v : sel.values) EXPECT_TRUE(std::isfinite(v));
    }
    const IcSelection aic = ic_order(x, Criterion::Aic, m, 8).value();
    const IcSelection aicc = ic_order(x, Criterion::Aicc, m, 8).value();
    // At order 8, g = 9 and 10 - 9 - 1 = 0 is raised to 1, so the correction is 180.
    expect_close(aic.values[8] + 2.0 + 2.0 * 9.0 * 10.0 / 1.0, aicc.values[8]);
    // At order 7, g = 8 and the denominator is 1 by itself, giving 144. The floor must leave this
    // order unchanged.
    expect_close(aic.values[7] + 2.0 + 2.0 * 8.0 * 9.0 / 1.0, aicc.values[7]);
  }
}

TEST(FirstMinimum, TiesGoToTheSmallestAndNaNIsNeverTaken) {
  struct Case {
    std::vector<double> v;
    std::size_t k;
  };
  // The scan begins at index 0 and moves only to a strictly smaller value. Ties therefore keep the
  // earlier index, a NaN further on is passed over, and a NaN at the start is never displaced
  // because no comparison with it is true. Empty input gives 0.
  const Case cases[] = {
      {{}, 0},
      {{5.0}, 0},
      {{2.0, 2.0, 2.0, 2.0}, 0},
      {{4.0, 3.0, 1.0, 2.0, 3.0, 1.0, 6.0}, 2},
      {{kNaN, 1.0, 0.0}, 0},
      {{3.0, kNaN, 2.0, kNaN}, 2},
      {{3.0, kNaN, kNaN}, 0},
      {{1.0, -kInf, -kInf}, 1},
      {{kInf, kInf}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(first_minimum(c.v), c.k);
}

// x_n alone overflows its square: S = inf while the Gram matrix (lags only)
// stays finite, so every variance is inf. aic ties at +inf on all orders and
// cat turns inf/inf into NaN beyond order 0: both select order 0.
TEST(IcOrder, InfiniteAndNaNValuesSelectOrderZero) {
  std::vector<double> x(10, 0.0);
  // Centring leaves 1.8e154, whose square 3.24e308 exceeds the largest double. The other nine
  // values become -2e153 with squares of 4e306, so the Gram sum, which does not reach the last
  // value, stays finite.
  x[9] = 2e154;
  const IcSelection aic = ic_order(x, Criterion::Aic, ArMethod::Ols, 1).value();
  for (double v : aic.values) EXPECT_EQ(v, kInf);
  // No infinity is smaller than the one at order 0, so the tie stays there.
  EXPECT_EQ(aic.order, 0u);
  const IcSelection cat = ic_order(x, Criterion::Cat, ArMethod::Ols, 1).value();
  EXPECT_TRUE(std::isnan(cat.values[1]));
  // The value at order 0 is -(1 + 1/10) and needs no variance, so it is finite, and the NaN after
  // it cannot replace it.
  EXPECT_EQ(cat.order, 0u);
}

TEST(IcOrder, SelectsTheTrueOrderOfAClearAr2) {
  std::mt19937_64 rng(42);
  std::normal_distribution<double> e(0.0, 1.0);
  std::vector<double> x(2000);
  double x1 = 0.0, x2 = 0.0;
  for (double& v : x) {
    v = 0.5 * x1 - 0.4 * x2 + e(rng);
    // The older value is shifted before x1 is overwritten; the other way round both lags would
    // hold the newest value.
    x2 = x1;
    x1 = v;
  }
  // Only bic and hq are asked to find the exact order. The penalty of aic does not grow with n, so
  // it may pick a larger order even on a long series. With 2000 values the default maximum is 33,
  // which leaves ample room to overshoot.
  for (ArMethod m : kAllMethods) {
    EXPECT_EQ(ic_order(x, Criterion::Bic, m, std::nullopt).value().order, 2u);
    EXPECT_EQ(ic_order(x, Criterion::Hq, m, std::nullopt).value().order, 2u);
  }
}

}  // namespace
}  // namespace quindle
