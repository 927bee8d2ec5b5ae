#include "fft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quindle {

namespace {

// 2 pi as the double nearest to it.
constexpr double kTwoPi = 6.283185307179586;

// Stages whose butterflies span at most this many points run block by block
// (the block's two arrays stay in the level-2 cache); the larger ones run in
// pairs, depth first, so that a block of the next size is finished while its
// quarters are still cached (Frigo et al., 1999, on cache-oblivious FFTs).
constexpr std::size_t kBlock = std::size_t{1} << 12;
// Stages up to this span read their twiddles from contiguous per-stage copies
// and run depth first; the larger ones run over the whole array, two stages a
// pass, each run of twiddles gathered once for all blocks.
constexpr std::size_t kContiguous = std::size_t{1} << 15;
// Twiddle factors of a large stage are gathered from the table in runs of this many.
constexpr std::size_t kChunk = 256;

// The hot loops are compiled twice on x86-64 Linux with GCC, for AVX2 and for
// the baseline, and the loader picks one: the same IEEE operations in the
// same order either way (AVX2 without FMA, and no contraction).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define QUINDLE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUINDLE_VECTOR_CLONES
#endif

// Four doubles operated on lane by lane, with the same IEEE operations as the
// scalar expressions (GCC and clang vector extension; no contraction, see core.h).
typedef double v4 __attribute__((vector_size(32)));

// Vectors pass by reference: a vector argument or return value by value would
// depend on whether the caller was compiled for AVX.
inline void load(v4& v, const double* p) { std::memcpy(&v, p, sizeof v); }
inline void store(double* p, const v4& v) { std::memcpy(p, &v, sizeof v); }

// The butterfly of the transform: t = w * p, then p <- q - t and q <- q + t,
// in the order of operations of the textbook loop.
inline void butterfly(double& qr, double& qi, double& pr, double& pi, double c, double s) {
  const double t_re = c * pr - s * pi;
  const double t_im = s * pr + c * pi;
  pr = qr - t_re;
  pi = qi - t_im;
  qr = qr + t_re;
  qi = qi + t_im;
}

// Four butterflies side by side: q at qr/qi[0..3], p at pr/pi[0..3], twiddles at wc/ws[0..3].
inline void butterfly4(double* qr, double* qi, double* pr, double* pi, const double* wc,
                       const double* ws) {
  v4 c;
  load(c, wc);
  v4 s;
  load(s, ws);
  v4 xr;
  load(xr, pr);
  v4 xi;
  load(xi, pi);
  const v4 t_re = c * xr - s * xi;
  const v4 t_im = s * xr + c * xi;
  v4 ar;
  load(ar, qr);
  v4 ai;
  load(ai, qi);
  store(pr, ar - t_re);
  store(pi, ai - t_im);
  store(qr, ar + t_re);
  store(qi, ai + t_im);
}

// An uninitialised array of doubles. Large ones are aligned to 2 MiB and
// offered to the kernel for huge pages where it takes them on request: the
// transform touches every page once per pass, and 4 KiB pages cost one fault
// (and one zeroed page) per 512 doubles on first touch.
struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};
using DoubleBuffer = std::unique_ptr<double[], FreeDeleter>;

DoubleBuffer allocate_doubles(std::size_t count) {
  const std::size_t bytes = count * sizeof(double);
  void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHuge = std::size_t{1} << 21;
  if (bytes >= 2 * kHuge) {
    if (posix_memalign(&p, kHuge, bytes) != 0) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: its failure changes nothing
    return DoubleBuffer(static_cast<double*>(p));
  }
#endif
  p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return DoubleBuffer(static_cast<double*>(p));
}

double stage_theta(double sign, std::size_t m) { return sign * kTwoPi / static_cast<double>(m); }

// The twiddle factors of one direction, shared by all stages up to `mt`.
// Stage m uses cos and sin of k * theta_m, theta_m = -+2 pi / m, k < m / 2.
// With s = mt / m a power of two, theta_m = s * theta_mt exactly (both are
// 2 pi rounded once and scaled by powers of two), so k * theta_m and
// (k s) * theta_mt are the same exact product rounded once: the same angle,
// hence the same sine and cosine, as evaluating them stage by stage. The
// table holds entry j = cos, sin of j * theta_mt and stage m reads entry k s.
struct Twiddles {
  std::size_t mt = 0;
  DoubleBuffer c, s;  // mt / 2 entries
  // Contiguous copies for the stages m <= small (m >= 2): stage m at [m/2, m).
  std::size_t small = 0;
  std::vector<double> sc, ss;

  Twiddles(double sign, std::size_t mt_in, std::size_t small_in) : mt(mt_in) {
    const std::size_t half = mt / 2;
    c = allocate_doubles(half);
    s = allocate_doubles(half);
    const double theta = stage_theta(sign, mt);
    for (std::size_t j = 0; j < half; ++j) {
      const double angle = static_cast<double>(j) * theta;
      s[j] = std::sin(angle);
      c[j] = std::cos(angle);
    }
    small = small_in < mt ? small_in : mt;
    sc.assign(small, 0.0);
    ss.assign(small, 0.0);
    for (std::size_t m = 2; m <= small; m <<= 1) {
      const std::size_t stride = mt / m;
      for (std::size_t k = 0; k < m / 2; ++k) {
        sc[m / 2 + k] = c[k * stride];
        ss[m / 2 + k] = s[k * stride];
      }
    }
  }
};

// Stages m_first .. size (m_first >= 8) of the block at b, all within the
// contiguous tables (size <= tw.small).
QUINDLE_VECTOR_CLONES void small_stages(double* re, double* im, std::size_t b, std::size_t size,
                                        std::size_t m_first, const Twiddles& tw) {
  for (std::size_t m = m_first; m <= size; m <<= 1) {
    const std::size_t h = m / 2;
    const double* wc = tw.sc.data() + h;
    const double* ws = tw.ss.data() + h;
    for (std::size_t blk = b; blk < b + size; blk += m) {
      for (std::size_t k = 0; k < h; k += 4) {
        const std::size_t q = blk + k;
        butterfly4(re + q, im + q, re + q + h, im + q + h, wc + k, ws + k);
      }
    }
  }
}

// The twiddles of span m at k = k0 .. k0 + count - 1 (m <= tw.mt) into wc, ws.
inline void gather(const Twiddles& tw, std::size_t m, std::size_t k0, std::size_t count, double* wc,
                   double* ws) {
  if (m <= tw.small) {
    std::memcpy(wc, tw.sc.data() + m / 2 + k0, count * sizeof(double));
    std::memcpy(ws, tw.ss.data() + m / 2 + k0, count * sizeof(double));
    return;
  }
  const std::size_t stride = tw.mt / m;
  for (std::size_t i = 0; i < count; ++i) {
    wc[i] = tw.c[(k0 + i) * stride];
    ws[i] = tw.s[(k0 + i) * stride];
  }
}

// The single stage of span m (8 <= m <= tw.mt) on the blocks of span m that
// start at b, b + m, ... below end; each run of twiddles serves every block.
QUINDLE_VECTOR_CLONES bool radix2_pass(double* re, double* im, std::size_t b, std::size_t end,
                                       std::size_t m, const Twiddles& tw, const CallContext& ctx) {
  const std::size_t h = m / 2;
  double wc[kChunk], ws[kChunk];
  for (std::size_t k0 = 0; k0 < h; k0 += kChunk) {
    const std::size_t count = h - k0 < kChunk ? h - k0 : kChunk;
    gather(tw, m, k0, count, wc, ws);
    for (std::size_t blk = b; blk < end; blk += m) {
      for (std::size_t i = 0; i < count; i += 4) {
        const std::size_t q = blk + k0 + i;
        butterfly4(re + q, im + q, re + q + h, im + q + h, wc + i, ws + i);
      }
      if (ctx.interrupted(count * 10)) return false;
    }
  }
  return true;
}

// The stages of span m/2 and m (16 <= m <= tw.mt) on the blocks of span m
// from b to end. For each k < m/4 the four points blk + k + j m/4 pass
// through the two butterflies of span m/2 that write them and then the two of
// span m that read them; the butterflies of one stage are independent, so the
// values are those of the stage-by-stage loop.
QUINDLE_VECTOR_CLONES bool radix4_pass(double* re, double* im, std::size_t b, std::size_t end,
                                       std::size_t m, const Twiddles& tw, const CallContext& ctx) {
  const std::size_t quarter = m / 4;
  double c1[kChunk], s1[kChunk], c2[kChunk], s2[kChunk], c3[kChunk], s3[kChunk];
  for (std::size_t k0 = 0; k0 < quarter; k0 += kChunk) {
    const std::size_t count = quarter - k0 < kChunk ? quarter - k0 : kChunk;
    gather(tw, m / 2, k0, count, c1, s1);
    gather(tw, m, k0, count, c2, s2);
    gather(tw, m, k0 + quarter, count, c3, s3);
    for (std::size_t blk = b; blk < end; blk += m) {
      for (std::size_t i = 0; i < count; i += 4) {
        const std::size_t p0 = blk + k0 + i;
        const std::size_t p1 = p0 + quarter;
        const std::size_t p2 = p1 + quarter;
        const std::size_t p3 = p2 + quarter;
        butterfly4(re + p0, im + p0, re + p1, im + p1, c1 + i, s1 + i);
        butterfly4(re + p2, im + p2, re + p3, im + p3, c1 + i, s1 + i);
        butterfly4(re + p0, im + p0, re + p2, im + p2, c2 + i, s2 + i);
        butterfly4(re + p1, im + p1, re + p3, im + p3, c3 + i, s3 + i);
      }
      if (ctx.interrupted(count * 40)) return false;
    }
  }
  return true;
}

// Stages m_first .. size of the block at b (m_first >= 8, size <= tw.small),
// depth first: each block of kBlock points runs all its small stages at once,
// and the larger stages of a block follow as soon as its quarters are done.
bool stages_depth_first(double* re, double* im, std::size_t b, std::size_t size,
                        std::size_t m_first, const Twiddles& tw, const CallContext& ctx) {
  if (size <= kBlock) {
    small_stages(re, im, b, size, m_first, tw);
    return !ctx.interrupted(size * 5 * 8);
  }
  if (size == 2 * kBlock) {
    return stages_depth_first(re, im, b, kBlock, m_first, tw, ctx) &&
           stages_depth_first(re, im, b + kBlock, kBlock, m_first, tw, ctx) &&
           radix2_pass(re, im, b, b + size, size, tw, ctx);
  }
  const std::size_t quarter = size / 4;
  for (std::size_t j = 0; j < 4; ++j) {
    if (!stages_depth_first(re, im, b + j * quarter, quarter, m_first, tw, ctx)) return false;
  }
  return radix4_pass(re, im, b, b + size, size, tw, ctx);
}

// Stages m_first .. size of the block at b (size <= tw.mt): depth first up
// to the span of the contiguous tables, then the larger stages over the whole
// block, two per pass.
bool stages(double* re, double* im, std::size_t b, std::size_t size, std::size_t m_first,
            const Twiddles& tw, const CallContext& ctx) {
  const std::size_t unit = size < tw.small ? size : tw.small;
  for (std::size_t u = b; u < b + size; u += unit) {
    if (!stages_depth_first(re, im, u, unit, m_first, tw, ctx)) return false;
  }
  std::size_t m = 2 * unit;
  unsigned left = 0;
  for (std::size_t s = m; s <= size; s <<= 1) ++left;
  if (left % 2 == 1) {
    if (!radix2_pass(re, im, b, b + size, m, tw, ctx)) return false;
    m <<= 1;
  }
  for (; m < size; m <<= 2) {
    if (!radix4_pass(re, im, b, b + size, 2 * m, tw, ctx)) return false;
  }
  return true;
}

// The stages of span 2 and 4 on the points of a block of four whose inputs
// are real (imaginary parts +0, as the padded series and the power spectrum
// have them): the general butterflies, with the zero imaginary parts as
// operands.
inline void real_quad(double x0, double x1, double x2, double x3, const Twiddles& tw, double* re,
                      double* im) {
  const double z = 0.0;
  double r0 = x0, i0 = z, r1 = x1, i1 = z, r2 = x2, i2 = z, r3 = x3, i3 = z;
  butterfly(r0, i0, r1, i1, tw.sc[1], tw.ss[1]);  // span 2, k = 0
  butterfly(r2, i2, r3, i3, tw.sc[1], tw.ss[1]);
  butterfly(r0, i0, r2, i2, tw.sc[2], tw.ss[2]);  // span 4, k = 0
  butterfly(r1, i1, r3, i3, tw.sc[3], tw.ss[3]);  // span 4, k = 1
  re[0] = r0;
  re[1] = r1;
  re[2] = r2;
  re[3] = r3;
  im[0] = i0;
  im[1] = i1;
  im[2] = i2;
  im[3] = i3;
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

// Bits of the low and high fields of an index in the tiled bit reversal.
constexpr unsigned kTileBits = 5;

// Calls visit(i, rev(i)) once for every index i < 2^bits, in an order that
// reads i and writes rev(i) in runs of 2^5 neighbours: an index is split into
// high, middle and low fields (a, b, c), whose reversal is (rev c, rev b,
// rev a), and the tile of middle b is visited as a whole (in the manner of
// Carter and Gatlin, 1998). With `pairs`, only i <= rev(i) is visited (for
// swapping in place).
template <class Visit>
bool for_each_reversed(unsigned bits, bool pairs, const CallContext& ctx, Visit visit) {
  const std::size_t n = std::size_t{1} << bits;
  if (bits < 2 * kTileBits + 1) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = reverse_bits(i, bits);
      if (!pairs || i <= j) visit(i, j);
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
    if (pairs && rb < b) continue;
    if (ctx.interrupted(side * side * 4)) return false;
    for (std::size_t a = 0; a < side; ++a) {
      const std::size_t base = (a << high_shift) | (b << kTileBits);
      const std::size_t partner_low = rev_low[a];
      for (std::size_t c = 0; c < side; ++c) {
        const std::size_t i = base | c;
        const std::size_t j = (rev_low[c] << high_shift) | (rb << kTileBits) | partner_low;
        if (pairs && rb == b && j < i) continue;
        visit(i, j);
      }
    }
  }
  return true;
}

unsigned log2_exact(std::size_t n) {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

// The inverse transform pruned to its first `need` outputs, depth first:
// a block of span m0 is transformed in full as soon as it is read, and the
// first min(need, m) outputs of a block of span m > m0 follow from the first
// ones of its halves while those are still cached (the top outputs by q + t,
// and when need > m/2 the few bottom ones by q - t).
struct PrunedInverse {
  double* re;
  double* im;
  std::size_t need;
  std::size_t m0;
  const Twiddles& leaf;
  const std::vector<std::vector<double>>& level_c;
  const std::vector<std::vector<double>>& level_s;
  const CallContext& ctx;

  // The block of span m at b; `level` indexes the tables of span m (span
  // 2 m0 is level 0).
  bool run(std::size_t b, std::size_t m, std::size_t level) const {
    if (m == m0) {
      for (std::size_t u = b; u < b + m0; u += 4) {
        real_quad(re[u], re[u + 1], re[u + 2], re[u + 3], leaf, re + u, im + u);
      }
      if (m0 >= 8 && !stages(re, im, b, m0, 8, leaf, ctx)) return false;
      return !ctx.interrupted(m0 * 4);
    }
    const std::size_t h = m / 2;
    if (!run(b, h, level - 1) || !run(b + h, h, level - 1)) return false;
    const std::vector<double>& wc = level_c[level];
    const std::vector<double>& ws = level_s[level];
    const std::size_t top = wc.size();
    const std::size_t bottom = need > h ? need - h : 0;
    for (std::size_t k = 0; k < top; ++k) {
      const std::size_t q = b + k;
      const std::size_t p = q + h;
      const double t_re = wc[k] * re[p] - ws[k] * im[p];
      const double t_im = ws[k] * re[p] + wc[k] * im[p];
      if (k < bottom) {
        re[p] = re[q] - t_re;
        im[p] = im[q] - t_im;
      }
      re[q] = re[q] + t_re;
      im[q] = im[q] + t_im;
    }
    return !ctx.interrupted(top * 10);
  }
};

}  // namespace

std::optional<CoreError> fft_radix2(std::vector<double>& re, std::vector<double>& im, bool inverse,
                                    const CallContext& ctx) {
  const std::size_t n = re.size();
  QUINDLE_CHECK(im.size() == n, "fft_radix2: real and imaginary arrays differ in length");
  if (n < 2) return std::nullopt;
  QUINDLE_CHECK((n & (n - 1)) == 0, "fft_radix2: length is not a power of two");
  const unsigned bits = log2_exact(n);
  double* r = re.data();
  double* i = im.data();
  if (!for_each_reversed(bits, true, ctx, [&](std::size_t a, std::size_t b) {
        std::swap(r[a], r[b]);
        std::swap(i[a], i[b]);
      })) {
    return CoreError::interrupted();
  }
  const Twiddles tw(inverse ? 1.0 : -1.0, n, kContiguous);
  for (std::size_t m = 2; m <= n && m <= 4; m <<= 1) {
    const std::size_t h = m / 2;
    for (std::size_t b = 0; b < n; b += m) {
      for (std::size_t k = 0; k < h; ++k) {
        butterfly(r[b + k], i[b + k], r[b + k + h], i[b + k + h], tw.sc[h + k], tw.ss[h + k]);
      }
    }
  }
  if (n >= 8 && !stages(r, i, 0, n, 8, tw, ctx)) return CoreError::interrupted();
  return std::nullopt;
}

std::optional<CoreError> periodogram_autocorrelation(const double* x, std::size_t n, double mean,
                                                     bool zero, std::size_t max_lag,
                                                     std::size_t big_n, double* sums,
                                                     const CallContext& ctx) {
  const std::size_t nn = big_n;
  const unsigned bits = log2_exact(nn);
  QUINDLE_CHECK(bits >= 4 && (std::size_t{1} << bits) == nn && nn > n + max_lag,
                "periodogram_autocorrelation: bad transform length");
  // Every element is written by the first pass below: no zero fill.
  const DoubleBuffer re_buf = allocate_doubles(nn);
  const DoubleBuffer im_buf = allocate_doubles(nn);
  double* re = re_buf.get();
  double* im = im_buf.get();

  // Forward transform. Its table serves the stages up to nn/2; the last
  // stage takes its even twiddles from the table (index k of span nn is
  // index k/2 of span nn/2, the same angle) and evaluates the odd ones.
  {
    const Twiddles tw(-1.0, nn / 2, kContiguous);
    // Bit reversal, the padding and the stages of span 2 and 4 in one pass:
    // the block of four at 4u holds the inputs a, a + nn/2, a + nn/4,
    // a + 3nn/4 with a = rev(u) on bits - 2 bits. The padding enters as
    // literal zeros; from span 8 on no butterfly has an input known to be
    // zero (a < nn/4 < n, since nn < 2 (n + max_lag + 1) <= 4n - 2), so
    // nothing else is skipped.
    const std::size_t q = nn / 4;
    auto value = [&](std::size_t t) { return t < n ? (zero ? 0.0 : x[t] - mean) : 0.0; };
    if (!for_each_reversed(bits - 2, false, ctx, [&](std::size_t a, std::size_t u) {
          real_quad(value(a), value(a + 2 * q), value(a + q), value(a + 3 * q), tw, re + 4 * u,
                    im + 4 * u);
        })) {
      return CoreError::interrupted();
    }
    const std::size_t half = nn / 2;
    if (!stages(re, im, 0, half, 8, tw, ctx) || !stages(re, im, half, half, 8, tw, ctx)) {
      return CoreError::interrupted();
    }
    // The last stage, each output turned into its power imag^2 + real^2 at once.
    const double theta = stage_theta(-1.0, nn);
    double wc[kChunk], ws[kChunk];
    for (std::size_t k0 = 0; k0 < half; k0 += kChunk) {
      const std::size_t count = half - k0 < kChunk ? half - k0 : kChunk;
      for (std::size_t i = 0; i < count; i += 2) {
        wc[i] = tw.c[(k0 + i) / 2];
        ws[i] = tw.s[(k0 + i) / 2];
        const double angle = static_cast<double>(k0 + i + 1) * theta;
        ws[i + 1] = std::sin(angle);
        wc[i + 1] = std::cos(angle);
      }
      for (std::size_t i = 0; i < count; i += 4) {
        const std::size_t k = k0 + i;
        v4 c;
        load(c, wc + i);
        v4 s;
        load(s, ws + i);
        v4 xr;
        load(xr, re + k + half);
        v4 xi;
        load(xi, im + k + half);
        const v4 t_re = c * xr - s * xi;
        const v4 t_im = s * xr + c * xi;
        v4 ar;
        load(ar, re + k);
        v4 ai;
        load(ai, im + k);
        const v4 lo_r = ar + t_re;
        const v4 lo_i = ai + t_im;
        const v4 hi_r = ar - t_re;
        const v4 hi_i = ai - t_im;
        store(re + k, lo_i * lo_i + lo_r * lo_r);
        store(re + k + half, hi_i * hi_i + hi_r * hi_r);
      }
      if (ctx.interrupted(count * 16)) return CoreError::interrupted();
    }
  }

  // Inverse transform of the power spectrum (imaginary parts +0), pruned to
  // the outputs 0 .. max_lag. Of the block of span m only the first
  // min(max_lag + 1, m) outputs reach those, so every block of span m0 (the
  // largest power of two <= max_lag + 1) is transformed in full, and above m0
  // each butterfly whose outputs are unused is left out. Nothing that is
  // computed changes: the used outputs have their exact values.
  if (!for_each_reversed(bits, true, ctx,
                         [&](std::size_t a, std::size_t b) { std::swap(re[a], re[b]); })) {
    return CoreError::interrupted();
  }
  const std::size_t need = max_lag + 1;
  std::size_t m0 = 4;
  while (2 * m0 <= need) m0 <<= 1;
  const Twiddles leaf(1.0, m0, kContiguous);
  // Spans 2 m0 .. nn: the twiddles of the first min(need, m/2) butterflies.
  std::vector<std::vector<double>> level_c, level_s;
  for (std::size_t m = 2 * m0; m <= nn; m <<= 1) {
    const std::size_t top = need < m / 2 ? need : m / 2;
    const double theta = stage_theta(1.0, m);
    level_c.emplace_back(top);
    level_s.emplace_back(top);
    for (std::size_t k = 0; k < top; ++k) {
      const double angle = static_cast<double>(k) * theta;
      level_s.back()[k] = std::sin(angle);
      level_c.back()[k] = std::cos(angle);
    }
  }
  const PrunedInverse inverse{re, im, need, m0, leaf, level_c, level_s, ctx};
  std::size_t top_level = 0;
  for (std::size_t m = 4 * m0; m <= nn; m <<= 1) ++top_level;
  if (!inverse.run(0, nn, top_level)) return CoreError::interrupted();
  for (std::size_t k = 0; k < need; ++k) sums[k] = re[k];
  return std::nullopt;
}

}  // namespace quindle
