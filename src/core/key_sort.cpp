// The sort of a series for Q_n: each finite double is mapped to a 64-bit key
// whose unsigned order is the numerical order, the keys are sorted (a radix
// sort for long series), and mapped back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qn_work.h"

namespace quindle {
namespace robust_detail {
namespace {

// Key of a finite double whose unsigned order is the numerical order, with -0
// before +0: the sign bit is set for non-negative values, and all bits are
// flipped for negative ones.
std::uint64_t order_key(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}

double from_order_key(std::uint64_t key) {
  const std::uint64_t u = (key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key;
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Below this length a comparison sort of the keys beats the radix passes (the
// crossover lies between 1024 and 2048 keys on a current x86-64).
constexpr std::size_t kRadixMinLength = 2048;

// Sorts the keys ws.p[0..n-1] by least-significant-digit radix sort on six
// 11-bit digits, with ws.q as the second buffer; a digit that all keys share
// is skipped.
bool radix_sort_keys(QnWork& ws, std::size_t n, const CallContext& ctx) {
  constexpr int kDigits = 6;
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::size_t>& counts = ws.counts;
  counts.assign(kDigits * kBuckets, 0);
  std::size_t* all = counts.data();
  const std::uint64_t* keys = ws.p.data();
  const bool counted = polled_for(0, n, kDigits, ctx, [&](std::size_t t) {
    const std::uint64_t key = keys[t];
    for (int d = 0; d < kDigits; ++d) {
      ++all[d * kBuckets + ((key >> (d * kBits)) & (kBuckets - 1))];
    }
  });
  if (!counted) return false;
  for (int d = 0; d < kDigits; ++d) {
    if (ctx.interrupted(2 * n)) return false;
    std::size_t* count = counts.data() + d * kBuckets;
    const int shift = d * kBits;
    if (count[(ws.p[0] >> shift) & (kBuckets - 1)] == n) continue;
    std::size_t offset = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::size_t c = count[b];
      count[b] = offset;
      offset += c;
    }
    const std::uint64_t* src = ws.p.data();
    std::uint64_t* dst = ws.q.data();
    for (std::size_t t = 0; t < n; ++t) {
      const std::uint64_t key = src[t];
      dst[count[(key >> shift) & (kBuckets - 1)]++] = key;
    }
    ws.p.swap(ws.q);
  }
  return true;
}

}  // namespace

bool sort_series(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx) {
  // The count rows p and q are not needed yet and hold the keys meanwhile.
  std::uint64_t* k = ws.p.data();
  if (!polled_for(0, n, 1, ctx, [&](std::size_t t) { k[t] = order_key(x[t]); })) return false;
  if (n < kRadixMinLength) {
    std::sort(k, k + n);
  } else if (!radix_sort_keys(ws, n, ctx)) {
    return false;
  }
  double* y = ws.y();
  const std::uint64_t* sorted = ws.p.data();
  return polled_for(0, n, 1, ctx, [&](std::size_t t) { y[t + 1] = from_order_key(sorted[t]); });
}

}  // namespace robust_detail
}  // namespace quindle
