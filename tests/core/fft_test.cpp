#include "fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "acov.h"
#include "reference.h"

namespace quindle {
namespace {

using testing_support::textbook_fft;

// The FFT route to the autocovariances written out in full: centre, pad to
// the next power of two above n + max_lag, transform, power spectrum, inverse
// transform of every point, scale.
std::vector<double> textbook_acov(const std::vector<double>& x, std::size_t max_lag) {
  const std::size_t n = x.size();
  std::size_t big_n = 1;
  while (big_n < n + max_lag + 1) big_n <<= 1;
  const std::vector<double> r = centre(x);
  std::vector<double> re(big_n, 0.0), im(big_n, 0.0);
  for (std::size_t t = 0; t < n; ++t) re[t] = r[t];
  textbook_fft(re, im, false);
  for (std::size_t j = 0; j < big_n; ++j) {
    re[j] = im[j] * im[j] + re[j] * re[j];
    im[j] = 0.0;
  }
  textbook_fft(re, im, true);
  const double scale = 1.0 / (static_cast<double>(n) * static_cast<double>(big_n));
  std::vector<double> g(max_lag + 1);
  for (std::size_t k = 0; k <= max_lag; ++k) g[k] = re[k] * scale;
  return g;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The pruned, blocked FFT path against the full textbook route, bit for bit
// (signed zeros and NaNs included), on lengths that are powers of two and not,
// that pad exactly to a power of two (n + max_lag + 1 = 2^k) or just past one,
// with the fewest lags and with as many as the series allows, and series whose
// values are integers (exact cancellations: zero spectral lines), negative
// zeros, or so large that the transform overflows; 2^21 points are the
// fewest whose large stages take two passes.
TEST(FftAcov, EqualsTheFullTextbookRouteBitForBit) {
  struct Case {
    std::size_t n, max_lag;
    int kind;  // 0 AR(1), 1 small integers, 2 all -0 but one, 3 near the overflow threshold
  };
  const Case cases[] = {
      {67, 65, 0},
      {100, 65, 0},
      {190, 65, 0},
      {191, 65, 0},
      {128, 126, 0},
      {1000, 70, 1},
      {4096, 100, 0},
      {5000, 2000, 0},
      {9000, 8998, 1},
      {65536, 65, 0},
      {100000, 100, 0},
      {(1u << 20) - 71, 70, 0},
      {1000000, 70, 0},
      {3000, 65, 2},
      {3000, 200, 3},
      {262144, 4096, 1},
      {(1u << 21) - 71, 70, 0},
      // Odd lengths with lag counts just above the switch, and a few larger
      // ones.
      {1001, 66, 0},
      {1001, 67, 0},
      {4097, 68, 0},
      {4097, 69, 0},
      {65537, 131, 0},
      {65537, 134, 2},
      {20011, 250, 1},
  };
  std::mt19937_64 rng(29);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_int_distribution<int> small(-3, 3);
  for (const Case& c : cases) {
    std::vector<double> x(c.n);
    double prev = 0.0;
    for (std::size_t t = 0; t < c.n; ++t) {
      switch (c.kind) {
        case 0:
          x[t] = prev = 0.7 * prev + z(rng);
          break;
        case 1:
          x[t] = small(rng);
          break;
        case 2:
          x[t] = t == 5 ? 1.0 : -0.0;
          break;
        default:
          x[t] = (t % 3 == 0 ? 1.0 : -1.0) * 1e306 * (1.0 + z(rng) * 0.1);
          break;
      }
    }
    const std::vector<double> fast = sample_acov(x, c.max_lag).value();
    const std::vector<double> slow = textbook_acov(x, c.max_lag);
    ASSERT_EQ(fast.size(), slow.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < fast.size(); ++k) differ += !same_bits(fast[k], slow[k]);
    EXPECT_EQ(differ, 0u) << "n = " << c.n << ", max_lag = " << c.max_lag << ", kind " << c.kind;
    if (c.kind == 3) {
      EXPECT_TRUE(std::isnan(fast[0]) || std::isinf(fast[0]));
    }
  }
}

// Every length from 2 to 2^12 and a few long ones, both directions, against
// the textbook loop bit for bit; the blocked and paired stages begin at 2^13.
TEST(FftRadix2, EveryLengthEqualsTheTextbookLoop) {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-1, 1);
  for (unsigned bits = 1; bits <= 19; ++bits) {
    if (bits > 13 && bits % 2 == 0 && bits != 18) continue;
    const std::size_t n = std::size_t{1} << bits;
    std::vector<double> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) {
      re[i] = u(rng);
      im[i] = i % 7 == 0 ? -0.0 : u(rng);
    }
    for (bool inverse : {false, true}) {
      std::vector<double> fre = re, fim = im, tre = re, tim = im;
      EXPECT_FALSE(fft_radix2(fre, fim, inverse).has_value());
      textbook_fft(tre, tim, inverse);
      EXPECT_EQ(0, std::memcmp(fre.data(), tre.data(), n * sizeof(double))) << "2^" << bits;
      EXPECT_EQ(0, std::memcmp(fim.data(), tim.data(), n * sizeof(double))) << "2^" << bits;
    }
  }
}

}  // namespace
}  // namespace quindle
