#include "hankel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "acov.h"
#include "distributions.h"
#include "linalg.h"

#include "interrupt_cases.h"

namespace quindle {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Uniform on [-1, 1) from the raw 64-bit output of mt19937_64 (whose stream
// the standard fixes), so the fixtures are the same on every platform.
std::vector<double> uniform_noise(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> e(n);
  for (double& v : e) v = static_cast<double>(rng() >> 11) * 0x1p-52 - 1.0;
  return e;
}

// ARMA(2, 1) x_t = 1.2 x_{t-1} - 0.5 x_{t-2} + e_t + 0.4 e_{t-1}, 50 values of
// burn-in dropped. For n = 400 its gamma(0) is 1.89, inside [1, 4).
std::vector<double> arma21(std::size_t n) {
  const std::vector<double> e = uniform_noise(n + 50, 20240611);
  std::vector<double> x(n + 50, 0.0);
  for (std::size_t t = 2; t < e.size(); ++t) {
    x[t] = 1.2 * x[t - 1] - 0.5 * x[t - 2] + e[t] + 0.4 * e[t - 1];
  }
  return std::vector<double>(x.begin() + 50, x.end());
}

void expect_too_short(const CoreError& e, std::uint64_t n, std::uint64_t need) {
  EXPECT_EQ(e.kind(), CoreError::Kind::TooShort);
  EXPECT_EQ(e.n(), n);
  EXPECT_EQ(e.need(), need);
}

// ---------------------------------------------------------------------------
// Singular-value thresholding.

TEST(HankelSvtTest, DefaultSizes) {
  // n -> K: ceil(2 ln max(n, 3)) against floor(n / 4), at least 2.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 2}, {5, 2}, {8, 2}, {15, 3}, {100, 10}, {200, 11}, {10000, 19}};
  for (const auto& [n, k] : cases) EXPECT_EQ(hankel_svt_default_size(n), k) << "n = " << n;

  // n = 5: K = 2 needs lags 0..4, i.e. 6 values.
  Result<HankelSvtResult> r5 = hankel_svt_order(std::vector<double>(5, 1.0), std::nullopt, 1.0);
  ASSERT_FALSE(r5.ok());
  expect_too_short(r5.error(), 5, 6);
  for (std::size_t n : {8, 15, 100, 200}) {
    Result<HankelSvtResult> r = hankel_svt_order(arma21(n), std::nullopt, 1.0);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_EQ(r.value().k, hankel_svt_default_size(n));
    EXPECT_EQ(r.value().singular_values.size(), r.value().k);
  }
}

TEST(HankelSvtTest, RequestedSizeAtLeastTwo) {
  const std::vector<double> x = arma21(100);
  const HankelSvtResult two = hankel_svt_order(x, 2, 1.0).value();
  for (std::size_t k : {0, 1}) {
    const HankelSvtResult r = hankel_svt_order(x, k, 1.0).value();
    EXPECT_EQ(r.k, 2u);
    EXPECT_EQ(r.singular_values, two.singular_values);
    EXPECT_EQ(r.xi, two.xi);
  }
  // K = 20 needs lags 0..40: 42 values.
  expect_too_short(hankel_svt_order(arma21(41), 20, 1.0).error(), 41, 42);
  EXPECT_TRUE(hankel_svt_order(arma21(42), 20, 1.0).ok());
}

TEST(HankelSvtTest, HugeSizeSaturatesInsteadOfWrapping) {
  // 2K + 2 with K = 2^63 would wrap to 2; saturated it is the largest count.
  const std::vector<double> x = arma21(100);
  expect_too_short(hankel_svt_order(x, std::uint64_t{1} << 63, 1.0).error(), 100, kSizeMax);
  expect_too_short(hankel_svt_order(x, kSizeMax, 1.0).error(), 100, kSizeMax);
}

TEST(HankelSvtTest, ThresholdAndCount) {
  const std::vector<double> x = arma21(200);
  const std::vector<double> g = sample_acov(x, 22).value();
  double ss = 0.0;
  for (double v : g) ss += v * v;
  const double scale = std::sqrt(2.0 * ss) * std::sqrt(11.0 * std::log(200.0) / 200.0);

  const HankelSvtResult r = hankel_svt_order(x, std::nullopt, 0.5).value();
  EXPECT_NEAR(r.xi, 0.5 * scale, 1e-15 * scale);
  std::size_t above = 0;
  while (above < r.k && r.singular_values[above] > r.xi) ++above;
  EXPECT_EQ(r.order, above);
  EXPECT_GE(r.order, 1u);
  EXPECT_LT(r.order, r.k);

  // c = 0 counts every positive singular value; a negative c counts all; a
  // NaN c none.
  const HankelSvtResult zero = hankel_svt_order(x, std::nullopt, 0.0).value();
  std::size_t positive = 0;
  for (double s : zero.singular_values) positive += s > 0.0;
  EXPECT_EQ(zero.xi, 0.0);
  EXPECT_EQ(zero.order, positive);
  EXPECT_EQ(hankel_svt_order(x, std::nullopt, -1.0).value().order, r.k);
  const HankelSvtResult nan = hankel_svt_order(x, std::nullopt, kNaN).value();
  EXPECT_TRUE(std::isnan(nan.xi));
  EXPECT_EQ(nan.order, 0u);
}

TEST(HankelSvtTest, SingularValuesDescendAndMatchTheMatrix) {
  // The squared singular values sum to the squared Frobenius norm of
  // H[i][j] = gamma(i + j + 1): lags 1 .. 2K - 1 enter, lag 0 does not.
  const std::vector<double> x = arma21(300);
  const HankelSvtResult r = hankel_svt_order(x, 5, 1.0).value();
  const std::vector<double> g = sample_acov(x, 10).value();
  double fro = 0.0;
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 5; ++j) fro += g[i + j + 1] * g[i + j + 1];
  }
  double ss = 0.0;
  for (std::size_t i = 0; i < r.k; ++i) {
    if (i > 0) {
      EXPECT_GE(r.singular_values[i - 1], r.singular_values[i]);
    }
    ss += r.singular_values[i] * r.singular_values[i];
  }
  EXPECT_NEAR(ss, fro, 1e-13 * fro);
}

TEST(HankelSvtTest, ConstantSeriesAndFailures) {
  const HankelSvtResult c =
      hankel_svt_order(std::vector<double>(40, 4.2), std::nullopt, 1.0).value();
  EXPECT_EQ(c.order, 0u);
  EXPECT_EQ(c.xi, 0.0);
  for (double s : c.singular_values) EXPECT_EQ(s, 0.0);

  std::vector<double> x = arma21(100);
  x[50] = kNaN;
  EXPECT_EQ(hankel_svt_order(x, std::nullopt, 1.0).error(), CoreError::non_finite());
  // Length is checked before finiteness.
  expect_too_short(hankel_svt_order(std::vector<double>(5, kNaN), std::nullopt, 1.0).error(), 5, 6);
}

// The count is that of the same series in any units: the autocovariances are
// brought to gamma(0) in [1, 4) by a power of four, and the singular values
// and xi come back in the units of the series, exactly. Without the
// rescaling, 1e40 x gave order 0 (no Jacobi rotation: alpha beta overflowed)
// and 1e-100 x order 0 (every squared column norm underflowed to 0).
TEST(HankelSvtTest, ScaleOfTheSeries) {
  const std::vector<double> x = arma21(300);
  const HankelSvtResult base = hankel_svt_order(x, std::nullopt, 1.0).value();
  ASSERT_GE(base.order, 1u);
  for (int j = -300; j <= 300; j += 15) {
    std::vector<double> y(x);
    for (double& v : y) v = std::ldexp(v, j);
    const HankelSvtResult r = hankel_svt_order(y, std::nullopt, 1.0).value();
    EXPECT_EQ(r.order, base.order) << "2^" << j;
    ASSERT_EQ(r.singular_values.size(), base.singular_values.size());
    for (std::size_t i = 0; i < r.k; ++i) {
      EXPECT_EQ(r.singular_values[i], std::ldexp(base.singular_values[i], 2 * j)) << "2^" << j;
    }
    EXPECT_EQ(r.xi, std::ldexp(base.xi, 2 * j)) << "2^" << j;
  }
  for (double factor : {1e40, 1e-100, 0.01, 1e6}) {
    std::vector<double> y(x);
    for (double& v : y) v *= factor;
    const HankelSvtResult r = hankel_svt_order(y, std::nullopt, 1.0).value();
    const double f2 = factor * factor;
    EXPECT_EQ(r.order, base.order) << factor;
    EXPECT_NEAR(r.xi / f2, base.xi, 1e-13 * base.xi) << factor;
    // The leading values to 1e-12 relative; the trailing ones, near the
    // rounding level of the leading one, to 1e-12 of it.
    for (std::size_t i = 0; i < r.k; ++i) {
      EXPECT_NEAR(r.singular_values[i] / f2, base.singular_values[i],
                  1e-12 * base.singular_values[0])
          << factor << ", value " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Sequential rank test.

TEST(HankelRankTest, DefaultSizesAndTheLengthNeeded) {
  // n -> K: ceil(ln max(n, 3)) against floor(n / 4), at least 3.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 3}, {5, 3}, {15, 3}, {100, 5}, {200, 6}, {500, 7}, {10000, 10}};
  for (const auto& [n, k] : cases) EXPECT_EQ(hankel_rank_default_size(n), k) << "n = " << n;

  // m = 3 needs n >= 6m - 3 = 15, which also gives L = 5 = 2m - 1.
  expect_too_short(hankel_rank_order(arma21(14), std::nullopt, std::nullopt, false).error(), 14,
                   15);
  EXPECT_EQ(hankel_rank_order(arma21(15), std::nullopt, std::nullopt, false).value().k, 3u);
  EXPECT_EQ(hankel_rank_order(arma21(100), std::nullopt, std::nullopt, false).value().k, 5u);
  // Series of length 0 and 1 are refused by the same rule.
  expect_too_short(hankel_rank_order({}, std::nullopt, std::nullopt, false).error(), 0, 15);
  expect_too_short(hankel_rank_order({1.0}, 2, std::nullopt, false).error(), 1, 9);
  // k = 0, 1, 2 give m = 2 (n >= 9).
  for (std::size_t k : {0, 1, 2}) {
    EXPECT_EQ(hankel_rank_order(arma21(9), k, std::nullopt, false).value().k, 2u);
    expect_too_short(hankel_rank_order(arma21(8), k, std::nullopt, false).error(), 8, 9);
  }
  // 6m - 3 saturates rather than wrapping.
  expect_too_short(hankel_rank_order(arma21(50), kSizeMax / 4, std::nullopt, false).error(), 50,
                   kSizeMax);
}

TEST(HankelRankTest, FailureOrder) {
  std::vector<double> x = arma21(100);
  x[3] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(hankel_rank_order(x, std::nullopt, std::nullopt, false).error(),
            CoreError::non_finite());
  expect_too_short(hankel_rank_order(std::vector<double>(10, kNaN), 3, std::nullopt, false).error(),
                   10, 15);
  // A constant series has W = 0, so the ridge is 0 too.
  EXPECT_EQ(
      hankel_rank_order(std::vector<double>(60, 4.2), std::nullopt, std::nullopt, false).error(),
      CoreError::singular());
}

TEST(HankelRankTest, LevelsAndTheStoppingRule) {
  const std::vector<double> x = arma21(400);
  EXPECT_EQ(hankel_rank_order(x, 3, std::nullopt, false).value().alpha, default_level(400));
  EXPECT_NEAR(default_level(50), 0.05, 1e-16);
  EXPECT_NEAR(default_level(500), 0.19560115027140731 / std::log(500.0), 1e-17);
  EXPECT_NEAR(default_level(500), 0.0315, 5e-5);

  for (std::optional<double> alpha :
       {std::optional<double>(), std::optional<double>(0.5), std::optional<double>(1e-6)}) {
    const HankelRankResult r = hankel_rank_order(x, 4, alpha, false).value();
    ASSERT_EQ(r.pvalues.size(), r.order + 1);
    for (std::size_t i = 0; i < r.order; ++i) EXPECT_LT(r.pvalues[i], r.alpha);
    EXPECT_GE(r.pvalues[r.order], r.alpha);
  }
  // alpha <= 0 accepts rank 0; alpha > 1 rejects every rank.
  const HankelRankResult low = hankel_rank_order(x, 4, 0.0, false).value();
  EXPECT_EQ(low.order, 0u);
  EXPECT_EQ(low.pvalues.size(), 1u);
  const HankelRankResult high = hankel_rank_order(x, 4, 1.5, false).value();
  EXPECT_EQ(high.order, 4u);
  EXPECT_EQ(high.pvalues.size(), 4u);
}

// The weights of the first test do not depend on the singular vectors: with
// U and V orthogonal, vec(U'HV) is an orthogonal transform of vec(H), so they
// are the eigenvalues of E'WE, E the lag-to-entry map E[l][(i, j)] = [i + j = l].
// Computed here from that form, with W written out from Bartlett's formula.
TEST(HankelRankTest, FirstTestMatchesAnIndependentComputation) {
  const std::vector<double> x = arma21(400);
  const std::size_t n = x.size();
  const std::size_t m = 4;
  const std::size_t big_l = 4 * m - 2;  // floor(400 / 3) is larger
  const std::size_t q = 2 * m - 1;
  const std::vector<double> g = sample_acov(x, big_l).value();
  // Padded lag table: gp[j + off] = gamma(|j|), 0 beyond big_l.
  const std::ptrdiff_t off = 3 * static_cast<std::ptrdiff_t>(big_l);
  std::vector<double> gp(2 * off + 1, 0.0);
  for (std::ptrdiff_t j = -static_cast<std::ptrdiff_t>(big_l);
       j <= static_cast<std::ptrdiff_t>(big_l); ++j) {
    gp[j + off] = g[static_cast<std::size_t>(std::abs(j))];
  }
  Matrix w(q);
  for (std::size_t a = 0; a < q; ++a) {
    for (std::size_t b = 0; b < q; ++b) {
      const std::ptrdiff_t h = static_cast<std::ptrdiff_t>(a) + 1;
      const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(b) + 1;
      double s = 0.0;
      for (std::ptrdiff_t u = -static_cast<std::ptrdiff_t>(big_l);
           u <= static_cast<std::ptrdiff_t>(big_l); ++u) {
        s += gp[u + off] * gp[u + k - h + off] + gp[u + k + off] * gp[u - h + off];
      }
      w(a, b) = s;
    }
  }
  const Matrix lw = cholesky(w).value();
  // B = L_W' E.
  std::vector<double> b(q * m * m, 0.0);
  for (std::size_t lp = 0; lp < q; ++lp) {
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j)
        b[lp * m * m + i * m + j] = i + j >= lp ? lw(i + j, lp) : 0;
    }
  }
  std::vector<double> weights;
  double s1 = 0.0;
  double s2 = 0.0;
  Matrix bmat(q, m * m);
  std::copy(b.begin(), b.end(), bmat.data().begin());
  for (double sv : singular_values(bmat).value()) {
    if (sv * sv > 1e-12) {
      weights.push_back(sv * sv);
      s1 += sv * sv;
      s2 += sv * sv * sv * sv;
    }
  }
  EXPECT_EQ(weights.size(), q);
  double fro = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) fro += g[i + j + 1] * g[i + j + 1];
  }
  const double t0 = static_cast<double>(n) * fro;  // T_0 = n ||H||_F^2

  const HankelRankResult exact = hankel_rank_order(x, m, 1.0, false).value();
  const HankelRankResult approx = hankel_rank_order(x, m, 1.0, true).value();
  const double p_exact = imhof_sf(t0, weights);
  // Satterthwaite-Welch: T ~ s chi-square_nu with s = S2 / S1, nu = S1^2 / S2.
  const double p_approx = gamma_q(0.5 * s1 * s1 / s2, 0.5 * t0 * s1 / s2);
  EXPECT_GT(p_exact, 1e-6);  // a p-value that the comparison can resolve
  EXPECT_NEAR(exact.pvalues[0], p_exact, 1e-10);
  // The weights come from two different rotation sequences; the small ones
  // carry absolute errors near 1e-16 times the largest, which the upper tail
  // at p ~ 3e-4 magnifies to about 1e-11 relative.
  EXPECT_NEAR(approx.pvalues[0], p_approx, 1e-10 * p_approx);
  // The two tails are different numbers.
  EXPECT_GT(std::fabs(p_approx - p_exact), 1e-6);
}

// The approximate mode runs the same tests with the scaled chi-square tail:
// the same size, level and stopping rule, other p-values. The values are
// those of this build, recorded when the mode was written.
TEST(HankelRankTest, ApproximateMode) {
  const std::vector<double> x = arma21(400);
  struct Case {
    std::optional<std::size_t> k;
    std::size_t order;
    std::size_t m;
    std::vector<double> pvalues;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 1, 6, {0.0027752060733307478, 0.12592504142757244}},
      {3, 1, 3, {2.9391556647188945e-06, 0.073432570987214854}},
  };
  for (const Case& c : cases) {
    const HankelRankResult r = hankel_rank_order(x, c.k, std::nullopt, true).value();
    EXPECT_EQ(r.order, c.order);
    EXPECT_EQ(r.k, c.m);
    EXPECT_EQ(r.alpha, default_level(400));
    EXPECT_EQ(r.pvalues, c.pvalues);
  }
  // alpha <= 0 accepts rank 0 and alpha > 1 rejects all, as for Imhof's tail.
  EXPECT_EQ(hankel_rank_order(x, 4, 0.0, true).value().order, 0u);
  const HankelRankResult all = hankel_rank_order(x, 4, 1.5, true).value();
  EXPECT_EQ(all.order, 4u);
  EXPECT_EQ(all.pvalues.size(), 4u);
  // The failures do not depend on the mode.
  EXPECT_EQ(hankel_rank_order(std::vector<double>(60, 4.2), std::nullopt, std::nullopt, true)
                .error(),
            CoreError::singular());
}

// p-values computed independently in R for the same 400 values (printed from
// arma21 with 17 digits): gamma from acf(type = "covariance"), H and its
// singular subspaces from svd(), Bartlett's W by its sum, the weights as the
// eigenvalues of G' W G with G from the trailing singular vectors, and Imhof's
// integral by 20-point Gauss-Legendre panels of width 0.02 up to u = 3000 and
// geometrically growing panels to 1e7. Refining the R quadrature moved its
// values towards these by up to 1e-8; what is left, below 2e-9, is the R
// side's oscillating tail, so the tolerance is 5e-9.
TEST(HankelRankTest, PValuesAgreeWithAnIndependentComputationInR) {
  const std::vector<double> x = arma21(400);
  struct Case {
    std::optional<std::size_t> k;
    std::size_t order;
    std::size_t m;
    std::vector<double> pvalues;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 1, 6, {0.0042564612675149993, 0.11893796828432468}},
      {3, 1, 3, {1.0285883148108965e-05, 0.072838493633539447}},
  };
  for (const Case& c : cases) {
    const HankelRankResult r = hankel_rank_order(x, c.k, std::nullopt, false).value();
    EXPECT_EQ(r.order, c.order);
    EXPECT_EQ(r.k, c.m);
    EXPECT_EQ(r.alpha, 0.032646634013018067);
    ASSERT_EQ(r.pvalues.size(), c.pvalues.size());
    for (std::size_t i = 0; i < c.pvalues.size(); ++i) {
      EXPECT_NEAR(r.pvalues[i], c.pvalues[i], 5e-9) << "m = " << c.m << ", r = " << i;
    }
  }
}

// The autocovariances are rescaled by a power of four before the test, so a
// power-of-two change of units changes nothing, and any other change only by
// rounding.
TEST(HankelRankTest, ScaleOfTheSeries) {
  const std::vector<double> x = arma21(400);
  const HankelRankResult base = hankel_rank_order(x, std::nullopt, std::nullopt, false).value();
  ASSERT_EQ(base.order, 1u);
  for (int j = -30; j <= 30; ++j) {
    std::vector<double> y(x);
    for (double& v : y) v = std::ldexp(v, j);
    const HankelRankResult r = hankel_rank_order(y, std::nullopt, std::nullopt, false).value();
    EXPECT_EQ(r.order, base.order) << "2^" << j;
    EXPECT_EQ(r.pvalues, base.pvalues) << "2^" << j;
  }
  // Without the rescaling, 0.01 x gave order 0 (p = 0.4505) and 1e-6 x order 6
  // (six p-values of 0).
  for (double factor : {0.01, 100.0, 1e-6}) {
    std::vector<double> y(x);
    for (double& v : y) v *= factor;
    const HankelRankResult r = hankel_rank_order(y, std::nullopt, std::nullopt, false).value();
    EXPECT_EQ(r.order, base.order) << factor;
    ASSERT_EQ(r.pvalues.size(), base.pvalues.size()) << factor;
    for (std::size_t i = 0; i < r.pvalues.size(); ++i) {
      EXPECT_NEAR(r.pvalues[i], base.pvalues[i], 1e-6) << factor;
    }
  }
}


TEST(HankelInterrupt, BothEstimatorsAndImhofAreInterruptible) {
  const std::vector<double> x = arma21(1 << 17);
  const std::vector<double> y = arma21(3000);
  using testing_support::InterruptCase;
  const InterruptCase cases[] = {
      {"svt",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         Result<HankelSvtResult> r = hankel_svt_order(x, std::nullopt, 1.0, ctx);
         if (!r.ok()) return r.error();
         std::vector<double> v = r.value().singular_values;
         v.push_back(r.value().xi);
         return v;
       }},
      {"svt, Jacobi on a large K",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         Result<HankelSvtResult> r = hankel_svt_order(y, 150, 1.0, ctx);
         if (!r.ok()) return r.error();
         return r.value().singular_values;
       }},
      {"rank test",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         Result<HankelRankResult> r = hankel_rank_order(y, 8, 1e-300, false, ctx);
         if (!r.ok()) return r.error();
         return r.value().pvalues;
       }},
      {"imhof_sf",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         const double p = imhof_sf(2.0, {1.0}, ctx);  // runs to the panel cap
         if (ctx.interrupted(0)) return CoreError::interrupted();
         return std::vector<double>{p};
       }},
  };
  for (const InterruptCase& c : cases) testing_support::expect_interruptible(c);
}

TEST(HankelBudget, MatricesSizedFromKAreRefusedBeforeAllocation) {
  // The reproduction svt_order(rnorm(1e6), k = 499999): 2 K^2 doubles = 4 TB.
  std::vector<double> x(1000000);
  for (std::size_t t = 0; t < x.size(); ++t) x[t] = std::sin(0.37 * static_cast<double>(t));
  testing_support::Budget gib(std::uint64_t{1} << 30);
  const Result<HankelSvtResult> svt = hankel_svt_order(x, 499999, 1.0, gib.ctx);
  ASSERT_FALSE(svt.ok());
  EXPECT_EQ(svt.error().message(),
            "invalid argument: k = 499999 needs 3.6 TiB (3999984000016 bytes) of working memory, "
            "more than the 1.0 GiB this call may use");
  // 4 q m^2 + 13 m^2 doubles for m = 1000, q = 1999.
  const Result<HankelRankResult> rank = hankel_rank_order(arma21(6000), 1000, std::nullopt, false, gib.ctx);
  ASSERT_FALSE(rank.ok());
  EXPECT_EQ(rank.error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_NE(rank.error().message().find("k = 1000 needs 59.7 GiB (64072000000 bytes)"),
            std::string::npos)
      << rank.error().message();
  // A length failure comes first.
  EXPECT_EQ(hankel_svt_order(arma21(50), 499999, 1.0, gib.ctx).error().kind(),
            CoreError::Kind::TooShort);
  // Within the budget nothing changes.
  EXPECT_EQ(hankel_svt_order(arma21(400), 5, 1.0, gib.ctx).value().singular_values,
            hankel_svt_order(arma21(400), 5, 1.0).value().singular_values);
}

}  // namespace
}  // namespace quindle
