#include "robust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interrupt_cases.h"
#include "linalg.h"
#include "reference.h"

namespace quindle {
namespace {

using testing_support::ar1;
using testing_support::counted_raw;
using testing_support::factor;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// k-th smallest of all n(n-1)/2 distances |x_i - x_j|, i < j, h = n/2 + 1,
// k = h(h-1)/2: the definition, by enumeration.
double brute_raw(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> d;
  d.reserve(n * (n - 1) / 2);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) d.push_back(std::fabs(x[i] - x[j]));
  }
  const std::size_t h = n / 2 + 1;
  const std::size_t k = h * (h - 1) / 2;
  std::nth_element(d.begin(), d.begin() + (k - 1), d.end());
  return d[k - 1];
}

double brute_qn(const std::vector<double>& x) { return brute_raw(x) * factor(x.size()); }

double qn_value(const std::vector<double>& x) {
  const Result<double> r = qn(x);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? r.value() : kNaN;
}

// Test series of length n, by kind.
enum class Kind { Normal, Ties, Stretches, Sorted, Reversed, HeavyTail, Lattice };

std::vector<double> series(Kind kind, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> small(0, 3);
  std::vector<double> x(n);
  switch (kind) {
    case Kind::Normal:
    case Kind::Sorted:
    case Kind::Reversed:
      for (double& v : x) v = normal(rng);
      if (kind == Kind::Sorted) std::sort(x.begin(), x.end());
      if (kind == Kind::Reversed) std::sort(x.rbegin(), x.rend());
      break;
    case Kind::Ties:  // four distinct values: most distances are exact ties
      for (double& v : x) v = 0.5 * small(rng);
      break;
    case Kind::HeavyTail:  // log-normal with a large spread
      for (double& v : x) v = std::exp(3.0 * normal(rng));
      break;
    case Kind::Lattice:  // values near 97 evenly spaced levels
      for (std::size_t t = 0; t < n; ++t) x[t] = static_cast<double>(t % 97) + 1e-3 * normal(rng);
      break;
    case Kind::Stretches: {  // runs of equal values of random length
      std::uniform_int_distribution<std::size_t> run(1, 7);
      std::size_t t = 0;
      while (t < n) {
        const double v = normal(rng);
        for (std::size_t r = run(rng); r > 0 && t < n; --r) x[t++] = v;
      }
      break;
    }
  }
  return x;
}

const Kind kKinds[] = {Kind::Normal, Kind::Ties, Kind::Stretches, Kind::Sorted, Kind::Reversed};
const Kind kLongKinds[] = {Kind::Normal,   Kind::Ties,      Kind::Stretches,
                           Kind::Reversed, Kind::HeavyTail, Kind::Lattice};

// The selection and the final enumeration return exactly the brute-force order
// statistic; the scaling is the same product, so the comparison is bitwise.
TEST(Qn, EqualsBruteForceForEveryKindAndLength) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 2; n <= 60; ++n) lengths.push_back(n);
  for (std::size_t n : {61, 100, 255, 1000, 1001, 4999, 5000}) lengths.push_back(n);
  for (Kind kind : kKinds) {
    for (std::size_t n : lengths) {
      const std::vector<double> x = series(kind, n, 1000 * n + static_cast<int>(kind));
      EXPECT_EQ(qn_value(x), brute_qn(x)) << "kind " << static_cast<int>(kind) << ", n " << n;
    }
  }
}

// Long series reach the radix sort of the input and the bracketing passes of
// the weighted median, including a bracket that misses the median and is
// discarded (heavy tail, n = 50000) and brackets that cannot halve a range of
// ties (Ties).
TEST(Qn, EqualsCountedOrderStatisticForLongSeries) {
  for (Kind kind : kLongKinds) {
    for (std::size_t n : {2, 3, 50, 333, 2000}) {  // the reference against the definition
      const std::vector<double> x = series(kind, n, n + 5);
      EXPECT_EQ(counted_raw(x), brute_raw(x)) << "kind " << static_cast<int>(kind) << ", n " << n;
    }
    for (std::size_t n : {9000, 20001, 50000, 200000}) {
      const std::vector<double> x = series(kind, n, 77 * n + static_cast<int>(kind));
      EXPECT_EQ(qn_value(x), counted_raw(x) * factor(n))
          << "kind " << static_cast<int>(kind) << ", n " << n;
    }
  }
}

TEST(Qn, InvariantToPermutation) {
  std::mt19937_64 rng(7);
  for (Kind kind : {Kind::Normal, Kind::Ties, Kind::Stretches}) {
    for (std::size_t n : {5, 17, 64, 999}) {
      std::vector<double> x = series(kind, n, n);
      const double ref = qn_value(x);
      for (int rep = 0; rep < 3; ++rep) {
        std::shuffle(x.begin(), x.end(), rng);
        EXPECT_EQ(qn_value(x), ref) << "n " << n;
      }
    }
  }
}

TEST(Qn, FewerThanTwoValuesGiveZeroUnread) {
  EXPECT_EQ(qn_value({}), 0.0);
  EXPECT_EQ(qn_value({3.5}), 0.0);
  EXPECT_EQ(qn_value({kNaN}), 0.0);
  EXPECT_EQ(qn_value({-kInf}), 0.0);
}

TEST(Qn, NonFiniteValuesFail) {
  const std::vector<std::vector<double>> cases = {
      {kNaN, 1.0}, {1.0, kInf}, {1.0, 2.0, -kInf, 4.0}, {1.0, 2.0, 3.0, 4.0, 5.0, kNaN}};
  for (const auto& x : cases) {
    const Result<double> r = qn(x);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), CoreError::Kind::NonFinite);
    EXPECT_EQ(r.error().message(), "input contains NaN or infinite values");
  }
}

// Hand-computed order statistics for the smallest lengths.
TEST(Qn, SmallSamplesByHand) {
  EXPECT_EQ(qn_value({3.0, 1.0}), 2.0 * 0.88622687384);
  // n = 3, k = 1: the smallest of 4, 1, 5.
  EXPECT_EQ(qn_value({5.0, 1.0, 6.0}), 1.0 * 2.205048461);
  // n = 4, k = 3: distances 1 3 7 2 6 4, third smallest 3.
  EXPECT_EQ(qn_value({0.0, 1.0, 3.0, 7.0}), 3.0 * 1.1388848394);
}

// n = 12 is the last tabulated factor; 13 and 14 use the odd and even
// approximations. Expected factors: robustbase's 2.21914 / Qn.finite.c(n).
TEST(Qn, FactorSwitchesAtThirteen) {
  const struct {
    std::size_t n;
    double c;
  } cases[] = {{12, 1.6808432102},      {13, 2.0023399708170828}, {14, 1.743081677823902},
               {15, 2.025132323416682}, {60, 2.0899152780905115}, {5000, 2.2175096853896386}};
  for (const auto& c : cases) {
    std::vector<double> x(c.n);
    for (std::size_t t = 0; t < c.n; ++t) x[t] = static_cast<double>(t * t);
    const double raw = brute_raw(x);
    EXPECT_NEAR(qn_value(x) / raw, c.c, 1e-15 * c.c) << "n " << c.n;
  }
  // The tabulated values are the products 2.21914 * d_n.
  EXPECT_EQ(factor(12), 1.6808432102);
  EXPECT_EQ(factor(6), 1.3585575079999999);
}

// Zero distances count in the order statistic: n = 10 has k = 15, so six equal
// values (15 zero distances) give 0 and five (10) do not.
TEST(Qn, ZeroDistancesCount) {
  EXPECT_EQ(qn_value(std::vector<double>(40, 4.2)), 0.0);
  EXPECT_EQ(qn_value({1, 1, 1, 1, 1, 1, 2, 5, 9, 14}), 0.0);
  const std::vector<double> five = {1, 1, 1, 1, 1, 2, 5, 9, 14, 20};
  EXPECT_GT(qn_value(five), 0.0);
  EXPECT_EQ(qn_value(five), brute_qn(five));
  // Zero distances between -0 and +0 are +0, as |x_i - x_j| is: never -0.
  for (const std::vector<double>& zeros : std::vector<std::vector<double>>{
           {0.0, -0.0}, {-0.0, 0.0, -0.0}, {0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 1.0}}) {
    EXPECT_EQ(qn_value(zeros), 0.0);
    EXPECT_FALSE(std::signbit(qn_value(zeros))) << zeros.size() << " values";
  }
}

// ---------------------------------------------------------------------------
// Robust autocorrelations and autocovariances.

std::vector<double> lag_sums(const std::vector<double>& x, std::size_t h, double sign) {
  std::vector<double> u(x.size() - h);
  for (std::size_t t = 0; t + h < x.size(); ++t) u[t] = x[t] + sign * x[t + h];
  return u;
}

TEST(RobustAcf, MatchesBruteForceScalesAtEveryLag) {
  const std::vector<double> x = ar1(150, 0.6, 11);
  const std::size_t L = 12;
  const Result<std::vector<double>> rho = robust_acf(x, L);
  const Result<std::vector<double>> gam = robust_acov(x, L);
  ASSERT_TRUE(rho.ok());
  ASSERT_TRUE(gam.ok());
  ASSERT_EQ(rho.value().size(), L + 1);
  ASSERT_EQ(gam.value().size(), L + 1);
  EXPECT_EQ(rho.value()[0], 1.0);
  const double q0 = brute_qn(x);
  EXPECT_EQ(gam.value()[0], q0 * q0);
  for (std::size_t h = 1; h <= L; ++h) {
    const double qu = brute_qn(lag_sums(x, h, 1.0));
    const double qv = brute_qn(lag_sums(x, h, -1.0));
    const double a = qu * qu;
    const double b = qv * qv;
    EXPECT_EQ(rho.value()[h], (a - b) / (a + b)) << "lag " << h;
    EXPECT_EQ(gam.value()[h], (a - b) * 0.25) << "lag " << h;
  }
  // Positive dependence gives a positive first autocorrelation.
  EXPECT_GT(rho.value()[1], 0.3);
}

TEST(RobustAcf, LengthRuleIsMaxLagPlusTwo) {
  const std::size_t L = 5;
  const std::vector<double> ok = {0.3, -1.2, 2.5, 0.7, -0.4, 1.9, 3.1};  // L + 2, no ties
  const std::vector<double> shorter(ok.begin(), ok.end() - 1);
  using Fn = Result<std::vector<double>> (*)(const std::vector<double>&, std::size_t);
  const Fn fns[] = {[](const std::vector<double>& x, std::size_t h) { return robust_acf(x, h); },
                    [](const std::vector<double>& x, std::size_t h) { return robust_acov(x, h); }};
  for (Fn f : fns) {
    EXPECT_TRUE(f(ok, L).ok());
    const auto r = f(shorter, L);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::too_short(6, 7));
    EXPECT_EQ(r.error().message(), "series of length 6 is too short (need at least 7)");
    // The length is checked before the values; the need saturates.
    std::vector<double> bad = shorter;
    bad[2] = kNaN;
    EXPECT_EQ(f(bad, L).error(), CoreError::too_short(6, 7));
    EXPECT_EQ(f(ok, std::numeric_limits<std::size_t>::max()).error(),
              CoreError::too_short(7, kSizeMax));
  }
}

TEST(RobustAcf, NonFiniteValuesFailWhole) {
  for (double bad : {kNaN, kInf, -kInf}) {
    for (std::size_t pos : {0, 9, 19}) {
      std::vector<double> x = ar1(20, 0.3, pos);
      x[pos] = bad;
      EXPECT_EQ(robust_acf(x, 3).error().kind(), CoreError::Kind::NonFinite);
      EXPECT_EQ(robust_acov(x, 3).error().kind(), CoreError::Kind::NonFinite);
    }
  }
  // Finite values whose lag sums overflow: the inner Q_n failure is passed on.
  std::vector<double> x = ar1(20, 0.3, 5);
  x[4] = x[5] = 1e308;
  EXPECT_EQ(robust_acf(x, 2).error().kind(), CoreError::Kind::NonFinite);
  EXPECT_EQ(robust_acov(x, 2).error().kind(), CoreError::Kind::NonFinite);
}

// Vanishing scales are a valid covariance of 0, not a failure as for the
// correlation; equal lag differences (a straight line) leave Q_n(u)^2 / 4.
TEST(RobustAcov, ZeroScalesAndEqualDifferences) {
  const auto flat = robust_acov(std::vector<double>(30, 4.2), 3);
  ASSERT_TRUE(flat.ok());
  EXPECT_EQ(flat.value(), std::vector<double>(4, 0.0));

  std::vector<double> line(25);
  for (std::size_t t = 0; t < line.size(); ++t) line[t] = 0.5 * static_cast<double>(t) - 3.0;
  const auto up = robust_acov(line, 4);
  ASSERT_TRUE(up.ok());
  for (std::size_t h = 1; h <= 4; ++h) {
    const double qu = brute_qn(lag_sums(line, h, 1.0));
    EXPECT_GT(qu, 0.0);
    EXPECT_EQ(up.value()[h], qu * qu * 0.25) << "lag " << h;
  }
}

TEST(RobustAcf, SingularWhenBothScalesVanish) {
  const auto r = robust_acf(std::vector<double>(30, 4.2), 3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "sample covariance matrix is singular");
  // Squares that overflow would make the ratio NaN; also reported as singular.
  std::vector<double> big = ar1(30, 0.3, 2);
  for (double& v : big) v *= 1e200;
  EXPECT_EQ(robust_acf(big, 2).error().kind(), CoreError::Kind::Singular);
}

// Equal lag differences (a straight line) leave only the sums' scale: rho = 1.
// Equal lag sums (x_{t+h} = -x_t) leave only the differences' scale: rho = -1.
TEST(RobustAcf, ExactPlusMinusOne) {
  std::vector<double> line(25);
  for (std::size_t t = 0; t < line.size(); ++t) line[t] = 0.5 * static_cast<double>(t) - 3.0;
  const auto up = robust_acf(line, 6);
  ASSERT_TRUE(up.ok());
  for (std::size_t h = 1; h <= 6; ++h) EXPECT_EQ(up.value()[h], 1.0) << "lag " << h;

  const std::size_t h = 3;
  const double block[h] = {1.0, 2.5, -4.0};
  std::vector<double> flip(26);
  for (std::size_t t = 0; t < flip.size(); ++t) {
    flip[t] = ((t / h) % 2 == 0 ? 1.0 : -1.0) * block[t % h];
  }
  const auto down = robust_acf(flip, h);
  ASSERT_TRUE(down.ok());
  EXPECT_EQ(down.value()[h], -1.0);
}

// ---------------------------------------------------------------------------
// Shrinking to a positive definite Toeplitz matrix.

TEST(ShrinkToPositiveDefinite, LeavesPositiveDefiniteInputAlone) {
  const std::vector<double> s = {1.0, 0.1, -0.05};
  const auto r = shrink_to_positive_definite(s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), s);
  EXPECT_EQ(shrink_to_positive_definite({2.5}).value(), std::vector<double>{2.5});
}

// (1, 0.99, 0.2) is not positive definite. With g = 1 - lambda, d = 0.999,
// a = 0.99 g, b = 0.2 g, the Toeplitz determinant d^3 - 2 d a^2 + 2 a^2 b - d b^2
// first vanishes at g* = 0.76631695330761927 (the 2x2 minors stay positive), so
// the bisection returns f within 2^-40 below g*.
TEST(ShrinkToPositiveDefinite, ShrinksByOneCommonFactor) {
  const std::vector<double> s = {1.0, 0.99, 0.2};
  const auto r = shrink_to_positive_definite(s);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value()[0], 1.0);
  const double gstar = 0.76631695330761927;
  const double f = r.value()[1] / 0.99;
  EXPECT_LE(f, gstar + 1e-15);
  EXPECT_GE(f, gstar - std::ldexp(1.0, -40) - 1e-15);
  EXPECT_NEAR(r.value()[2], f * 0.2, 1e-16);
  EXPECT_NEAR(f, 0.76632, 5e-6);
}

TEST(ShrinkToPositiveDefinite, FailsWithoutPositiveLagZero) {
  for (const std::vector<double>& s :
       std::vector<std::vector<double>>{{}, {0.0, 0.1}, {-1.0, 0.2, 0.1}, {kNaN, 0.1}}) {
    const auto r = shrink_to_positive_definite(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), CoreError::Kind::Singular);
  }
}

TEST(RobustAcf, QnAndTheLagLoopAreInterruptible) {
  const std::vector<double> x = ar1(1 << 17, 0.4, 21);
  const std::vector<double> ties = series(Kind::Ties, 1 << 17, 3);
  const std::vector<double> short_x = ar1(1500, 0.4, 22);  // the comparison sort
  const auto one = [](const Result<double>& r) -> Result<std::vector<double>> {
    if (!r.ok()) return r.error();
    return std::vector<double>{r.value()};
  };
  using testing_support::InterruptCase;
  const InterruptCase cases[] = {
      {"qn", [&](const CallContext& ctx) { return one(qn(x, ctx)); }},
      {"qn with ties", [&](const CallContext& ctx) { return one(qn(ties, ctx)); }},
      {"robust_acf", [&](const CallContext& ctx) { return robust_acf(x, 2, ctx); }},
      {"robust_acf, many short lags",
       [&](const CallContext& ctx) { return robust_acf(short_x, 400, ctx); }},
      {"robust_acov", [&](const CallContext& ctx) { return robust_acov(x, 2, ctx); }},
  };
  for (const InterruptCase& c : cases) testing_support::expect_interruptible(c);
}

}  // namespace
}  // namespace quindle
