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

}  // namespace
}  // namespace quindle
