/*
 * Checks the shared base of the estimators: error values and their texts, the call context that
 * polls for interruption and limits memory, series validation, the value-or-error result,
 * saturating size arithmetic and centring. The cases concentrate on boundaries, such as a request
 * equal to the limit or one unit above it. Checks on a context share its running work count and
 * its interrupted state, so their order within a test matters.
 */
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

TEST(CoreError, InterruptedAndMemoryMessages) {
  EXPECT_EQ(CoreError::interrupted().kind(), CoreError::Kind::Interrupted);
  // 1999992000008 bytes divided by 2^40 is about 1.82, hence 1.8 TiB; the limit 25 * 2^30 prints
  // as 25.0 GiB.
  EXPECT_EQ(CoreError::too_much_memory("k", 499999, 1999992000008ull, 25ull << 30).message(),
            "invalid argument: k = 499999 needs 1.8 TiB (1999992000008 bytes) of working memory, "
            "more than the 25.0 GiB this call may use");
  // A saturated size is no longer a true byte count, so the text says more than 16 EiB and gives
  // no exact figure.
  EXPECT_EQ(CoreError::too_much_memory("k", 7, kSizeMax, 1000).message(),
            "invalid argument: k = 7 needs more than 16 EiB of working memory, more than the "
            "1000 bytes this call may use");
}

namespace {
// State behind the callback: how often it was asked, and the call from which it says stop.
struct Counter {
  int calls = 0;
  int stop_after = 0;
};
bool count_and_stop(void* data) {
  auto* c = static_cast<Counter*>(data);
  // The count rises before the comparison, so with stop_after = 2 the first call answers false and
  // the second true.
  return ++c->calls >= c->stop_after;
}
}  // namespace

TEST(CallContext, PollsAfterAnIntervalAndStaysInterrupted) {
  // A default context has no callback and no limit, so even the largest amounts of work and memory
  // pass.
  const CallContext none;
  EXPECT_FALSE(none.interrupted(kSizeMax));
  EXPECT_FALSE(none.reserve(kSizeMax, "k", 1).has_value());

  Counter c{0, 2};
  const CallContext ctx(&count_and_stop, &c, 100);
  EXPECT_FALSE(ctx.interrupted(CallContext::kPollInterval - 1));
  EXPECT_EQ(c.calls, 0);  // below the interval: no check
  // Work adds up across calls: this single unit completes the interval begun above and triggers
  // the first poll.
  EXPECT_FALSE(ctx.interrupted(1));
  EXPECT_EQ(c.calls, 1);
  EXPECT_TRUE(ctx.interrupted(CallContext::kPollInterval));
  EXPECT_EQ(c.calls, 2);
  EXPECT_TRUE(ctx.interrupted());  // sticky, without asking again
  EXPECT_EQ(c.calls, 2);

  // Exactly 100 bytes fit a limit of 100 and 101 do not. The memory check still works on a context
  // that is already interrupted.
  EXPECT_FALSE(ctx.reserve(100, "k", 1).has_value());
  ASSERT_TRUE(ctx.reserve(101, "k", 1).has_value());
  EXPECT_EQ(ctx.reserve(101, "k", 1)->kind(), CoreError::Kind::InvalidArgument);
}

TEST(CheckSeries, LengthBeforeValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The same two values give a length error when three are needed and a finiteness error when two
  // are enough.
  EXPECT_EQ(check_series({1.0, nan}, 3), CoreError::too_short(2, 3));
  EXPECT_EQ(check_series({1.0, nan}, 2), CoreError::non_finite());
  EXPECT_EQ(check_series({1.0, -std::numeric_limits<double>::infinity(), 2.0}, 0),
            CoreError::non_finite());
  EXPECT_FALSE(check_series({1.0, 2.0}, 2).has_value());
  EXPECT_EQ(check_series({}, kSizeMax), CoreError::too_short(0, kSizeMax));
}

TEST(Result, HoldsValueOrError) {
  Result<int> a = 3;
  Result<int> b = CoreError::singular();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), 3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().kind(), CoreError::Kind::Singular);
  // Reading the side that is not held throws, so callers must test ok() first.
  EXPECT_THROW(b.value(), InvariantViolation);
  EXPECT_THROW(a.error(), InvariantViolation);
}

TEST(Sizes, SaturateInsteadOfWrapping) {
  EXPECT_EQ(sat_add(kSizeMax - 1, 5), kSizeMax);
  EXPECT_EQ(sat_mul(kSizeMax / 2, 3), kSizeMax);
  // Zero times the maximum is a true 0, so it must not be taken for an overflow.
  EXPECT_EQ(sat_mul(0, kSizeMax), 0u);
  EXPECT_EQ(sat_add(2, 3), 5u);
}

TEST(Centre, ConstantSeriesCentresToExactZeros) {
  // The left-to-right mean of forty copies of 4.2 is not 4.2.
  std::vector<double> x(40, 4.2);
  // Guards the test itself: if the plain mean were exactly 4.2, the zeros below would prove
  // nothing about the constant case.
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
