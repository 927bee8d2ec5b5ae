/*
 * Checks the recursions that fit autoregressions by comparing them with closed forms, with the
 * equations they solve and with one another. Autocovariances are either written out by hand, where
 * exact equality holds, or taken by sample_acov from seeded simulated series, where a tolerance
 * applies. The failure tests fix which error wins when an input is bad in more than one way. The
 * last test flattens each fit to one vector and passes it to the shared cancellation check.
 */
#include "levinson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "acov.h"

#include "interrupt_cases.h"

namespace quindle {
namespace {

// The first two values stay 0 and the recursion starts at t = 2, so n of 2 or less gives zeros. A
// fixed seed repeats the same series on a given standard library.
std::vector<double> ar2_series(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z;
  std::vector<double> x(n, 0.0);
  for (std::size_t t = 2; t < n; ++t) x[t] = 0.6 * x[t - 1] - 0.3 * x[t - 2] + z(rng);
  return x;
}

TEST(LevinsonDurbin, OrderOneClosedForm) {
  const std::vector<double> g = {2.0, 0.5};
  const ArFit fit = levinson_durbin(g).value();
  // k_1 = 0.5 / 2 = 0.25 and v_1 = 2 * (1 - 0.0625) = 1.875. These values are exact in binary, so
  // equality is safe to demand.
  EXPECT_EQ(fit.pacf, std::vector<double>{0.25});
  EXPECT_EQ(fit.phi, std::vector<double>{0.25});
  EXPECT_EQ(fit.sigma2, (std::vector<double>{2.0, 2.0 * (1.0 - 0.25 * 0.25)}));
}

TEST(LevinsonDurbin, SolvesTheYuleWalkerEquations) {
  const std::vector<double> x = ar2_series(500, 11);
  const std::vector<double> g = sample_acov(x, 6).value();
  const ArFit fit = levinson_durbin(g).value();
  // sum_j phi_j gamma(|i - j|) = gamma(i), i = 1..p
  for (std::size_t i = 1; i <= 6; ++i) {
    double s = 0.0;
    // The lag |i - j| is taken by branch because the indices are unsigned and a negative
    // difference would wrap. phi is zero-based, so phi_j sits at j - 1.
    for (std::size_t j = 1; j <= 6; ++j) s += fit.phi[j - 1] * g[i > j ? i - j : j - i];
    // The tolerance scales with gamma_0, so it means the same whatever the variance of the series.
    EXPECT_NEAR(s, g[i], 1e-13 * g[0]);
  }
  // The reflection at the last order is by definition the last coefficient, hence equality to the
  // bit.
  EXPECT_EQ(fit.pacf.back(), fit.phi.back());
}

TEST(LevinsonDurbin, UnitReflectionIsFlooredNotFailed) {
  // gamma = (1, 1, 1): k_1 = 1 exactly, v_1 = 0 -> eps * gamma_0; the recursion goes on.
  const std::vector<double> g = {1.0, 1.0, 1.0};
  const ArFit fit = levinson_durbin(g).value();
  EXPECT_EQ(fit.pacf[0], 1.0);
  EXPECT_EQ(fit.sigma2[1], kEpsilon);
  EXPECT_EQ(fit.sigma2.size(), 3u);
  EXPECT_GT(fit.sigma2[2], 0.0);
}

// The floor is eps times the lag-0 variance, not eps times the variance of
// the previous order: gamma = (1, 0.5, 1, 0.5) has k_1 = 0.5, v_1 = 0.75 and
// k_2 = (1 - 0.5 * 0.5) / 0.75 = 1 exactly, so v_2 = eps * gamma_0 = eps (not
// 0.75 eps). The floored value carries on: k_3 = (0.5 - 0 * 1 - 1 * 0.5) / eps
// = 0 and v_3 = v_2, where an unfloored v_2 = 0 would make k_3 = 0 / 0.
TEST(LevinsonDurbin, FloorIsEpsilonTimesTheLagZeroVariance) {
  const ArFit two = levinson_durbin({1.0, 0.5, 1.0}).value();
  EXPECT_EQ(two.pacf, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(two.sigma2, (std::vector<double>{1.0, 0.75, kEpsilon}));
  // phi_1 is updated from order 1 as 0.5 - 1 * 0.5 = 0, and phi_2 is k_2 itself.
  EXPECT_EQ(two.phi, (std::vector<double>{0.0, 1.0}));
  // With gamma_0 = 4 the floor is 4 eps (v_1 = 3).
  EXPECT_EQ(levinson_durbin({4.0, 2.0, 4.0}).value().sigma2[2], 4.0 * kEpsilon);

  const ArFit three = levinson_durbin({1.0, 0.5, 1.0, 0.5}).value();
  EXPECT_EQ(three.pacf[2], 0.0);
  EXPECT_EQ(three.sigma2[3], kEpsilon);
}

TEST(LevinsonDurbin, Failures) {
  // The length in the message counts autocovariances here, not observations: lag 0 alone leaves
  // nothing to fit.
  EXPECT_EQ(levinson_durbin({3.0}).error().message(),
            "series of length 1 is too short (need at least 2)");
  EXPECT_EQ(levinson_durbin({}).error().message(),
            "series of length 0 is too short (need at least 2)");
  EXPECT_EQ(levinson_durbin({0.0, 0.0}).error().kind(), CoreError::Kind::Singular);
  // NaN compares false with everything, so a test for gamma_0 <= 0 alone would let it through.
  EXPECT_EQ(levinson_durbin({NAN, 0.5}).error().kind(), CoreError::Kind::Singular);
}

TEST(YuleWalker, CheckOrderTooShortNonFiniteSingular) {
  EXPECT_EQ(yule_walker({1, 2, 3, 4}, 3).error().message(),
            "series of length 4 is too short (need at least 5)");
  EXPECT_TRUE(yule_walker({1, 2, 3, 5, 4}, 3).ok());
  // Three values at order 3 are both too few and not finite; the length is reported first. Order p
  // needs p + 2 values.
  EXPECT_EQ(yule_walker({1, NAN, 3}, 3).error().kind(), CoreError::Kind::TooShort);
  EXPECT_EQ(yule_walker({1, NAN, 3, 4, 5}, 3).error().kind(), CoreError::Kind::NonFinite);
  EXPECT_EQ(yule_walker(std::vector<double>(40, 4.2), 3).error().kind(), CoreError::Kind::Singular);
  // Order 0 reaches the recursion with one autocovariance.
  EXPECT_EQ(yule_walker({1, 2, 3, 5, 4}, 0).error().message(),
            "series of length 1 is too short (need at least 2)");
}

TEST(Burg, OrderZeroAndAgreementWithYuleWalker) {
  const std::vector<double> x = ar2_series(300, 5);
  // Order 0 is a valid request here and yields just the variance, whereas yule_walker rejects it.
  const ArFit b0 = burg(x, 0).value();
  EXPECT_TRUE(b0.pacf.empty());
  EXPECT_TRUE(b0.phi.empty());
  ASSERT_EQ(b0.sigma2.size(), 1u);
  const ArFit yw = yule_walker(x, 4).value();
  const ArFit b = burg(x, 4).value();
  // Both methods must start from the same lag-0 variance to the bit, whatever the order asked for.
  EXPECT_EQ(b.sigma2[0], yw.sigma2[0]);
  EXPECT_EQ(b0.sigma2[0], yw.sigma2[0]);
  // On a long AR(2) series both estimate (0.6, -0.3) closely.
  const ArFit b2 = burg(x, 2).value();
  // With 300 values the standard error of phi_2 is about sqrt(0.91 / 300) = 0.055, so 0.15 allows
  // for sampling error, not rounding.
  EXPECT_NEAR(b2.phi[0], 0.6, 0.15);
  EXPECT_NEAR(b2.phi[1], -0.3, 0.15);
}

TEST(Burg, ReflectionsAreBoundedAndFailuresOrdered) {
  const std::vector<double> x = ar2_series(200, 9);
  const ArFit b = burg(x, 10).value();
  for (double k : b.pacf) EXPECT_LE(std::fabs(k), 1.0);
  // Each order multiplies the variance by 1 - k^2, which cannot exceed 1 while |k| <= 1.
  for (std::size_t m = 1; m <= 10; ++m) EXPECT_LE(b.sigma2[m], b.sigma2[m - 1]);
  EXPECT_EQ(burg({1, 2}, 1).error().message(), "series of length 2 is too short (need at least 3)");
  EXPECT_EQ(burg({1, 2, INFINITY}, 1).error().kind(), CoreError::Kind::NonFinite);
  EXPECT_EQ(burg(std::vector<double>(10, -1.5), 2).error().kind(), CoreError::Kind::Singular);
}


TEST(Levinson, EveryRecursionIsInterruptible) {
  std::mt19937_64 rng(4);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> x(1 << 16);
  double prev = 0.0;
  // The chained assignment stores the new value in the series and carries it to the next step.
  for (double& v : x) prev = v = 0.5 * prev + z(rng);
  // 2000 lags: the recursion alone does about 4e6 units of work.
  const std::vector<double> gamma = sample_acov(x, 2000).value();
  const auto flat = [](const Result<ArFit>& r) -> Result<std::vector<double>> {
    // The error is passed on unchanged, since the shared check looks at its kind.
    if (!r.ok()) return r.error();
    std::vector<double> v = r.value().pacf;
    v.insert(v.end(), r.value().sigma2.begin(), r.value().sigma2.end());
    v.insert(v.end(), r.value().phi.begin(), r.value().phi.end());
    return v;
  };
  using testing_support::InterruptCase;
  const InterruptCase cases[] = {
      {"levinson_durbin", [&](const CallContext& ctx) { return flat(levinson_durbin(gamma, ctx)); }},
      {"yule_walker", [&](const CallContext& ctx) { return flat(yule_walker(x, 20, ctx)); }},
      {"burg", [&](const CallContext& ctx) { return flat(burg(x, 20, ctx)); }},
  };
  for (const InterruptCase& c : cases) testing_support::expect_interruptible(c);
}

}  // namespace
}  // namespace quindle
