#include "acov.h"

#include <cmath>

#include "linalg.h"

namespace quindle {

namespace {
std::optional<CoreError> fft_interleaved(double* z, std::size_t n, bool inverse,
                                         const CallContext& ctx);
}  // namespace

Result<std::vector<double>> sample_acov(const std::vector<double>& x, std::size_t max_lag,
                                        const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  const std::uint64_t n = x.size();

  const std::vector<double> r = centre(x);
  const double dn = static_cast<double>(n);
  std::vector<double> gamma(max_lag + 1, 0.0);

  if (max_lag <= kDirectAcovMaxLag) {
    // Several lags per sweep, each lag its own left-to-right sum from +0.
    if (std::optional<CoreError> stop =
            lagged_products(r.data(), n, 0, max_lag + 1, gamma.data(), ctx)) {
      return *stop;
    }
    for (double& g : gamma) g = g / dn;
    return gamma;
  }

  // Zero-padding to N > n + max_lag makes the circular correlation equal the
  // linear one at lags 0..max_lag (Wiener-Khinchin through the periodogram).
  std::size_t big_n = 1;
  while (big_n < n + max_lag + 1) big_n <<= 1;
  if (std::optional<CoreError> big = ctx.reserve(doubles_bytes(sat_mul(2, big_n)), "length(x)", n)) {
    return *big;
  }
  // One interleaved buffer (real and imaginary parts side by side).
  std::vector<double> z(2 * big_n, 0.0);
  for (std::size_t t = 0; t < n; ++t) z[2 * t] = r[t];
  if (std::optional<CoreError> stop = fft_interleaved(z.data(), big_n, false, ctx)) return *stop;
  for (std::size_t j = 0; j < big_n; ++j) {
    z[2 * j] = z[2 * j + 1] * z[2 * j + 1] + z[2 * j] * z[2 * j];
    z[2 * j + 1] = 0.0;
  }
  if (std::optional<CoreError> stop = fft_interleaved(z.data(), big_n, true, ctx)) return *stop;
  const double scale = 1.0 / (dn * static_cast<double>(big_n));
  for (std::size_t k = 0; k <= max_lag; ++k) gamma[k] = z[2 * k] * scale;
  return gamma;
}

Result<std::vector<double>> sample_acf(const std::vector<double>& x, std::size_t max_lag,
                                       const CallContext& ctx) {
  Result<std::vector<double>> acov = sample_acov(x, max_lag, ctx);
  if (!acov.ok()) return acov.error();
  std::vector<double> gamma = std::move(acov).value();
  const double g0 = gamma[0];
  if (!(g0 > 0.0)) return CoreError::singular();
  for (double& g : gamma) g = g / g0;
  return gamma;
}

std::vector<double> bartlett_se(const std::vector<double>& r, std::size_t n) {
  std::vector<double> se(r.size(), 0.0);
  const double dn = static_cast<double>(n);
  double s = 0.0;  // r(1)^2 + ... + r(k-1)^2
  for (std::size_t k = 1; k < r.size(); ++k) {
    se[k] = std::sqrt((2.0 * s + 1.0) / dn);
    s += r[k] * r[k];
  }
  return se;
}

std::vector<double> filter_acov(const std::vector<double>& phi) {
  const std::size_t p = phi.size();
  std::vector<double> c(p + 1, 0.0);
  double s = 0.0;
  for (double f : phi) s += f * f;
  c[0] = s + 1.0;
  for (std::size_t k = 1; k <= p; ++k) {
    double v = -phi[k - 1];
    for (std::size_t j = 1; j + k <= p; ++j) v += phi[j - 1] * phi[j + k - 1];
    c[k] = v;
  }
  return c;
}

namespace {

// Stages of the transform whose butterflies span at most this many points run
// block by block, all of them on one block while it sits in cache; the larger
// stages run over the whole array, two at a time.
constexpr std::size_t kFftBlock = std::size_t{1} << 14;

// The butterflies of the stage of span 2 * half at k = k_lo .. k_hi - 1 in the
// block starting at b, on interleaved values (z[2i] = re_i, z[2i + 1] = im_i),
// with wc[k - k_lo] = cos(k theta), ws[k - k_lo] = sin(k theta).
inline void butterflies(double* z, std::size_t b, std::size_t half, std::size_t k_lo,
                        std::size_t k_hi, const double* wc, const double* ws) {
  for (std::size_t k = k_lo; k < k_hi; ++k) {
    const double cs = wc[k - k_lo];
    const double sn = ws[k - k_lo];
    double* zp = z + 2 * (b + k + half);
    double* zq = z + 2 * (b + k);
    const double t_re = cs * zp[0] - sn * zp[1];
    const double t_im = sn * zp[0] + cs * zp[1];
    zp[0] = zq[0] - t_re;
    zp[1] = zq[1] - t_im;
    zq[0] = zq[0] + t_re;
    zq[1] = zq[1] + t_im;
  }
}

// cos and sin of k theta, theta = sign 2 pi / m, for k = k0 .. k0 + count - 1.
void twiddles(double sign, std::size_t m, std::size_t k0, std::size_t count, double* wc,
              double* ws) {
  const double two_pi = 6.283185307179586;
  const double theta = sign * two_pi / static_cast<double>(m);
  for (std::size_t k = k0; k < k0 + count; ++k) {
    const double angle = static_cast<double>(k) * theta;
    ws[k - k0] = std::sin(angle);
    wc[k - k0] = std::cos(angle);
  }
}

// The bits of i (below 2^bits) in reverse order.
std::size_t reverse_bits(std::size_t i, unsigned bits) {
  std::size_t r = 0;
  for (unsigned b = 0; b < bits; ++b) {
    r = (r << 1) | (i & 1);
    i >>= 1;
  }
  return r;
}

inline void swap_points(double* z, std::size_t i, std::size_t j) {
  std::swap(z[2 * i], z[2 * j]);
  std::swap(z[2 * i + 1], z[2 * j + 1]);
}

// Bits of the low and high fields of an index in the tiled bit reversal.
constexpr unsigned kTileBits = 5;

// Puts the n = 2^bits points of z in bit-reversed order. Swapping every point
// with its partner at once jumps across the whole array; the tiled form (in
// the manner of Carter and Gatlin, 1998) splits an index into high, middle and
// low fields (a, b, c), whose reversal is (rev c, rev b, rev a), and swaps the
// 2^5 x 2^5 tile of middle b with the tile of middle rev b, so that both tiles
// are read in runs of 2^5 neighbours. The permutation is the same.
bool bit_reverse(double* z, std::size_t n, unsigned bits, const CallContext& ctx) {
  if (bits < 2 * kTileBits + 1) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t mask = n >> 1;
      while (j & mask) {
        j &= ~mask;
        mask >>= 1;
      }
      j |= mask;
      if (i < j) swap_points(z, i, j);
    }
    return true;
  }
  const unsigned mid_bits = bits - 2 * kTileBits;
  const std::size_t side = std::size_t{1} << kTileBits;
  const std::size_t mids = std::size_t{1} << mid_bits;
  std::size_t rev_low[side];
  for (std::size_t c = 0; c < side; ++c) rev_low[c] = reverse_bits(c, kTileBits);
  const unsigned high_shift = kTileBits + mid_bits;
  for (std::size_t b = 0; b < mids; ++b) {
    const std::size_t rb = reverse_bits(b, mid_bits);
    if (rb < b) continue;
    if (ctx.interrupted(side * side * 4)) return false;
    for (std::size_t a = 0; a < side; ++a) {
      const std::size_t base = (a << high_shift) | (b << kTileBits);
      const std::size_t partner_low = rev_low[a];
      for (std::size_t c = 0; c < side; ++c) {
        const std::size_t i = base | c;
        const std::size_t j = (rev_low[c] << high_shift) | (rb << kTileBits) | partner_low;
        if (rb == b && j <= i) continue;
        swap_points(z, i, j);
      }
    }
  }
  return true;
}

// The transform of the n interleaved points of z (n a power of two, >= 2).
std::optional<CoreError> fft_interleaved(double* z, std::size_t n, bool inverse,
                                         const CallContext& ctx) {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  if (!bit_reverse(z, n, bits, ctx)) return CoreError::interrupted();

  // The stage of span m uses the twiddle factors cos(k theta) and sin(k theta),
  // theta = -+2 pi / m, k = 0 .. m/2 - 1, each evaluated once per stage (not
  // once per butterfly) with the same angle k * theta. Within a stage the
  // butterflies are independent, and a butterfly of the stage of span 2m needs
  // only the two of span m that wrote its inputs, so the order below (block by
  // block, and two stages per pass over the array) gives the same values as
  // the textbook loop, stage after stage (Cooley and Tukey, 1965).
  const double sign = inverse ? 1.0 : -1.0;

  // Small stages: the twiddles of span m at offset m/2 - 1 of one table.
  const std::size_t block = n < kFftBlock ? n : kFftBlock;
  std::vector<double> tc(block);
  std::vector<double> ts(block);
  for (std::size_t m = 2; m <= block; m <<= 1) {
    twiddles(sign, m, 0, m / 2, tc.data() + m / 2 - 1, ts.data() + m / 2 - 1);
  }
  for (std::size_t b0 = 0; b0 < n; b0 += block) {
    if (ctx.interrupted(block * 8)) return CoreError::interrupted();
    for (std::size_t m = 2; m <= block; m <<= 1) {
      const std::size_t half = m / 2;
      for (std::size_t b = b0; b < b0 + block; b += m) {
        butterflies(z, b, half, 0, half, tc.data() + half - 1, ts.data() + half - 1);
      }
    }
  }

  // Large stages, in pairs (m, 2m): for each k, the two butterflies of span m
  // at k in the halves of a 2m-block, then the two of span 2m that read them,
  // at k and k + m/2. The twiddles come in chunks of `chunk` consecutive k.
  const std::size_t chunk = block / 4;
  std::vector<double> wc(3 * chunk);
  std::vector<double> ws(3 * chunk);
  std::size_t m = 2 * block;
  for (; 2 * m <= n; m <<= 2) {
    const std::size_t half = m / 2;
    for (std::size_t k0 = 0; k0 < half; k0 += chunk) {
      const std::size_t k1 = k0 + chunk;  // half is a multiple of chunk
      twiddles(sign, m, k0, chunk, wc.data(), ws.data());
      twiddles(sign, 2 * m, k0, chunk, wc.data() + chunk, ws.data() + chunk);
      twiddles(sign, 2 * m, k0 + half, chunk, wc.data() + 2 * chunk, ws.data() + 2 * chunk);
      for (std::size_t b = 0; b < n; b += 2 * m) {
        if (ctx.interrupted(chunk * 16)) return CoreError::interrupted();
        for (std::size_t k = k0; k < k1; ++k) {
          const std::size_t i = k - k0;
          butterflies(z, b, half, k, k + 1, wc.data() + i, ws.data() + i);
          butterflies(z, b + m, half, k, k + 1, wc.data() + i, ws.data() + i);
          butterflies(z, b, m, k, k + 1, wc.data() + chunk + i, ws.data() + chunk + i);
          butterflies(z, b, m, k + half, k + half + 1, wc.data() + 2 * chunk + i,
                      ws.data() + 2 * chunk + i);
        }
      }
    }
  }
  // A last single stage when the number of large stages is odd.
  if (m <= n) {
    const std::size_t half = m / 2;
    for (std::size_t k0 = 0; k0 < half; k0 += chunk) {
      twiddles(sign, m, k0, chunk, wc.data(), ws.data());
      for (std::size_t b = 0; b < n; b += m) {
        if (ctx.interrupted(chunk * 8)) return CoreError::interrupted();
        butterflies(z, b, half, k0, k0 + chunk, wc.data(), ws.data());
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CoreError> fft_radix2(std::vector<double>& re, std::vector<double>& im, bool inverse,
                                    const CallContext& ctx) {
  const std::size_t n = re.size();
  QUINDLE_CHECK(im.size() == n, "fft_radix2: real and imaginary arrays differ in length");
  if (n < 2) return std::nullopt;
  QUINDLE_CHECK((n & (n - 1)) == 0, "fft_radix2: length is not a power of two");
  // The butterflies read and write a real part and its imaginary part
  // together; interleaved, they share a cache line.
  std::vector<double> z(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    z[2 * i] = re[i];
    z[2 * i + 1] = im[i];
  }
  if (std::optional<CoreError> stop = fft_interleaved(z.data(), n, inverse, ctx)) return stop;
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = z[2 * i];
    im[i] = z[2 * i + 1];
  }
  return std::nullopt;
}

}  // namespace quindle
