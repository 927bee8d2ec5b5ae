// Shared checks of cancellation: an operation run under a context whose check
// says stop at its first call must fail with Interrupted, and under a context
// whose check never says stop must poll and give the default context's result
// to the bit.
#ifndef QUINDLE_TESTS_CORE_INTERRUPT_CASES_H
#define QUINDLE_TESTS_CORE_INTERRUPT_CASES_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core.h"

namespace quindle {
namespace testing_support {

inline bool stop_now(void* calls) {
  ++*static_cast<int*>(calls);
  return true;
}

inline bool never_stop(void* calls) {
  ++*static_cast<int*>(calls);
  return false;
}

// One operation on a fixed input, its result flattened to doubles.
struct InterruptCase {
  std::string name;
  std::function<Result<std::vector<double>>(const CallContext&)> run;
};

inline void expect_interruptible(const InterruptCase& c) {
  SCOPED_TRACE(c.name);
  int stops = 0;
  const CallContext stopping(stop_now, &stops, kSizeMax);
  const Result<std::vector<double>> cut = c.run(stopping);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind(), CoreError::Kind::Interrupted);
  EXPECT_EQ(stops, 1);  // the context is sticky: nothing is asked twice

  int polls = 0;
  const CallContext patient(never_stop, &polls, kSizeMax);
  const Result<std::vector<double>> full = c.run(patient);
  const Result<std::vector<double>> plain = c.run(CallContext());
  ASSERT_TRUE(full.ok()) << full.error().message();
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  EXPECT_GT(polls, 0);
  EXPECT_EQ(full.value(), plain.value());
}

// A context with no cancellation and a memory budget of `limit` bytes.
struct Budget {
  int calls = 0;
  CallContext ctx;
  explicit Budget(std::uint64_t limit) : ctx(never_stop, &calls, limit) {}
};

}  // namespace testing_support
}  // namespace quindle

#endif  // QUINDLE_TESTS_CORE_INTERRUPT_CASES_H
