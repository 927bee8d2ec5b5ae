// The working storage of Q_n and of the robust autocorrelations, counted: this
// test binary replaces the global operator new and delete with ones that keep
// the bytes in use and their high-water mark, and the tests bound the peak of
// one call by its planned storage. (Under AddressSanitizer its own allocator
// stays in place and the tests are skipped.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "heap_counter.h"
#include "reference.h"
#include "robust.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINDLE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUINDLE_TEST_ASAN 1
#endif

#ifndef QUINDLE_TEST_ASAN
namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in a header of the fundamental alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(std::size_t n) {
  if (n > static_cast<std::size_t>(-1) - kHeader) throw std::bad_alloc();
  void* p = std::malloc(n + kHeader);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + kHeader;
}

void counted_free(void* q) noexcept {
  if (q == nullptr) return;
  void* p = static_cast<char*>(q) - kHeader;
  g_live.fetch_sub(*static_cast<std::size_t*>(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
#endif

namespace quindle {
namespace testing_support {
#ifndef QUINDLE_TEST_ASAN
bool heap_counted() { return true; }
std::size_t heap_live() { return g_live.load(); }
std::size_t heap_peak() { return g_peak.load(); }
void heap_reset_peak() { g_peak.store(g_live.load()); }
#else
bool heap_counted() { return false; }
std::size_t heap_live() { return 0; }
std::size_t heap_peak() { return 0; }
void heap_reset_peak() {}
#endif
}  // namespace testing_support
}  // namespace quindle

namespace quindle {
namespace {

using testing_support::ar1;

// The peak of the bytes in use while f runs, beyond those in use before.
template <class F>
std::size_t peak_extra(F f) {
#ifdef QUINDLE_TEST_ASAN
  (void)f;
  return 0;
#else
  const std::size_t before = g_live.load();
  g_peak.store(before);
  f();
  return g_peak.load() - before;
#endif
}

// The plan, in bytes, for a series of n values: the values and then their
// sorted copy (n + 4 doubles), the two 32-bit rows of bounds (n + 1 doubles'
// worth), the final enumeration (at most n / 2 cells), the sample of a round
// (n / 4 doubles, between 2^6 and 2^16) and the radix counts (6 * 2^11 words).
double planned_bytes(std::size_t n) {
  const double sample =
      static_cast<double>(std::min<std::size_t>(65536, std::max<std::size_t>(64, n / 4)));
  return 8.0 * (2.5 * static_cast<double>(n) + 5.0) + 8.0 * sample + 8.0 * 6 * 2048 + 1024;
}

TEST(QnMemory, OneCallStaysWithinTwoAndAHalfSeries) {
#ifdef QUINDLE_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer keeps its own allocator";
#endif
  // At n = 1e6 these seeds end the rounds of Q_n with 0.60 n, 0.91 n and
  // 0.60 n live cells when the rounds may stop at n: the enumeration has to
  // wait for n / 2.
  const std::size_t n = 1000000;
  for (std::uint64_t seed = 2; seed <= 4; ++seed) {
    const std::vector<double> x = ar1(n, 0.6, seed);
    const std::size_t q = peak_extra([&] { ASSERT_TRUE(qn(x).ok()); });
    EXPECT_LE(static_cast<double>(q), planned_bytes(n)) << "seed " << seed;
    // The storage is taken, not merely reserved: at least the two buffers.
    EXPECT_GE(static_cast<double>(q), 16.0 * static_cast<double>(n));
  }
  // Two lags: four evaluations of Q_n on n - h values, sharing one storage.
  const std::size_t m = 200000;
  const std::vector<double> x = ar1(m, 0.6, 1);
  const std::size_t a = peak_extra([&] { ASSERT_TRUE(robust_acf(x, 2).ok()); });
  EXPECT_LE(static_cast<double>(a), planned_bytes(m) + 64);
}

}  // namespace
}  // namespace quindle
