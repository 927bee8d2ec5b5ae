/*
 * Checks the sample autocovariances and autocorrelations, the Bartlett standard errors, the filter
 * autocovariances and the radix-2 transform behind the longer lag ranges. sample_acov sums
 * directly up to a maximum lag of 64 and goes through the FFT from 65 on, so the tests place their
 * lag bounds on either side of that switch. References are values from R, hand arithmetic, long
 * double sums and a textbook transform. Exact comparisons are deliberate where bit identity is the
 * contract; elsewhere the tolerance scales with the data. The closing tests pass a call context to
 * check interruption and the memory budget.
 */
#include "acov.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "interrupt_cases.h"
#include "reference.h"

namespace quindle {
namespace {

using testing_support::textbook_fft;

// x_t = sin(0.7 t) + ((37 t) mod 11) / 10, t = 1..200: the same doubles in R.
std::vector<double> fixture() {
  // The remainder is taken in integers and is therefore exact. For t = 1 it is 37 mod 11 = 4, so
  // the first value is sin(0.7) + 0.4.
  std::vector<double> x;
  for (int t = 1; t <= 200; ++t) x.push_back(std::sin(t * 0.7) + ((t * 37) % 11) / 10.0);
  return x;
}

void expect_rel(double actual, double expected, double tol) {
  // The bound shrinks with the expected value, so an expected 0 would demand an exact match.
  EXPECT_LE(std::fabs(actual - expected), tol * std::fabs(expected))
      << "actual " << actual << " expected " << expected;
}

TEST(SampleAcov, MatchesRAcfOnBothPaths) {
  // acf(x, type = "covariance", lag.max = 100, plot = FALSE)$acf at lags
  // 0, 1, 10, 50, 64, 65, 100 (R computes direct sums, divisor n).
  const std::vector<std::size_t> lags = {0, 1, 10, 50, 64, 65, 100};
  const std::vector<double> expected = {
      0.60218913552785724, 0.34234311970159126,    0.32756863459677299, -0.33439853727024216,
      0.22856481451231919, -0.0011613790749149325, 0.14046017277114456};
  const std::vector<double> x = fixture();
  for (std::size_t max_lag : {64u, 100u}) {  // direct path, then the FFT path
    auto g = sample_acov(x, max_lag);
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(g.value().size(), max_lag + 1);
    for (std::size_t i = 0; i < lags.size(); ++i) {
      // The first pass returns only lags 0 to 64, so the reference lags 65 and 100 are skipped
      // there and checked on the second pass.
      if (lags[i] <= max_lag) expect_rel(g.value()[lags[i]], expected[i], 1e-12);
    }
  }
}

TEST(SampleAcov, DirectAndFftPathsAgree) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> z;
  std::vector<double> x(1000);
  // The shift by 3 makes centring matter: a path that left the mean in would be off by about 9 at
  // each lag.
  for (double& v : x) v = z(rng) + 3.0;
  const std::vector<double> d = sample_acov(x, 64).value();
  const std::vector<double> f = sample_acov(x, 65).value();
  // The tolerance is tied to lag 0, because the higher lags of white noise lie near 0 and a
  // relative bound on them would be too strict.
  for (std::size_t k = 0; k <= 64; ++k) EXPECT_NEAR(f[k], d[k], 1e-13 * d[0]);
}

TEST(SampleAcov, LengthThenFinitenessThenZerosForConstants) {
  const std::vector<double> five = {1, 2, 3, 4, 5};
  // A maximum lag of 4 needs 4 + 2 = 6 values, so five fail and the six below pass.
  auto e = sample_acov(five, 4);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "series of length 5 is too short (need at least 6)");
  EXPECT_TRUE(sample_acov(std::vector<double>{1, 2, 3, 4, 5, 6}, 4).ok());

  const std::vector<double> short_nan = {1, NAN};
  // Two values are too few for lag 1, which needs three, so the length error must come before the
  // NaN is noticed.
  EXPECT_EQ(sample_acov(short_nan, 1).error().kind(), CoreError::Kind::TooShort);
  const std::vector<double> inf = {1, 2, INFINITY, 4};
  // Four values are enough for lag 1, so this time the infinity decides.
  EXPECT_EQ(sample_acov(inf, 1).error().kind(), CoreError::Kind::NonFinite);
  EXPECT_EQ(sample_acov(std::vector<double>{}, 0).error().message(),
            "series of length 0 is too short (need at least 2)");
  // A huge lag bound saturates instead of wrapping and allocates nothing.
  EXPECT_EQ(sample_acov(five, static_cast<std::size_t>(-1)).error().kind(),
            CoreError::Kind::TooShort);

  // 4.2 has no exact binary form and a rounded mean could leave tiny residues. Both paths must
  // still give exact zeros, here for 3 lags directly and 70 by FFT.
  const std::vector<double> constant(200, 4.2);
  for (std::size_t max_lag : {3u, 70u}) {
    for (double g : sample_acov(constant, max_lag).value()) EXPECT_EQ(g, 0.0);
  }
  // Autocorrelations divide by lag 0, which is exactly 0 here, so the call reports an error in
  // place of NaN values.
  EXPECT_EQ(sample_acf(constant, 3).error().kind(), CoreError::Kind::Singular);
}

TEST(SampleAcov, LagZeroIsTheMeanSquare) {
  const std::vector<double> x = {1.0, 4.0};
  auto g = sample_acov(x, 0);
  ASSERT_TRUE(g.ok());
  // The mean is 2.5 and both deviations have size 1.5, giving 4.5 / 2 = 2.25. The divisor is n,
  // not n - 1, and each step is exact in binary, so equality is fair.
  EXPECT_EQ(g.value()[0], (1.5 * 1.5 + 1.5 * 1.5) / 2.0);
}

TEST(SampleAcf, DividesEveryLag) {
  const std::vector<double> x = fixture();
  const auto g = sample_acov(x, 5).value();
  const auto r = sample_acf(x, 5).value();
  EXPECT_EQ(r[0], 1.0);
  // Equality holds only if each lag is divided by lag 0; multiplying by a rounded reciprocal could
  // differ in the last bit.
  for (std::size_t k = 0; k <= 5; ++k) EXPECT_EQ(r[k], g[k] / g[0]);
}

TEST(BartlettSe, Examples) {
  EXPECT_TRUE(bartlett_se({}, 10).empty());
  // The error at lag h uses the squares of lags 1 to h - 1 only. Lag 0 gets 0, and lag 1 has an
  // empty sum, leaving sqrt(1 / 100) = 0.1 whatever its own correlation is.
  const auto se = bartlett_se({1.0, 0.5}, 100);
  EXPECT_EQ(se[0], 0.0);
  EXPECT_EQ(se[1], 0.1);
  const auto se3 = bartlett_se({1.0, 0.5, 0.25, 0.1}, 50);
  EXPECT_EQ(se3[2], std::sqrt((2.0 * 0.25 + 1.0) / 50.0));
  // The 0.1 at lag 3 itself does not enter; the sum stops at lag 2, giving sqrt(1.625 / 50).
  EXPECT_EQ(se3[3], std::sqrt((2.0 * (0.25 + 0.0625) + 1.0) / 50.0));
}

TEST(FilterAcov, ClosedForms) {
  EXPECT_EQ(filter_acov({}), std::vector<double>{1.0});
  // The filter is 1 followed by the negated coefficients, here (1, -0.5), so lag 0 is 1 + 0.25 and
  // lag 1 is -0.5. No coefficients leave the lone 1.
  EXPECT_EQ(filter_acov({0.5}), (std::vector<double>{1.25, -0.5}));
  // a = (1, -0.5, 0.3): c0 = 1 + 0.25 + 0.09, c1 = -0.5 + (0.5)(-0.3), c2 = 0.3.
  const auto c = filter_acov({0.5, -0.3});
  EXPECT_DOUBLE_EQ(c[0], 1.34);
  EXPECT_DOUBLE_EQ(c[1], -0.65);
  EXPECT_EQ(c[2], 0.3);
}

TEST(FftRadix2, MatchesNaiveDftAndInverts) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  const std::size_t n = 64;
  std::vector<double> re(n), im(n);
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = u(rng);
    im[i] = u(rng);
  }
  std::vector<double> fre = re, fim = im;
  fft_radix2(fre, fim, false);
  for (std::size_t k = 0; k < n; ++k) {
    long double sr = 0, si = 0;
    for (std::size_t t = 0; t < n; ++t) {
      // The forward transform has the negative exponent. The reference sums in long double so that
      // its own rounding stays small against the 1e-13 tolerance.
      const long double a = -2.0L * 3.14159265358979323846264338327950288L * k * t / n;
      sr += re[t] * std::cos(a) - im[t] * std::sin(a);
      si += re[t] * std::sin(a) + im[t] * std::cos(a);
    }
    EXPECT_NEAR(fre[k], static_cast<double>(sr), 1e-13);
    EXPECT_NEAR(fim[k], static_cast<double>(si), 1e-13);
  }
  // The inverse is not scaled, so a round trip returns n times the input and the checks divide by
  // n.
  fft_radix2(fre, fim, true);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(fre[i] / n, re[i], 1e-15);
    EXPECT_NEAR(fim[i] / n, im[i], 1e-15);
  }
  std::vector<double> one = {2.5}, zero = {0.0};
  // A transform of length 1 has no stages and must leave its value alone.
  fft_radix2(one, zero, false);
  EXPECT_EQ(one[0], 2.5);
}

// Long transforms run their small stages block by block, their large stages
// in pairs (plus a single one when their number is odd) and a tiled bit
// reversal; none of that may change a bit. 2^11 is the first tiled length,
// 2^15 .. 2^17 give one, two and three large stages.
TEST(FftRadix2, LongTransformsEqualTheTextbookLoopBitForBit) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-1, 1);
  for (unsigned bits : {2u, 10u, 11u, 14u, 15u, 16u, 17u}) {
    const std::size_t n = std::size_t{1} << bits;
    std::vector<double> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) {
      re[i] = u(rng);
      im[i] = u(rng);
    }
    for (bool inverse : {false, true}) {
      // The transform works in place, so each direction starts from fresh copies of the same
      // random input for both implementations.
      std::vector<double> fre = re, fim = im, tre = re, tim = im;
      // An empty optional means the transform ran to its end; a value would be the error that
      // stopped it.
      EXPECT_FALSE(fft_radix2(fre, fim, inverse).has_value());
      textbook_fft(tre, tim, inverse);
      EXPECT_EQ(fre, tre) << "2^" << bits << (inverse ? " inverse" : " forward");
      EXPECT_EQ(fim, tim) << "2^" << bits << (inverse ? " inverse" : " forward");
    }
  }
}

// The FFT path against direct sums of the definition, on a series long enough
// for paired large stages (n + 100 lags pads to 2^17).
TEST(SampleAcov, FftPathOnALongSeriesMatchesTheDirectSums) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> x(70000);
  double prev = 0.0;
  // Each value feeds the next through prev, giving a correlated series whose first lags are well
  // away from 0.
  for (double& v : x) prev = v = 0.6 * prev + z(rng);
  const std::vector<double> r = centre(x);
  const std::vector<double> g = sample_acov(x, 100).value();
  for (std::size_t k : {0u, 1u, 2u, 33u, 64u, 65u, 99u, 100u}) {
    long double s = 0;
    // Products are summed in long double over the centred series, since a plain double sum of
    // 70000 terms would add rounding of its own to the reference.
    for (std::size_t t = 0; t + k < x.size(); ++t) s += static_cast<long double>(r[t]) * r[t + k];
    const double expected = static_cast<double>(s / x.size());
    EXPECT_NEAR(g[k], expected, 1e-12 * g[0]) << "lag " << k;
  }
}

TEST(SampleAcov, InterruptibleOnBothPathsAndBitIdenticalOtherwise) {
  std::mt19937_64 rng(9);
  std::normal_distribution<double> z(0.0, 1.0);
  // Long enough that even three lags make more than one poll interval of work.
  std::vector<double> x(1 << 19);
  for (double& v : x) v = z(rng);
  using testing_support::InterruptCase;
  const InterruptCase cases[] = {
      {"direct, 64 lags", [&](const CallContext& ctx) { return sample_acov(x, 64, ctx); }},
      {"direct, 3 lags", [&](const CallContext& ctx) { return sample_acov(x, 3, ctx); }},
      {"fft, 65 lags", [&](const CallContext& ctx) { return sample_acf(x, 65, ctx); }},
      {"fft alone",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         // The series length 2^19 is a power of two, as the radix-2 transform needs, so no padding
         // is required. The imaginary part is appended to the real one so that a single vector
         // carries the whole result.
         std::vector<double> re(x), im(x.size(), 0.0);
         if (std::optional<CoreError> stop = fft_radix2(re, im, false, ctx)) return *stop;
         re.insert(re.end(), im.begin(), im.end());
         return re;
       }},
  };
  for (const InterruptCase& c : cases) testing_support::expect_interruptible(c);
}

TEST(SampleAcov, FftBuffersAreCheckedAgainstTheBudget) {
  std::vector<double> x(100000);
  for (std::size_t t = 0; t < x.size(); ++t) x[t] = std::sin(0.1 * static_cast<double>(t));
  // 100000 + 100 values pad to 2^17: two buffers of 1 MiB.
  testing_support::Budget small(2 * 1048576 - 1);
  // The budget is one byte below the 2097152 needed. Rounded for display, both figures read 2.0
  // MiB, and only the byte count in brackets is exact.
  const Result<std::vector<double>> r = sample_acov(x, 100, small.ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "invalid argument: length(x) = 100000 needs 2.0 MiB (2097152 bytes) of working memory, "
            "more than the 2.0 MiB this call may use");
  // A request equal to the budget is accepted, so the limit is inclusive.
  testing_support::Budget enough(2 * 1048576);
  EXPECT_TRUE(sample_acov(x, 100, enough.ctx).ok());
  // The direct path allocates nothing sized from the lags.
  EXPECT_TRUE(sample_acov(x, 64, small.ctx).ok());
}

}  // namespace
}  // namespace quindle
