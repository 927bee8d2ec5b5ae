#include "svc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "acov.h"
#include "criteria.h"
#include "levinson.h"
#include "linalg.h"

#include "interrupt_cases.h"

namespace quindle {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Uniform on [-1, 1) from the raw output of mt19937_64 (a fixed stream).
std::vector<double> uniform_noise(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> e(n);
  for (double& v : e) v = static_cast<double>(rng() >> 11) * 0x1p-52 - 1.0;
  return e;
}

// AR(1) with coefficient 0.8 driven by uniform noise.
std::vector<double> ar1(std::size_t n, std::uint64_t seed) {
  const std::vector<double> e = uniform_noise(n, seed);
  std::vector<double> x(n);
  double prev = 0.0;
  for (std::size_t t = 0; t < n; ++t) x[t] = prev = 0.8 * prev + e[t];
  return x;
}

void expect_too_short(const CoreError& e, std::uint64_t n, std::uint64_t need) {
  EXPECT_EQ(e.kind(), CoreError::Kind::TooShort);
  EXPECT_EQ(e.n(), n);
  EXPECT_EQ(e.need(), need);
}

TEST(CanonicalCorrelationsTest, FailuresInOrder) {
  const std::vector<double> x = ar1(40, 1);
  const CoreError zero = CoreError::invalid_argument("window sizes f and p must be >= 1");
  EXPECT_EQ(zero.message(), "invalid argument: window sizes f and p must be >= 1");
  EXPECT_EQ(canonical_correlations(x, 0, 2).error(), zero);
  EXPECT_EQ(canonical_correlations({}, 2, 0).error(), zero);

  expect_too_short(canonical_correlations(ar1(11, 1), 3, 3).error(), 11, 12);
  expect_too_short(canonical_correlations(std::vector<double>(9, kNaN), 2, 3).error(), 9, 10);
  // 2(f + p) saturates: with f = p = 2^62 it would wrap to 0.
  const std::uint64_t half = std::uint64_t{1} << 62;
  expect_too_short(canonical_correlations(x, half, half).error(), 40, kSizeMax);
  expect_too_short(canonical_correlations(x, kSizeMax, 1).error(), 40, kSizeMax);

  std::vector<double> bad = x;
  bad[39] = kInf;  // the last value enters only the mean, and is still checked
  EXPECT_EQ(canonical_correlations(bad, 2, 2).error(), CoreError::non_finite());
  EXPECT_EQ(canonical_correlations(std::vector<double>(40, 4.2), 2, 2).error(),
            CoreError::singular());
}

TEST(AcovCanonicalCorrelationsTest, FailuresInOrder) {
  const std::vector<double> x = ar1(40, 1);
  const CoreError zero = CoreError::invalid_argument("window sizes f and p must be >= 1");
  EXPECT_EQ(acov_canonical_correlations(x, 0, 1).error(), zero);
  EXPECT_EQ(acov_canonical_correlations({}, 2, 0).error(), zero);
  // Lags 0 .. f + p - 1 need f + p + 1 values, checked before the values.
  expect_too_short(acov_canonical_correlations(ar1(5, 1), 3, 2).error(), 5, 6);
  EXPECT_TRUE(acov_canonical_correlations(ar1(6, 1), 3, 2).ok());
  expect_too_short(acov_canonical_correlations(std::vector<double>(5, kNaN), 3, 2).error(), 5, 6);
  expect_too_short(acov_canonical_correlations(x, kSizeMax, kSizeMax).error(), 40, kSizeMax);
  expect_too_short(acov_canonical_correlations(x, kSizeMax, 1).error(), 40, kSizeMax);
  std::vector<double> bad = x;
  bad[39] = kInf;
  EXPECT_EQ(acov_canonical_correlations(bad, 2, 2).error(), CoreError::non_finite());
  EXPECT_EQ(acov_canonical_correlations(std::vector<double>(40, 4.2), 2, 2).error(),
            CoreError::singular());
}

// With a one-dimensional future the Toeplitz form gives the multiple
// correlation of the population regression on p lags: sqrt(1 - v_p / v_0)
// with v_p the innovation variance of the Levinson-Durbin recursion.
TEST(AcovCanonicalCorrelationsTest, ScalarFutureIsTheLevinsonCorrelation) {
  const std::vector<double> x = ar1(300, 7);
  for (std::size_t p : {1, 2, 4}) {
    const ArFit ld = levinson_durbin(sample_acov(x, p).value()).value();
    const double expected = std::sqrt(1.0 - ld.sigma2[p] / ld.sigma2[0]);
    const CanonicalCorrelations ac = acov_canonical_correlations(x, 1, p).value();
    ASSERT_EQ(ac.correlations.size(), 1u);
    EXPECT_EQ(ac.f, 1u);
    EXPECT_EQ(ac.p, p);
    EXPECT_NEAR(ac.correlations[0], expected, 1e-12 * expected) << p;
  }
  // Several windows: min(f, p) values, descending, and close to the moment
  // form on a long series.
  const std::vector<double> y = ar1(4000, 3);
  for (auto [f, p] : {std::pair<std::size_t, std::size_t>{2, 5}, {5, 2}, {3, 3}}) {
    const std::vector<double> ac = acov_canonical_correlations(y, f, p).value().correlations;
    const std::vector<double> cc = canonical_correlations(y, f, p).value().correlations;
    ASSERT_EQ(ac.size(), std::min(f, p));
    for (std::size_t i = 1; i < ac.size(); ++i) EXPECT_GE(ac[i - 1], ac[i]);
    EXPECT_NEAR(ac[0], cc[0], 0.01);
  }
}

// With a one-dimensional future the canonical correlation is the multiple
// correlation of the regression of a_t on the past b_t: sqrt(1 - RSS / sum a_t^2)
// (no intercept: the series is already demeaned).
TEST(CanonicalCorrelationsTest, ScalarFutureIsTheMultipleCorrelation) {
  const std::vector<double> x = ar1(300, 7);
  const std::size_t n = x.size();
  const std::vector<double> r = centre(x);
  for (std::size_t p : {1, 2, 4}) {
    std::vector<double> design;
    std::vector<double> y;
    double syy = 0.0;
    for (std::size_t t = p; t + 1 < n; ++t) {
      for (std::size_t i = 0; i < p; ++i) design.push_back(r[t - 1 - i]);
      y.push_back(r[t]);
      syy += r[t] * r[t];
    }
    const LeastSquaresFit fit = least_squares(design, y.size(), p, y).value();
    const double rss = fit.sigma2 * static_cast<double>(y.size() - p);
    const double expected = std::sqrt(1.0 - rss / syy);
    const CanonicalCorrelations cc = canonical_correlations(x, 1, p).value();
    ASSERT_EQ(cc.correlations.size(), 1u);
    EXPECT_EQ(cc.f, 1u);
    EXPECT_EQ(cc.p, p);
    EXPECT_NEAR(cc.correlations[0], expected, 1e-12 * expected) << p;
  }
}

TEST(CanonicalCorrelationsTest, MinOfTheWindowsDescending) {
  const std::vector<double> x = ar1(200, 3);
  for (auto [f, p] : {std::pair<std::size_t, std::size_t>{2, 5}, {5, 2}, {4, 4}}) {
    const CanonicalCorrelations cc = canonical_correlations(x, f, p).value();
    ASSERT_EQ(cc.correlations.size(), std::min(f, p));
    for (std::size_t i = 1; i < cc.correlations.size(); ++i) {
      EXPECT_GE(cc.correlations[i - 1], cc.correlations[i]);
    }
    EXPECT_GT(cc.correlations.back(), 0.0);
    EXPECT_LE(cc.correlations.front(), 1.0);
  }
}

TEST(CanonicalCorrelationsTest, RoundingAboveOne) {
  EXPECT_EQ(snap_unit_correlation(1.00000000005), 1.0);
  EXPECT_EQ(snap_unit_correlation(std::nextafter(1.0, 2.0)), 1.0);
  EXPECT_EQ(snap_unit_correlation(1.0000001), 1.0000001);
  EXPECT_EQ(snap_unit_correlation(1.0000000001), 1.0000000001);  // the bound is open
  EXPECT_EQ(snap_unit_correlation(0.99999999999), 0.99999999999);
  EXPECT_TRUE(std::isnan(snap_unit_correlation(kNaN)));

  // x_t = (-1)^t is predicted exactly by its past: the correlation is 1, and
  // computed as (N / sqrt N) / sqrt N it lands above 1 for some N (and is
  // then reported as 1) and below 1 for others (left as it is).
  bool some_above = false;
  for (std::size_t len = 4; len <= 40; len += 2) {
    std::vector<double> x(len);
    for (std::size_t t = 0; t < len; ++t) x[t] = t % 2 == 0 ? 1.0 : -1.0;
    const double big_n = static_cast<double>(len - 2);
    some_above = some_above || big_n / std::sqrt(big_n) / std::sqrt(big_n) > 1.0;
    const double rho = canonical_correlations(x, 1, 1).value().correlations[0];
    EXPECT_LE(rho, 1.0) << len;
    EXPECT_NEAR(rho, 1.0, 1e-15) << len;
  }
  EXPECT_TRUE(some_above);
}

TEST(SvcOrderTest, GivenWindow) {
  const std::vector<double> x = ar1(200, 11);
  // window 0 behaves as 1; the factor is not used and the AR selection does
  // not run: four values suffice, where AIC's AR(3) fit would need five.
  const std::vector<double> four = {1.0, 3.0, 2.0, 5.0};
  const SvcResult one = svc_order(four, 0, kNaN, SvcPenalty::LogT).value();
  EXPECT_EQ(one.f, 1u);
  EXPECT_EQ(one.p, 1u);
  EXPECT_EQ(one.correlations.size(), 1u);
  EXPECT_EQ(one.values.size(), 2u);
  EXPECT_FALSE(ic_order(four, Criterion::Aic, ArMethod::Yw, std::nullopt).ok());
  expect_too_short(svc_order({1.0, 3.0, 2.0}, 0, 1.0, SvcPenalty::LogT).error(), 3, 4);
  expect_too_short(svc_order(ar1(11, 1), 3, 1.0, SvcPenalty::LogT).error(), 11, 12);

  const double ln_t = std::log(200.0);
  for (SvcPenalty pen : {SvcPenalty::LogT, SvcPenalty::FpLogT}) {
    const SvcResult r = svc_order(x, 4, 1.0, pen).value();
    const double c = pen == SvcPenalty::LogT ? ln_t : 16.0 * ln_t;
    ASSERT_EQ(r.values.size(), 5u);
    EXPECT_EQ(r.correlations, canonical_correlations(x, 4, 4).value().correlations);
    // SVC(w) has no correlation term.
    EXPECT_EQ(r.values[4], 8.0 * c / 200.0);
    std::size_t best = 0;
    for (std::size_t i = 0; i <= 4; ++i) {
      const double rho = i < 4 ? r.correlations[i] : 0.0;
      EXPECT_EQ(r.values[i], static_cast<double>(2 * i) * c / 200.0 + rho * rho);
      if (r.values[i] < r.values[best]) best = i;
    }
    EXPECT_EQ(r.order, best);
  }
  // The AR(1) has McMillan degree 1; the heavier penalty cannot pick more.
  EXPECT_EQ(svc_order(x, 4, 1.0, SvcPenalty::LogT).value().order, 1u);
  EXPECT_LE(svc_order(x, 4, 1.0, SvcPenalty::FpLogT).value().order, 1u);
}

TEST(SvcOrderTest, WindowFromTheAicOrder) {
  const std::vector<double> x = ar1(400, 5);
  const std::size_t p_aic = ic_order(x, Criterion::Aic, ArMethod::Yw, std::nullopt).value().order;
  ASSERT_GE(p_aic, 1u);
  EXPECT_EQ(svc_order(x, std::nullopt, 3.0, SvcPenalty::LogT).value().f,
            std::max<std::size_t>(3 * p_aic, 2));
  EXPECT_EQ(svc_order(x, std::nullopt, 2.7, SvcPenalty::LogT).value().f,
            std::max<std::size_t>(static_cast<std::size_t>(std::floor(2.7 * p_aic)), 2));
  // Negative and NaN products give 0, raised to 2.
  EXPECT_EQ(svc_order(x, std::nullopt, -4.0, SvcPenalty::LogT).value().f, 2u);
  EXPECT_EQ(svc_order(x, std::nullopt, kNaN, SvcPenalty::LogT).value().f, 2u);
  // Infinite or huge products saturate; 4w then saturates as well, and the
  // call fails as too short before anything is sized from w.
  for (double factor : {kInf, 1e300, 1e19}) {
    expect_too_short(svc_order(x, std::nullopt, factor, SvcPenalty::LogT).error(), 400, kSizeMax);
  }
  expect_too_short(svc_order(x, kSizeMax, 1.0, SvcPenalty::FpLogT).error(), 400, kSizeMax);
  expect_too_short(svc_order(x, std::size_t{1} << 62, 1.0, SvcPenalty::FpLogT).error(), 400,
                   kSizeMax);

  // White noise whose AIC order is 0: the window is 2 whatever the factor.
  const std::vector<double> e = uniform_noise(400, 2);
  ASSERT_EQ(ic_order(e, Criterion::Aic, ArMethod::Yw, std::nullopt).value().order, 0u);
  for (double factor : {0.0, 5.0, kInf, kNaN}) {
    EXPECT_EQ(svc_order(e, std::nullopt, factor, SvcPenalty::LogT).value().f, 2u) << factor;
  }
}

TEST(SvcOrderTest, FailuresPassThrough) {
  std::vector<double> x = ar1(100, 9);
  x[10] = kNaN;
  EXPECT_EQ(svc_order(x, std::nullopt, 1.0, SvcPenalty::LogT).error(), CoreError::non_finite());
  EXPECT_EQ(svc_order(x, 2, 1.0, SvcPenalty::LogT).error(), CoreError::non_finite());
  const std::vector<double> flat(100, 4.2);
  EXPECT_EQ(svc_order(flat, 2, 1.0, SvcPenalty::LogT).error(), CoreError::singular());
  EXPECT_EQ(svc_order(flat, std::nullopt, 1.0, SvcPenalty::LogT).error(),
            ic_order(flat, Criterion::Aic, ArMethod::Yw, std::nullopt).error());
}

// The moments are sums of squares of the series; the centred series is
// brought to a largest magnitude in [1, 2) by a power of two first, so the
// correlations and the order are those of the same series in any units.
// Without it, 1e155 x and 1e-170 x failed as singular and 1e-160 x moved the
// correlations by 5e-6.
TEST(SvcOrderTest, ScaleOfTheSeries) {
  const std::vector<double> x = ar1(300, 4);
  const SvcResult base = svc_order(x, std::nullopt, 2.0, SvcPenalty::LogT).value();
  const SvcResult base4 = svc_order(x, 4, 2.0, SvcPenalty::LogT).value();
  ASSERT_EQ(base.order, 1u);
  for (int j = -300; j <= 300; j += 15) {
    std::vector<double> y(x);
    for (double& v : y) v = std::ldexp(v, j);
    const SvcResult r = svc_order(y, std::nullopt, 2.0, SvcPenalty::LogT).value();
    EXPECT_EQ(r.f, base.f) << "2^" << j;
    EXPECT_EQ(r.correlations, base.correlations) << "2^" << j;
    EXPECT_EQ(r.values, base.values) << "2^" << j;
    EXPECT_EQ(r.order, base.order) << "2^" << j;
  }
  for (double factor : {1e40, 1e-100, 1e-160, 1e-170, 1e155, 1e200, 1e-250}) {
    std::vector<double> y(x);
    for (double& v : y) v *= factor;
    const Result<SvcResult> r = svc_order(y, 4, 2.0, SvcPenalty::LogT);
    ASSERT_TRUE(r.ok()) << factor << ": " << r.error().message();
    EXPECT_EQ(r.value().order, base4.order) << factor;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(r.value().correlations[i], base4.correlations[i], 1e-12) << factor;
    }
  }
}

TEST(SvcOrderTest, PenaltyNames) {
  EXPECT_EQ(parse_svc_penalty("logt"), SvcPenalty::LogT);
  EXPECT_EQ(parse_svc_penalty("fplogt"), SvcPenalty::FpLogT);
  EXPECT_EQ(parse_svc_penalty("LogT"), std::nullopt);
  EXPECT_EQ(parse_svc_penalty(""), std::nullopt);
}


TEST(SvcInterrupt, MomentsAndWhiteningAreInterruptible) {
  const std::vector<double> x = ar1(1 << 15, 5);
  const std::vector<double> long_x = ar1(1 << 18, 6);  // the autocovariances poll
  const auto flat = [](const Result<SvcResult>& r) -> Result<std::vector<double>> {
    if (!r.ok()) return r.error();
    std::vector<double> v = r.value().correlations;
    v.insert(v.end(), r.value().values.begin(), r.value().values.end());
    return v;
  };
  using testing_support::InterruptCase;
  const InterruptCase cases[] = {
      {"canonical_correlations",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         Result<CanonicalCorrelations> r = canonical_correlations(x, 8, 8, ctx);
         if (!r.ok()) return r.error();
         return r.value().correlations;
       }},
      {"acov_canonical_correlations",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         Result<CanonicalCorrelations> r = acov_canonical_correlations(long_x, 8, 8, ctx);
         if (!r.ok()) return r.error();
         return r.value().correlations;
       }},
      {"svc_order, given window",
       [&](const CallContext& ctx) { return flat(svc_order(x, 6, 2.0, SvcPenalty::LogT, ctx)); }},
      {"svc_order, window from AIC",
       [&](const CallContext& ctx) {
         return flat(svc_order(x, std::nullopt, 2.0, SvcPenalty::FpLogT, ctx));
       }},
  };
  for (const InterruptCase& c : cases) testing_support::expect_interruptible(c);
}

TEST(SvcBudget, WindowsAreRefusedBeforeAllocation) {
  // The reproduction svc_order(rnorm(2e6), window = 499999): 8 w^2 doubles.
  std::vector<double> x(2000000);
  for (std::size_t t = 0; t < x.size(); ++t) x[t] = std::sin(0.37 * static_cast<double>(t));
  testing_support::Budget gib(std::uint64_t{1} << 30);
  const Result<SvcResult> r = svc_order(x, 499999, 2.0, SvcPenalty::LogT, gib.ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "invalid argument: window = 499999 needs 14.6 TiB (15999936000064 bytes) of working "
            "memory, more than the 1.0 GiB this call may use");
  EXPECT_EQ(canonical_correlations(x, 0, 3, gib.ctx).error().kind(),
            CoreError::Kind::InvalidArgument);  // the zero window first
  EXPECT_EQ(svc_order(ar1(300, 2), 3, 2.0, SvcPenalty::LogT, gib.ctx).value().values,
            svc_order(ar1(300, 2), 3, 2.0, SvcPenalty::LogT).value().values);
}

}  // namespace
}  // namespace quindle
