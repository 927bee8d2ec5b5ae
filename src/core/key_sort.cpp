// The sort of a series for Q_n: each finite double is mapped to a 64-bit key
// whose unsigned order is the numerical order, the keys are sorted (a radix
// sort for long series), and mapped back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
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

// Key t of a buffer of keys held in storage of another element type.
inline std::uint64_t load_key(const void* keys, std::size_t t) {
  std::uint64_t key;
  std::memcpy(&key, static_cast<const unsigned char*>(keys) + t * sizeof key, sizeof key);
  return key;
}
inline void store_key(void* keys, std::size_t t, std::uint64_t key) {
  std::memcpy(static_cast<unsigned char*>(keys) + t * sizeof key, &key, sizeof key);
}

// Sorts the n keys at `keys` by least-significant-digit radix sort on six
// 11-bit digits, with `spare` (room for n keys) as the second buffer; a digit
// that all keys share is skipped. Returns the buffer that holds the sorted
// keys (keys or spare), or nullptr when the context said stop.
void* radix_sort_keys(void* keys, void* spare, std::size_t n, std::vector<std::size_t>& counts,
                      const CallContext& ctx) {
  constexpr int kDigits = 6;
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  counts.assign(kDigits * kBuckets, 0);
  std::size_t* all = counts.data();
  const bool counted = polled_for(0, n, kDigits, ctx, [&](std::size_t t) {
    const std::uint64_t key = load_key(keys, t);
    for (int d = 0; d < kDigits; ++d) {
      ++all[d * kBuckets + ((key >> (d * kBits)) & (kBuckets - 1))];
    }
  });
  if (!counted) return nullptr;
  void* src = keys;
  void* dst = spare;
  for (int d = 0; d < kDigits; ++d) {
    std::size_t* count = counts.data() + d * kBuckets;
    const int shift = d * kBits;
    if (count[(load_key(src, 0) >> shift) & (kBuckets - 1)] == n) continue;
    std::size_t offset = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::size_t c = count[b];
      count[b] = offset;
      offset += c;
    }
    const bool moved = polled_for(0, n, 2, ctx, [&](std::size_t t) {
      const std::uint64_t key = load_key(src, t);
      store_key(dst, count[(key >> shift) & (kBuckets - 1)]++, key);
    });
    if (!moved) return nullptr;
    std::swap(src, dst);
  }
  return src;
}

}  // namespace

bool sort_series(std::size_t n, QnWork& ws, const CallContext& ctx) {
  double* y = ws.y() + 1;  // y[0..n-1]
  if (n < kRadixMinLength) {
    std::vector<std::uint64_t>& k = ws.short_keys;
    k.resize(n);
    for (std::size_t t = 0; t < n; ++t) k[t] = order_key(y[t]);
    std::sort(k.begin(), k.end());
    for (std::size_t t = 0; t < n; ++t) y[t] = from_order_key(k[t]);
    return !ctx.interrupted(2 * n);
  }
  // The keys take the place of the values; the rows of bounds, not needed
  // yet, are the second buffer.
  if (!polled_for(0, n, 1, ctx, [&](std::size_t t) { store_key(y, t, order_key(y[t])); })) {
    return false;
  }
  const void* sorted = radix_sort_keys(y, ws.bounds.data(), n, ws.counts, ctx);
  if (sorted == nullptr) return false;
  return polled_for(0, n, 1, ctx,
                    [&](std::size_t t) { y[t] = from_order_key(load_key(sorted, t)); });
}

}  // namespace robust_detail
}  // namespace quindle
