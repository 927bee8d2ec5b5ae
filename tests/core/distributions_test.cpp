#include "distributions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace quindle {
namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPiValue = std::acos(-1.0);

// Reference values below were computed once with R 4.2.2 and printed with
// sprintf("%.17g"); each row names the R expression that produced it.

struct LnGammaCase {
  double x;
  double expected;
};

TEST(LnGamma, AgreesWithR) {
  // Lanczos (g = 7, nine terms) is good to a few ulps relative wherever
  // ln Gamma is away from its zeros at 1 and 2.
  const LnGammaCase cases[] = {
      {1e-08, 18.420680738180209},  // lgamma(1e-08)
      {0.1, 2.252712651734206},     // lgamma(0.1)
      {0.25, 1.2880225246980774},   // lgamma(0.25)
      {-1.5, 0.86004701537648109},  // lgamma(-1.5)
      {0.5, 0.57236494292470008},   // lgamma(0.5)
      {1.5, -0.12078223763524518},  // lgamma(1.5)
      {3.7, 1.4280723266653881},    // lgamma(3.7)
      {10, 12.801827480081469},     // lgamma(10)
      {100.5, 361.43554046777757},  // lgamma(100.5)
      {1e+05, 1051287.7089736569},  // lgamma(1e+05)
  };
  for (const LnGammaCase& c : cases) {
    EXPECT_NEAR(ln_gamma(c.x), c.expected, 1e-14 * std::fabs(c.expected)) << "x = " << c.x;
  }
}

TEST(LnGamma, ZerosAndHalf) {
  EXPECT_NEAR(ln_gamma(1.0), 0.0, 2e-15);
  EXPECT_NEAR(ln_gamma(2.0), 0.0, 2e-15);
  EXPECT_NEAR(ln_gamma(0.5), 0.5 * std::log(kPiValue), 2e-15);
}

TEST(LnGamma, ReflectionTakesNoAbsoluteValue) {
  // Gamma is negative on (-1, 0) and (-3, -2): the logarithm of a negative
  // number is NaN. At 0 the pole gives +Inf.
  EXPECT_TRUE(std::isnan(ln_gamma(-0.5)));
  EXPECT_TRUE(std::isnan(ln_gamma(-2.5)));
  EXPECT_EQ(ln_gamma(0.0), std::numeric_limits<double>::infinity());
}

struct GammaCase {
  double a;
  double x;
  double expected;
};

// Relative error to expect from gamma_q(a, x) for a reference value q. The
// prefactor exp(a ln x - x - ln Gamma(a)) carries a rounding error of about
// eps times the size of the terms of its exponent, and below the switch point
// Q = 1 - P magnifies the relative error of P by P / Q. Four times that
// bound, and never less than 1e-14.
double gamma_q_tolerance(double a, double x, double q) {
  const double exponent_size = 1.0 + std::fabs(a * std::log(x)) + x + std::fabs(ln_gamma(a));
  const double amplification = x < a + 1.0 ? std::max(1.0, (1.0 - q) / q) : 1.0;
  return std::max(1e-14, 4.0 * kEps * exponent_size * amplification);
}

TEST(GammaQ, AgreesWithR) {
  // Small and large shapes, both sides of the switch point x = a + 1, and far
  // tails of the continued fraction.
  const GammaCase cases[] = {
      {0.5, 0.25, 0.47950012218695348},      // pgamma(0.25, 0.5, lower.tail = FALSE)
      {0.5, 3, 0.014305878435429647},        // pgamma(3, 0.5, lower.tail = FALSE)
      {0.01, 0.005, 0.046239139957802135},   // pgamma(0.005, 0.01, lower.tail = FALSE)
      {0.01, 1, 0.0022162346232279728},      // pgamma(1, 0.01, lower.tail = FALSE)
      {1e-3, 0.5, 0.00056006665647074995},   // pgamma(0.5, 1e-3, lower.tail = FALSE)
      {2.5, 3.4999, 0.22065518261523856},    // pgamma(3.4999, 2.5, lower.tail = FALSE)
      {2.5, 3.5, 0.2206403079367108},        // pgamma(3.5, 2.5, lower.tail = FALSE)
      {2.5, 3.5001, 0.22062543410814031},    // pgamma(3.5001, 2.5, lower.tail = FALSE)
      {10, 5, 0.96817194269379514},          // pgamma(5, 10, lower.tail = FALSE)
      {10, 25, 0.0002214766382487836},       // pgamma(25, 10, lower.tail = FALSE)
      {100, 90, 0.84177901081356976},        // pgamma(90, 100, lower.tail = FALSE)
      {100, 120, 0.027863739890520652},      // pgamma(120, 100, lower.tail = FALSE)
      {1000, 1000, 0.49579475581978449},     // pgamma(1000, 1000, lower.tail = FALSE)
      {1000, 1002, 0.47060749622906223},     // pgamma(1002, 1000, lower.tail = FALSE)
      {30, 200, 9.8184699371507962e-52},     // pgamma(200, 30, lower.tail = FALSE)
      {0.1, 50, 5.8919604934185519e-25},     // pgamma(50, 0.1, lower.tail = FALSE)
      {1e4, 1.2e4, 3.3272024923451783e-79},  // pgamma(1.2e4, 1e4, lower.tail = FALSE)
  };
  for (const GammaCase& c : cases) {
    const double tol = gamma_q_tolerance(c.a, c.x, c.expected);
    EXPECT_NEAR(gamma_q(c.a, c.x), c.expected, tol * c.expected)
        << "a = " << c.a << ", x = " << c.x;
  }
}

TEST(GammaQ, SeriesStopsAfter500Steps) {
  // At a = x = 1e4 the series needs about 900 terms; the value after 500 is
  // returned as it stands, within about 1e-6 of the limit.
  const double expected = 0.49867019166004478;  // pgamma(1e4, 1e4, lower.tail = FALSE)
  const double q = gamma_q(1e4, 1e4);
  EXPECT_NEAR(q, expected, 1e-5 * expected);
}

TEST(GammaQ, Domain) {
  for (double a : {1e-3, 1.0, 50.0}) EXPECT_EQ(gamma_q(a, 0.0), 1.0) << "a = " << a;
  for (double x : {0.0, 0.5, 3.0}) {
    EXPECT_TRUE(std::isnan(gamma_q(0.0, x))) << "x = " << x;
    EXPECT_TRUE(std::isnan(gamma_q(-1.0, x))) << "x = " << x;
  }
  for (double a : {0.5, 1.0, 10.0}) EXPECT_TRUE(std::isnan(gamma_q(a, -0.5))) << "a = " << a;
}

TEST(GammaQ, ExponentialAcrossSwitchPoint) {
  // Q(1, x) = exp(-x); x < 2 takes the series, x >= 2 the continued fraction.
  for (double x : {0.01, 1.0, 1.5, 1.999999, 2.0, 2.000001, 3.0, 10.0}) {
    EXPECT_NEAR(gamma_q(1.0, x), std::exp(-x), 1e-14 * std::exp(-x)) << "x = " << x;
  }
}

TEST(Chi2Sf, TailsAgreeWithR) {
  const GammaCase cases[] = {
      // {x, k, expected}
      {0.5, 1, 0.47950012218695348},      // pchisq(0.5, 1, lower.tail = FALSE)
      {10, 3, 0.018566135463043233},      // pchisq(10, 3, lower.tail = FALSE)
      {100, 5, 5.28514836094324e-20},     // pchisq(100, 5, lower.tail = FALSE)
      {250, 200, 0.0093791316688260976},  // pchisq(250, 200, lower.tail = FALSE)
      {7.5, 7.5, 0.43128944046089512},    // pchisq(7.5, 7.5, lower.tail = FALSE)
      {1e-04, 2, 0.99995000124997924},    // pchisq(1e-04, 2, lower.tail = FALSE)
      {40, 0.5, 5.8031474753692372e-11},  // pchisq(40, 0.5, lower.tail = FALSE)
  };
  for (const GammaCase& c : cases) {
    const double x = c.a;
    const double k = c.x;
    const double tol = gamma_q_tolerance(0.5 * k, 0.5 * x, c.expected);
    EXPECT_NEAR(chi2_sf(x, k), c.expected, tol * c.expected) << "x = " << x << ", k = " << k;
  }
  // qchisq(0.95, 1).
  EXPECT_NEAR(chi2_sf(3.841458820694124, 1.0), 0.05, 1e-12);
  // Outside the domain of Q(k / 2, x / 2).
  for (const auto& [x, k] : {std::pair{1.0, 0.0}, std::pair{1.0, -2.0}, std::pair{-0.5, 3.0}}) {
    EXPECT_TRUE(std::isnan(chi2_sf(x, k))) << "x = " << x << ", k = " << k;
  }
  EXPECT_EQ(chi2_sf(0.0, 4.0), 1.0);
}

TEST(ScaledChi2Sf, EqualWeightsGiveScaledChiSquare) {
  // k weights c: c times chi-square with k degrees of freedom, exactly.
  for (double c : {0.5, 2.0, 0.3}) {
    for (std::size_t k : {1u, 3u, 10u}) {
      for (double x : {0.5, 4.0}) {
        const double expected = chi2_sf(x / c, static_cast<double>(k));
        EXPECT_NEAR(scaled_chi2_sf(x, std::vector<double>(k, c)), expected, 1e-14 * expected)
            << "c = " << c << ", k = " << k << ", x = " << x;
      }
    }
  }
}

TEST(ScaledChi2Sf, UnequalWeightsMatchMoments) {
  // Weights 1 and 3: s = 10 / 4 = 2.5 and nu = 16 / 10 = 1.6.
  const std::vector<double> w = {1.0, 3.0};
  const double at_1 = 0.72844733220265989;    // pchisq(0.4, 1.6, lower.tail = FALSE)
  const double at_10 = 0.094289999109380671;  // pchisq(4, 1.6, lower.tail = FALSE)
  EXPECT_NEAR(scaled_chi2_sf(1.0, w), at_1, 1e-14 * at_1);
  EXPECT_NEAR(scaled_chi2_sf(10.0, w), at_10, 1e-14 * at_10);
  // Negative weights are not filtered out: {4, -1} has S1 = 3, S2 = 17.
  EXPECT_EQ(scaled_chi2_sf(2.0, {4.0, -1.0}), gamma_q(0.5 * 9.0 / 17.0, 0.5 * 2.0 * 3.0 / 17.0));
}

TEST(ScaledChi2Sf, DegenerateWeightsGiveStep) {
  const std::vector<std::vector<double>> degenerate = {{}, {0.0, 0.0}, {1.0, -2.0}};
  for (const std::vector<double>& w : degenerate) {
    EXPECT_EQ(scaled_chi2_sf(0.5, w), 0.0);
    EXPECT_EQ(scaled_chi2_sf(0.0, w), 1.0);
    EXPECT_EQ(scaled_chi2_sf(-1.0, w), 1.0);
  }
}

TEST(ImhofSf, OneWeightReachesPanelCap) {
  // The integrand decays like u^(-3/2): the 200000-panel cap ends the
  // integration, leaving an absolute error below 1e-5 (about 1e-7 here).
  for (double c : {0.25, 1.0, 4.0}) {
    for (double x : {0.5, 1.0, 3.841458820694124, 10.0}) {
      EXPECT_NEAR(imhof_sf(x, {c}), chi2_sf(x / c, 1.0), 1e-5) << "c = " << c << ", x = " << x;
    }
  }
}

TEST(ImhofSf, UnitWeightsMatchChiSquare) {
  for (std::size_t k : {4u, 5u, 9u, 16u}) {
    for (double x : {0.5, 3.841458820694124, 10.0, 30.0}) {
      EXPECT_NEAR(imhof_sf(x, std::vector<double>(k, 1.0)), chi2_sf(x, static_cast<double>(k)),
                  1e-10)
          << "k = " << k << ", x = " << x;
    }
  }
}

TEST(ImhofSf, TwoPairsMatchClosedForm) {
  // a (Z1^2 + Z2^2) + b (Z3^2 + Z4^2) is a sum of exponentials with means 2a
  // and 2b: P(Q > x) = (a exp(-x / 2a) - b exp(-x / 2b)) / (a - b).
  const double pairs[][2] = {{2.0, 0.5}, {1.0, 0.1}, {3.0, 2.5}};
  for (const auto& p : pairs) {
    const double a = p[0];
    const double b = p[1];
    for (double x : {1.0, 5.0, 20.0}) {
      const double expected = (a * std::exp(-x / (2 * a)) - b * std::exp(-x / (2 * b))) / (a - b);
      EXPECT_NEAR(imhof_sf(x, {a, b, a, b}), expected, 1e-10)
          << "a = " << a << ", b = " << b << ", x = " << x;
    }
  }
}

TEST(ImhofSf, DropsNonPositiveWeightsKeepingOrder) {
  const double nan = kNaN;
  EXPECT_EQ(imhof_sf(3.0, {2.0, 0.0, 0.5, -1.0, nan, 2.0, 0.5}),
            imhof_sf(3.0, {2.0, 0.5, 2.0, 0.5}));
  for (const std::vector<double>& w : {std::vector<double>{}, {0.0, 0.0}, {-1.0, nan, -0.5}}) {
    EXPECT_EQ(imhof_sf(0.5, w), 0.0);
    EXPECT_EQ(imhof_sf(0.0, w), 1.0);
    EXPECT_EQ(imhof_sf(-2.0, w), 1.0);
  }
}

TEST(ImhofSf, ClampedToUnitInterval) {
  // Unclamped, these come out as 1 + 3.8e-10 (x = -4 puts the step formula's
  // denominator at zero, so the step is 0.05) and as -4.8e-8 and -3.3e-9 far
  // in the tail, where the one- and two-weight integrations stop at the cap.
  EXPECT_EQ(imhof_sf(-4.0, {1.0, 1.0}), 1.0);
  EXPECT_EQ(imhof_sf(60.0, {1.0}), 0.0);
  EXPECT_EQ(imhof_sf(80.0, {1.0, 1.0}), 0.0);
  for (std::size_t k : {1u, 2u, 3u}) {
    for (double x : {0.0, 1e-8, 0.3, 2.0, 15.0, 45.0, 200.0}) {
      const double p = imhof_sf(x, std::vector<double>(k, 0.7));
      EXPECT_GE(p, 0.0) << "k = " << k << ", x = " << x;
      EXPECT_LE(p, 1.0) << "k = " << k << ", x = " << x;
    }
  }
}

TEST(ImhofSf, NegativePointsGiveOne) {
  // A sum of positive multiples of chi-square(1) variables exceeds any x < 0.
  // Below x = -S - 2 the step would be negative and the integral would run
  // backwards; those points return 1 directly.
  EXPECT_EQ(imhof_sf(-3.01, {1.0}), 1.0);
  EXPECT_EQ(imhof_sf(-10.0, {1.0}), 1.0);
  EXPECT_EQ(imhof_sf(-100.0, {1.0, 2.0, 3.0, 4.0}), 1.0);
  // Above it the integration runs as usual.
  EXPECT_NEAR(imhof_sf(-2.5, {1.0}), 1.0, 1e-5);
  EXPECT_NEAR(imhof_sf(-1.0, std::vector<double>(9, 1.0)), 1.0, 1e-10);
}

TEST(CriticalValue, RowsAreReturnedExactly) {
  for (const CriticalValueTable* t : {&KPSS_LEVEL_TABLE, &ADF_CONST_TABLE}) {
    for (const CriticalValueRow& row : *t) EXPECT_EQ(critical_value(*t, row.level), row.value);
  }
  EXPECT_EQ(kpss_critical_value(0.05), 0.4635);
  EXPECT_EQ(adf_critical_value(0.05), -2.8713);
}

TEST(CriticalValue, ClampedAtTableEnds) {
  EXPECT_EQ(kpss_critical_value(0.0001), 1.3136);
  EXPECT_EQ(kpss_critical_value(0.9), 0.1189);
  EXPECT_EQ(adf_critical_value(0.0001), -4.2971);
  EXPECT_EQ(adf_critical_value(0.9), -1.5691);
  EXPECT_EQ(adf_critical_value(-1.0), -4.2971);
  EXPECT_EQ(kpss_critical_value(std::numeric_limits<double>::infinity()), 0.1189);
}

TEST(CriticalValue, NaNLevelGivesLastRow) {
  EXPECT_EQ(kpss_critical_value(kNaN), 0.1189);
  EXPECT_EQ(adf_critical_value(kNaN), -1.5691);
}

TEST(CriticalValue, LogLinearBetweenRows) {
  struct Case {
    double (*fn)(double);
    double level;
    double expected;
  };
  const Case cases[] = {
      // 0.4635 + (0.3477 - 0.4635) * log(0.075 / 0.05) / log(0.1 / 0.05)
      {kpss_critical_value, 0.075, 0.39576134241649014},
      // -2.8713 + (-2.5726 - -2.8713) * log(0.075 / 0.05) / log(0.1 / 0.05)
      {adf_critical_value, 0.075, -2.6965717010345909},
      // -4.1176 + (-3.8743 - -4.1176) * log(0.002 / 0.001) / log(0.0025 / 0.001)
      {adf_critical_value, 0.002, -3.933550655000845},
      // 0.1842 + (0.1189 - 0.1842) * log(0.4 / 0.3) / log(0.5 / 0.3)
      {kpss_critical_value, 0.4, 0.14742494711090098},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.fn(c.level), c.expected, 1e-14 * std::fabs(c.expected)) << "level " << c.level;
  }
}

TEST(DefaultLevel, FallsLikeInverseLogN) {
  EXPECT_NEAR(default_level(50), 0.05, 2 * kEps * 0.05);
  EXPECT_NEAR(default_level(500), 0.0315, 1e-4);
  // ln n < 1 for n <= 2 (and n = 0): the level stays at 0.05 ln 50.
  for (std::size_t n : {0u, 1u, 2u}) EXPECT_EQ(default_level(n), 0.19560115027140731);
  EXPECT_LT(default_level(3), 0.19560115027140731);
}

}  // namespace
}  // namespace quindle
