#include "hannan_rissanen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace quindle {
namespace {

std::vector<double> arma11(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> x(n);
  double prev_x = 0.0, prev_e = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double e = g(rng);
    x[t] = 0.6 * prev_x + e + 0.4 * prev_e;
    prev_x = x[t];
    prev_e = e;
  }
  return x;
}

HannanRissanenParams params(std::optional<std::size_t> f, std::size_t p, std::size_t q,
                            bool erratum = false) {
  HannanRissanenParams hp;
  hp.long_ar = f;
  hp.max_p = p;
  hp.max_q = q;
  hp.erratum = erratum;
  return hp;
}

TEST(HannanRissanen, BothLengthRulesWithTheirExactNeeds) {
  struct Case {
    std::size_t f, p, q, need;
  };
  // 2(f + max(p, q)) + 2 against f + max(p, q) + 10(p + q + 1).
  for (const Case c : {Case{20, 0, 0, 42}, Case{9, 0, 0, 20}, Case{2, 1, 2, 44}, Case{1, 0, 0, 11},
                       Case{5, 3, 3, 78}}) {
    const Result<HannanRissanenFit> fails =
        hannan_rissanen(arma11(c.need - 1, 3), params(c.f, c.p, c.q));
    ASSERT_FALSE(fails.ok());
    EXPECT_EQ(fails.error(), CoreError::too_short(c.need - 1, c.need));
    const Result<HannanRissanenFit> fit = hannan_rissanen(arma11(c.need, 3), params(c.f, c.p, c.q));
    ASSERT_TRUE(fit.ok()) << fit.error().message();
    EXPECT_EQ(fit.value().long_ar, c.f);
    EXPECT_EQ(fit.value().phi.size(), fit.value().p);
    EXPECT_EQ(fit.value().theta.size(), fit.value().q);
  }
}

TEST(HannanRissanen, HugeOrdersSaturateInsteadOfWrapping) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  const std::vector<double> x = arma11(200, 4);
  // 2(f + 2^63) + 2 wraps to 2f + 2 without saturation.
  for (const std::size_t p : {huge, std::size_t{1} << 63}) {
    for (const bool ar_side : {true, false}) {
      const Result<HannanRissanenFit> fit =
          hannan_rissanen(x, params(2, ar_side ? p : 1, ar_side ? 1 : p));
      ASSERT_FALSE(fit.ok());
      EXPECT_EQ(fit.error(), CoreError::too_short(200, kSizeMax));
    }
  }
}

TEST(HannanRissanen, ChecksRunInTheirOrder) {
  std::vector<double> x = arma11(30, 5);
  x[7] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(hannan_rissanen(x, params(15, 0, 0)).error(), CoreError::too_short(30, 32));
  EXPECT_EQ(hannan_rissanen(x, params(2, 1, 1)).error(), CoreError::non_finite());
  // Without a given order, ic_order meets the NaN first and reports it.
  EXPECT_EQ(hannan_rissanen(x, params(std::nullopt, 1, 1)).error(), CoreError::non_finite());
  // A constant series centres to zeros: the long Yule-Walker fit is singular,
  // and that comes before the second length rule (need 2 + 1 + 30 = 33 > 30).
  EXPECT_EQ(hannan_rissanen(std::vector<double>(30, 4.2), params(2, 1, 1)).error(),
            CoreError::singular());
  EXPECT_EQ(hannan_rissanen(arma11(30, 5), params(2, 1, 1)).error(), CoreError::too_short(30, 33));
}

TEST(HannanRissanen, LongArOrderZeroIsRaisedToOne) {
  const std::vector<double> x = arma11(120, 6);
  const Result<HannanRissanenFit> zero = hannan_rissanen(x, params(0, 2, 2, true));
  const Result<HannanRissanenFit> one = hannan_rissanen(x, params(1, 2, 2, true));
  ASSERT_TRUE(zero.ok() && one.ok());
  EXPECT_EQ(zero.value().long_ar, 1u);
  EXPECT_EQ(zero.value().p, one.value().p);
  EXPECT_EQ(zero.value().q, one.value().q);
  EXPECT_EQ(zero.value().phi, one.value().phi);
  EXPECT_EQ(zero.value().theta, one.value().theta);
  EXPECT_EQ(zero.value().sigma2, one.value().sigma2);
}

TEST(HannanRissanen, NoCandidateButWhiteNoiseGivesTheMeanSquare) {
  const std::vector<double> x = arma11(60, 7);
  for (const std::size_t f : {1, 4, 9}) {
    const Result<HannanRissanenFit> fit = hannan_rissanen(x, params(f, 0, 0, true));
    ASSERT_TRUE(fit.ok());
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double ss = 0.0;
    for (std::size_t t = f; t < x.size(); ++t) ss += (x[t] - mean) * (x[t] - mean);
    EXPECT_EQ(fit.value().sigma2, ss / static_cast<double>(x.size() - f));
    EXPECT_EQ(fit.value().p + fit.value().q, 0u);
    EXPECT_TRUE(fit.value().phi.empty() && fit.value().theta.empty());
  }
}

TEST(HannanRissanen, TiesKeepTheSmallerArOrder) {
  // Integers with sum 0 and lag-1 cross-product sum exactly 0: the long AR(1)
  // coefficient is exactly 0, the estimated innovations are the series itself,
  // and the candidates (0, 1) and (1, 0) have the same design. (0, 1) comes
  // first in the grid and must be kept.
  const std::vector<double> x = {19, -18, -2, 0,  -1, 0, 1,  -3, 2,  1,  8,  4, 7, 7,
                                 1,  -4,  -7, -3, -3, 1, -3, 0,  0,  2,  3,  3, 6, 1,
                                 -1, 3,   -1, 1,  1,  2, -6, -7, -4, -7, -3, 0};
  const Result<HannanRissanenFit> tie = hannan_rissanen(x, params(1, 1, 1));
  const Result<HannanRissanenFit> ar = hannan_rissanen(x, params(1, 1, 0));
  ASSERT_TRUE(tie.ok() && ar.ok());
  ASSERT_EQ(ar.value().p, 1u);
  EXPECT_EQ(tie.value().p, 0u);
  EXPECT_EQ(tie.value().q, 1u);
  EXPECT_EQ(tie.value().theta, ar.value().phi);
  EXPECT_EQ(tie.value().sigma2, ar.value().sigma2);
}

TEST(HannanRissanen, SelectionAndEstimatesMatchLmOnTheDefinition) {
  // 60 rounded values of a simulated ARMA(1,1). The reference values were
  // computed in R by the definition (hr_reference in
  // tests/testthat/test-hannan_rissanen.R): the long AR(3) by a Toeplitz
  // solve, every candidate (p, q) <= (2, 2) by lm() on t = 6..60, criterion
  // (p + q) ln N / N + ln(RSS / N), N = 55. With the penalty 2 in place of
  // ln N the first pass would choose (1, 1) instead of (0, 1).
  const std::vector<double> x = {
      -14, -16, 2,   5,   17,  14,  20,  17,  6,  2,  19, 7,   -11, 9,  19,  -6, 3,  18, -1,  -15,
      1,   10,  16,  6,   0,   5,   8,   0,   0,  -2, 4,  -15, -23, -14, -4, -8, 3,  3,  6,   5,
      12,  17,  5,   -6,  -21, -11, 2,   4,   -15, -27, -23, -26, -25, 0, 10, -8, -26, -11, 5, 2};
  HannanRissanenParams params;
  params.max_p = 2;
  params.max_q = 2;
  const Result<HannanRissanenFit> first = hannan_rissanen(x, params);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().long_ar, 3u);
  EXPECT_EQ(first.value().p, 0u);
  ASSERT_EQ(first.value().q, 1u);
  EXPECT_NEAR(first.value().theta[0], 0.92122814259037011, 1e-12);
  EXPECT_NEAR(first.value().sigma2 / 89.312179242795906, 1.0, 1e-12);

  params.erratum = true;
  const Result<HannanRissanenFit> second = hannan_rissanen(x, params);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second.value().p, 2u);
  EXPECT_EQ(second.value().q, 0u);
  EXPECT_NEAR(second.value().phi[0], 0.7364179327348328, 1e-12);
  EXPECT_NEAR(second.value().phi[1], -0.27942210881281693, 1e-12);
  EXPECT_NEAR(second.value().sigma2 / 98.397751055551936, 1.0, 1e-12);
}

}  // namespace
}  // namespace quindle
