#include "core.h"

#include <gtest/gtest.h>

namespace quindle {
namespace {

TEST(CoreError, Messages) {
  EXPECT_EQ(CoreError::too_short(3, 7).message(),
            "series of length 3 is too short (need at least 7)");
  EXPECT_EQ(CoreError::non_finite().message(), "input contains NaN or infinite values");
  EXPECT_EQ(CoreError::singular().message(), "sample covariance matrix is singular");
  EXPECT_EQ(CoreError::invalid_argument("band must be finite").message(),
            "invalid argument: band must be finite");
}

TEST(Result, HoldsValueOrError) {
  Result<int> a = 3;
  Result<int> b = CoreError::singular();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), 3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().kind(), CoreError::Kind::Singular);
  EXPECT_THROW(b.value(), InvariantViolation);
  EXPECT_THROW(a.error(), InvariantViolation);
}

TEST(Sizes, SaturateInsteadOfWrapping) {
  EXPECT_EQ(sat_add(kSizeMax - 1, 5), kSizeMax);
  EXPECT_EQ(sat_mul(kSizeMax / 2, 3), kSizeMax);
  EXPECT_EQ(sat_mul(0, kSizeMax), 0u);
  EXPECT_EQ(sat_add(2, 3), 5u);
}

TEST(Centre, ConstantSeriesCentresToExactZeros) {
  // The left-to-right mean of forty copies of 4.2 is not 4.2.
  std::vector<double> x(40, 4.2);
  ASSERT_NE(mean(x), 4.2);
  for (double r : centre(x)) EXPECT_EQ(r, 0.0);
  std::vector<double> y = {1.0, 2.0, 4.0};
  std::vector<double> r = centre(y);
  const double m = (1.0 + 2.0 + 4.0) / 3.0;
  EXPECT_EQ(r[0], 1.0 - m);
  EXPECT_EQ(r[2], 4.0 - m);
}

}  // namespace
}  // namespace quindle
