#include "eacf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace quindle {
namespace {

std::vector<double> noise(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = g(rng);
  return x;
}

TEST(ExtendedAcf, LengthRuleIsTwiceTheOrdersPlusFour) {
  struct Case {
    std::size_t p, q;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 3}, Case{2, 5}}) {
    const std::size_t need = 2 * (c.p + c.q) + 4;
    const Result<EacfResult> short_fit = extended_acf(noise(need - 1, 1), c.p, c.q, 1.96);
    ASSERT_FALSE(short_fit.ok());
    EXPECT_EQ(short_fit.error(), CoreError::too_short(need - 1, need));
    const Result<EacfResult> fit = extended_acf(noise(need, 1), c.p, c.q, 1.96);
    ASSERT_TRUE(fit.ok()) << fit.error().message();
    EXPECT_EQ(fit.value().table.rows(), c.p + 1);
    EXPECT_EQ(fit.value().table.cols(), c.q + 1);
    EXPECT_EQ(fit.value().significant.size(), c.p + 1);
    EXPECT_EQ(fit.value().significant[c.p].size(), c.q + 1);
  }
}

TEST(ExtendedAcf, HugeOrdersSaturateInsteadOfWrapping) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  const std::vector<double> x = noise(50, 2);
  // 2 (P + Q) + 4 would wrap to a small number without saturation.
  for (const std::size_t p : {huge, huge / 2, huge / 4 + 1}) {
    const Result<EacfResult> fit = extended_acf(x, p, p, 1.96);
    ASSERT_FALSE(fit.ok());
    EXPECT_EQ(fit.error(), CoreError::too_short(50, kSizeMax));
  }
}

TEST(ExtendedAcf, LengthIsCheckedBeforeFinitenessBeforeSingularity) {
  std::vector<double> x(9, 5.0);
  x[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(extended_acf(x, 2, 1, 1.96).error(), CoreError::too_short(9, 10));
  EXPECT_EQ(extended_acf(x, 1, 1, 1.96).error(), CoreError::non_finite());
  x[3] = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(extended_acf(x, 1, 1, 1.96).error(), CoreError::non_finite());
  // Constant series: 5 has an exact mean; forty copies of 4.2 do not.
  EXPECT_EQ(extended_acf(std::vector<double>(9, 5.0), 1, 1, 1.96).error(), CoreError::singular());
  EXPECT_EQ(extended_acf(std::vector<double>(40, 4.2), 2, 2, 1.96).error(), CoreError::singular());
}

TEST(ExtendedAcf, VanishingLeadingCoefficientIsSingular) {
  // Every lag-1 product vanishes, so the AR(1) coefficient is exactly 0 and
  // the first step of the recursion would divide by it; the AR(2) fit itself
  // is regular.
  const std::vector<double> x = {1, 0, -1, 0, 1, 0, -1, 0};
  EXPECT_EQ(extended_acf(x, 1, 0, 1.96).error(), CoreError::singular());
  // With P = Q = 0 the recursion has no step and the table is r_1 = 0.
  const Result<EacfResult> fit = extended_acf(x, 0, 0, 1.96);
  ASSERT_TRUE(fit.ok());
  EXPECT_EQ(fit.value().table(0, 0), 0.0);
}

// Two integer series of 40 (rounded simulated ARMA(1,1) values) whose tables
// were computed in R by the definition: iteration-0 AR(k) fits by lm() on
// z_{t-1..t-k}, the Tsay-Tiao recursion on those coefficients, and the lag
// c+1 autocorrelation of z filtered by the (c+1)-th iterated AR(p) fit
// (eacf_reference in tests/testthat/test-eacf.R). Rows p = 0..3, columns
// c = 0..3.
struct EacfFixture {
  std::vector<double> x;
  std::vector<double> table;
};

const EacfFixture kCapFixture = {
    {17, 3,  -22, -7,  0,   0,   9,  16, 16, 19, 20, 13, -13, -6, -2, -3, -17, -17, -6, 12,
     9,  8,  5,   -12, -14, -12, -8, 7,  14, 8,  1,  7,  11,  0,  -9, -3, 7,   5,   11, 12},
    {0.57141505110940993, 0.064174204198105586, -0.11568001812131909, -0.237092986320487,
     0.5453194334932997, 0.1860683737581923, -0.14844552448122034, -0.053958343840985516,
     0.093237608000794725, -0.2648929802583716, -0.049047736126128678, 0.12009763904620933,
     0.14799688855064133, -0.2304779692711405, -0.054060329742601061, 0.28069094065185901}};

const EacfFixture kSeFixture = {
    {11, 14, 7, 9,  4,  -4, 10, 14,  2,   13,  0,  -3, 9,  -2, 1, 1, 21, 2,  -1, 15,
     8,  9,  8, 14, -8, 19, -6, -16, -19, -11, 14, 7,  -9, -11, -8, 2, 11, 21, 16, 26},
    {0.3171816743870749, 0.11086317930177381, -0.027553383798440856, -0.090950175121455201,
     -0.068522551765786172, 0.10249920644453794, -0.075707430854625835, -0.08859336310498471,
     0.33576079198551223, 0.088629592514708339, 0.05157949401020772, -0.061585314735230337,
     -0.48325520467670841, 0.3600080140348299, 0.045408457902141354, -0.02703824884256964}};

TEST(ExtendedAcf, TableMatchesTheDefinitionComputedInR) {
  for (const EacfFixture* f : {&kCapFixture, &kSeFixture}) {
    const Result<EacfResult> r = extended_acf(f->x, 3, 3, 2.0);
    ASSERT_TRUE(r.ok());
    for (std::size_t p = 0; p < 4; ++p) {
      for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(r.value().table(p, c), f->table[p * 4 + c], 1e-12) << p << "," << c;
      }
    }
  }
}

TEST(ExtendedAcf, StrongMarksAreCappedAtTwoTenths) {
  // Cells of magnitude 0.237 (row 0), 0.265 (row 2) and 0.230 (row 3) lie
  // above 0.2 and, but for one, below 0.25, where 3 * band * se exceeds
  // both: with the cap at 0.2 every
  // triangle holds a strong mark and nothing is selected; a cap of 0.25 would
  // select (0, 1).
  const Result<EacfResult> r = extended_acf(kCapFixture.x, 3, 3, 2.0);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().found);
}

TEST(ExtendedAcf, StandardErrorUsesNMinusPMinusCMinusOne) {
  // r = 0.3172 at (0, 0) lies between 2 / sqrt(39) = 0.3203 and
  // 2 / sqrt(40) = 0.3162: not significant with n - p - c - 1 = 39, and the
  // vertex is (1, 0); with n - p - c it would be marked and (0, 1) chosen.
  const Result<EacfResult> r = extended_acf(kSeFixture.x, 3, 3, 2.0);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().significant[0][0]);
  EXPECT_TRUE(r.value().significant[2][0]);
  ASSERT_TRUE(r.value().found);
  EXPECT_EQ(r.value().p, 1u);
  EXPECT_EQ(r.value().q, 0u);
}

}  // namespace
}  // namespace quindle
