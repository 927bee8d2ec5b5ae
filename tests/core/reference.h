// Reference implementations shared by the core tests: the textbook FFT that
// the fast routes must match bit for bit, and the Q_n constants and an
// independent count of the k-th smallest pairwise distance.
#ifndef QUINDLE_TESTS_CORE_REFERENCE_H
#define QUINDLE_TESTS_CORE_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace quindle {
namespace testing_support {

// The textbook iterative radix-2 transform: bit reversal by the reversed
// counter, then every stage in turn with one sine and cosine per butterfly.
inline void textbook_fft(std::vector<double>& re, std::vector<double>& im, bool inverse) {
  const std::size_t n = re.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t mask = n >> 1;
    while (j & mask) {
      j &= ~mask;
      mask >>= 1;
    }
    j |= mask;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t m = 2; m <= n; m <<= 1) {
    const double theta = sign * 6.283185307179586 / static_cast<double>(m);
    for (std::size_t b = 0; b < n; b += m) {
      for (std::size_t k = 0; k < m / 2; ++k) {
        const double angle = static_cast<double>(k) * theta;
        const double sn = std::sin(angle);
        const double cs = std::cos(angle);
        const std::size_t p = b + k + m / 2;
        const std::size_t q = b + k;
        const double t_re = cs * re[p] - sn * im[p];
        const double t_im = sn * re[p] + cs * im[p];
        re[p] = re[q] - t_re;
        im[p] = im[q] - t_im;
        re[q] = re[q] + t_re;
        im[q] = im[q] + t_im;
      }
    }
  }
}

inline double factor(std::size_t n) {
  static const double kD[13] = {0,       0,       0.399356, 0.99365, 0.51321, 0.84401, 0.61220,
                                0.85877, 0.66993, 0.87344,  0.72014, 0.88906, 0.75743};
  if (n <= 12) return 2.21914 * kD[n];
  const double r = static_cast<double>(n);
  const double d = n % 2 == 1 ? ((-5.172 / r - 2.1284) / r + 1.60188) / r + 1.0
                              : (((-77.0 / r + 6.987) / r + 1.9654) / r + 3.67561) / r + 1.0;
  return (1.0 / d) * 2.21914;
}

// The k-th smallest of the distances y_j - y_i, i < j, of the sorted series
// (as doubles, so an overflowing distance is +inf), k = h(h-1)/2: the
// smallest d, searched over the bit patterns of +0 .. +inf, with at least k
// distances <= d.
inline double counted_raw(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  const std::size_t n = x.size();
  const std::uint64_t half = n / 2;
  const std::uint64_t k = half * (half + 1) / 2;
  auto count_le = [&](double d) {
    std::uint64_t count = 0;
    std::size_t lo = 0;
    for (std::size_t j = 1; j < n; ++j) {
      while (x[j] - x[lo] > d) ++lo;
      count += j - lo;
    }
    return count;
  };
  auto as_double = [](std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };
  std::uint64_t lo = 0;                      // +0
  std::uint64_t hi = 0x7FF0000000000000ull;  // +inf
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (count_le(as_double(mid)) >= k) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return as_double(lo);
}

// An AR(1) series x_t = phi x_{t-1} + e_t from x_0 = 0, e_t standard normal
// from mt19937_64(seed).
inline std::vector<double> ar1(std::size_t n, double phi, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(n);
  double prev = 0.0;
  for (double& v : x) prev = v = phi * prev + normal(rng);
  return x;
}

}  // namespace testing_support
}  // namespace quindle

#endif  // QUINDLE_TESTS_CORE_REFERENCE_H
