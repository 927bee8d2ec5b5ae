#include "fft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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
// and run depth first; the larger ones run over the whole array, several
// stages a pass (see `pass`).
constexpr std::size_t kContiguous = std::size_t{1} << 15;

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

// An uninitialised array of doubles, on a cache line of its own where POSIX
// allows (so that the four-double loads of the vector loops never straddle
// two lines), in ordinary pages: transparent huge pages, asked for with
// madvise, made the first touch of fresh memory up to 15 times slower on a
// virtual machine, where each new 2 MiB block had to be backed by the host
// (0.35 to 1.5 s for 128 MiB, against 60 to 100 ms in 4 KiB pages).
struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};
using DoubleBuffer = std::unique_ptr<double[], FreeDeleter>;

DoubleBuffer allocate_doubles(std::size_t count) {
  const std::size_t bytes = count == 0 ? sizeof(double) : count * sizeof(double);
  void* p = nullptr;
#if defined(__unix__) || defined(__APPLE__)
  if (posix_memalign(&p, 64, bytes) != 0) p = nullptr;
#else
  p = std::malloc(bytes);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return DoubleBuffer(static_cast<double*>(p));
}

double stage_theta(double sign, std::size_t m) { return sign * kTwoPi / static_cast<double>(m); }

// cos and sin of j * theta_M (theta_M = -+2 pi / M) for the spans M and
// indices j of one direction, served from a table of span T: entry i holds
// the angle i * theta_T (i < T / 2). For M <= T, theta_M = (T / M) theta_T
// exactly (both are 2 pi rounded once and scaled by powers of two), so j *
// theta_M and (j T / M) * theta_T are the same exact product rounded once:
// the same angle, hence the same sine and cosine, as evaluating them stage by
// stage. For M > T the indices that are multiples of M / T come from the
// table the same way and the others are evaluated directly.
struct Table {
  double sign;
  std::size_t span;
  DoubleBuffer c, s;  // span / 2 entries

  Table(double sign_in, std::size_t span_in) : sign(sign_in), span(span_in) {
    const std::size_t half = span / 2;
    c = allocate_doubles(half);
    s = allocate_doubles(half);
    const double theta = stage_theta(sign, span);
    for (std::size_t j = 0; j < half; ++j) {
      const double angle = static_cast<double>(j) * theta;
      s[j] = std::sin(angle);
      c[j] = std::cos(angle);
    }
  }

  void at(std::size_t m, std::size_t j, double& cs, double& sn) const {
    if (m <= span) {
      const std::size_t i = j * (span / m);
      cs = c[i];
      sn = s[i];
      return;
    }
    const std::size_t ratio = m / span;
    if (j % ratio == 0) {
      cs = c[j / ratio];
      sn = s[j / ratio];
      return;
    }
    const double angle = static_cast<double>(j) * stage_theta(sign, m);
    sn = std::sin(angle);
    cs = std::cos(angle);
  }
};

// The twiddle factors of one column of a transform. A transform of N points
// whose first stages (spans up to C) are done splits into C columns: the
// points p = u C + s with the same s, which every later stage pairs only
// among themselves. Column s, stored compactly at u, is transformed by the
// stages of span m = 2, 4, ... N / C over u, and its butterfly k of span m is
// butterfly C k + s of span C m of the whole transform. C = 1 is the whole
// transform. Compact stages up to `small` read contiguous copies (stage m at
// [m/2, m)); larger ones read the table.
struct Twiddles {
  const Table& table;
  std::size_t cols, col;
  std::size_t small = 0;
  std::vector<double> sc, ss;

  Twiddles(const Table& table_in, std::size_t cols_in, std::size_t col_in, std::size_t small_in,
           std::size_t size)
      : table(table_in), cols(cols_in), col(col_in) {
    small = small_in < size ? small_in : size;
    sc.assign(small, 0.0);
    ss.assign(small, 0.0);
    for (std::size_t m = 2; m <= small; m <<= 1) {
      for (std::size_t k = 0; k < m / 2; ++k) at(m, k, sc[m / 2 + k], ss[m / 2 + k]);
    }
  }

  void at(std::size_t m, std::size_t k, double& cs, double& sn) const {
    table.at(cols * m, cols * k + col, cs, sn);
  }

  // The twiddles of compact span m at k = k0 .. k0 + count - 1 into wc, ws.
  void fill(std::size_t m, std::size_t k0, std::size_t count, double* wc, double* ws) const {
    if (m <= small) {
      std::memcpy(wc, sc.data() + m / 2 + k0, count * sizeof(double));
      std::memcpy(ws, ss.data() + m / 2 + k0, count * sizeof(double));
      return;
    }
    const std::size_t full = cols * m;
    const std::size_t j0 = cols * k0 + col;
    if (full <= table.span) {
      // Entry j T / M for j = j0, j0 + cols, ...: a constant stride.
      const std::size_t scale = table.span / full;
      const double* c = table.c.get() + j0 * scale;
      const double* s = table.s.get() + j0 * scale;
      const std::size_t stride = cols * scale;
      for (std::size_t i = 0; i < count; ++i) {
        wc[i] = c[i * stride];
        ws[i] = s[i * stride];
      }
      return;
    }
    // Entries j / (M / T) where M / T divides j; the others directly.
    const std::size_t ratio = full / table.span;
    unsigned shift = 0;
    while ((std::size_t{1} << shift) < ratio) ++shift;
    const double theta = stage_theta(table.sign, full);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t j = j0 + i * cols;
      if ((j & (ratio - 1)) == 0) {
        wc[i] = table.c[j >> shift];
        ws[i] = table.s[j >> shift];
      } else {
        const double angle = static_cast<double>(j) * theta;
        ws[i] = std::sin(angle);
        wc[i] = std::cos(angle);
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

// The most stages one pass runs, and the twiddles it gathers per run.
constexpr unsigned kMaxPassStages = 4;
constexpr std::size_t kPassChunk = 128;

// The `Depth` stages of spans m_top / 2^(Depth-1) .. m_top (the smallest at
// least 8) on the blocks of span m_top from b to end, in one pass over them.
// With g = 2^Depth and q = m_top / g, the points blk + k + j q (j < g) of a
// block pass through every butterfly of these stages that writes them:
// stage t (span q 2^(t+1)) pairs j with j + 2^t (bit t of j clear) with the
// twiddle k + (j mod 2^t) q. The butterflies of one stage are independent,
// so the values are those of the stage-by-stage loop. With `power`, the last
// stage writes imag^2 + real^2 of each output to re instead of the output.
template <unsigned Depth>
QUINDLE_VECTOR_CLONES bool pass_of(double* re, double* im, std::size_t b, std::size_t end,
                                   std::size_t m_top, const Twiddles& tw, bool power,
                                   const CallContext& ctx) {
  constexpr std::size_t g = std::size_t{1} << Depth;
  const std::size_t q = m_top >> Depth;
  double wc[g - 1][kPassChunk];
  double ws[g - 1][kPassChunk];
  for (std::size_t k0 = 0; k0 < q; k0 += kPassChunk) {
    const std::size_t count = q - k0 < kPassChunk ? q - k0 : kPassChunk;
    for (unsigned t = 0; t < Depth; ++t) {
      const std::size_t h = std::size_t{1} << t;
      for (std::size_t rho = 0; rho < h; ++rho) {
        tw.fill(q << (t + 1), k0 + rho * q, count, wc[h - 1 + rho], ws[h - 1 + rho]);
      }
    }
    for (std::size_t blk = b; blk < end; blk += m_top) {
      for (std::size_t i = 0; i < count; i += 4) {
        const std::size_t base = blk + k0 + i;
        v4 xr[g], xi[g];
        for (std::size_t j = 0; j < g; ++j) {
          load(xr[j], re + base + j * q);
          load(xi[j], im + base + j * q);
        }
        for (unsigned t = 0; t + 1 < Depth; ++t) {
          const std::size_t h = std::size_t{1} << t;
          for (std::size_t j = 0; j < g; ++j) {
            if (j & h) continue;
            const std::size_t run = h - 1 + (j & (h - 1));
            v4 c;
            load(c, wc[run] + i);
            v4 s;
            load(s, ws[run] + i);
            const v4 t_re = c * xr[j + h] - s * xi[j + h];
            const v4 t_im = s * xr[j + h] + c * xi[j + h];
            xr[j + h] = xr[j] - t_re;
            xi[j + h] = xi[j] - t_im;
            xr[j] = xr[j] + t_re;
            xi[j] = xi[j] + t_im;
          }
        }
        constexpr std::size_t h = g / 2;
        for (std::size_t j = 0; j < h; ++j) {
          v4 c;
          load(c, wc[h - 1 + j] + i);
          v4 s;
          load(s, ws[h - 1 + j] + i);
          const v4 t_re = c * xr[j + h] - s * xi[j + h];
          const v4 t_im = s * xr[j + h] + c * xi[j + h];
          const v4 lo_r = xr[j] + t_re;
          const v4 lo_i = xi[j] + t_im;
          const v4 hi_r = xr[j] - t_re;
          const v4 hi_i = xi[j] - t_im;
          if (power) {
            store(re + base + j * q, lo_i * lo_i + lo_r * lo_r);
            store(re + base + (j + h) * q, hi_i * hi_i + hi_r * hi_r);
          } else {
            store(re + base + j * q, lo_r);
            store(im + base + j * q, lo_i);
            store(re + base + (j + h) * q, hi_r);
            store(im + base + (j + h) * q, hi_i);
          }
        }
      }
      if (ctx.interrupted(count * g * Depth * 5)) return false;
    }
  }
  return true;
}

bool pass(double* re, double* im, std::size_t b, std::size_t end, std::size_t m_top, unsigned depth,
          const Twiddles& tw, bool power, const CallContext& ctx) {
  switch (depth) {
    case 1:
      return pass_of<1>(re, im, b, end, m_top, tw, power, ctx);
    case 2:
      return pass_of<2>(re, im, b, end, m_top, tw, power, ctx);
    case 3:
      return pass_of<3>(re, im, b, end, m_top, tw, power, ctx);
    case 4:
      return pass_of<4>(re, im, b, end, m_top, tw, power, ctx);
    default:
      QUINDLE_CHECK(depth == kMaxPassStages, "fft pass: depth out of range");
      return pass_of<kMaxPassStages>(re, im, b, end, m_top, tw, power, ctx);
  }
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
           pass(re, im, b, b + size, size, 1, tw, false, ctx);
  }
  const std::size_t quarter = size / 4;
  for (std::size_t j = 0; j < 4; ++j) {
    if (!stages_depth_first(re, im, b + j * quarter, quarter, m_first, tw, ctx)) return false;
  }
  return pass(re, im, b, b + size, size, 2, tw, false, ctx);
}

// Stages m_first .. size of the block at b: depth first up to the span of
// the contiguous tables, then the larger stages over the whole block in as
// few passes as kMaxPassStages allows, of nearly equal depth. With `power`,
// the last stage writes the power spectrum to re.
bool stages(double* re, double* im, std::size_t b, std::size_t size, std::size_t m_first,
            const Twiddles& tw, const CallContext& ctx, bool power = false) {
  // With `power` at least the last stage is left to a pass.
  const std::size_t cap = power ? size / 2 : size;
  const std::size_t unit = cap < tw.small ? cap : tw.small;
  QUINDLE_CHECK(unit >= m_first, "fft stages: block smaller than its first stage");
  for (std::size_t u = b; u < b + size; u += unit) {
    if (!stages_depth_first(re, im, u, unit, m_first, tw, ctx)) return false;
  }
  unsigned left = 0;
  for (std::size_t s = 2 * unit; s <= size; s <<= 1) ++left;
  const unsigned passes = (left + kMaxPassStages - 1) / kMaxPassStages;
  std::size_t m = unit;
  for (unsigned p = 0; p < passes; ++p) {
    const unsigned depth = (left + (passes - p) - 1) / (passes - p);
    left -= depth;
    m <<= depth;
    if (!pass(re, im, b, b + size, m, depth, tw, power && p + 1 == passes, ctx)) return false;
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

// The twiddles of the full spans 2, 4 and 8.
struct FirstSpans {
  double c2, s2, c4[2], s4[2], c8[4], s8[4];
};

// Bit reversal, the padding and the stages of span 2, 4 and 8 of column C
// (of two) in one pass: the block of eight at 8v holds the inputs
// a + rev3(i) nn/8 with a = rev(v) on bits - 3 bits, and its points C, C + 2,
// C + 4, C + 6 go to 4v .. 4v + 3 of the column. The padding enters as
// literal zeros (imaginary parts +0) through the general butterflies; from
// span 16 on no butterfly has an input known to be zero (a < nn/4 < n, since
// nn < 2 (n + max_lag + 1) <= 4n - 2), so nothing else is skipped. The
// values are r_t = x_t - mean, or exactly 0 when `zero` is set.
template <std::size_t C>
bool first_stages(const double* x, std::size_t n, double mean, bool zero, unsigned bits,
                  const FirstSpans& w, double* re, double* im, const CallContext& ctx) {
  const std::size_t e = (std::size_t{1} << bits) / 8;
  auto value = [&](std::size_t t) { return t < n && !zero ? x[t] - mean : 0.0; };
  // Scalars rather than arrays: stores of single lanes followed by a vector
  // load of the pair stall store forwarding.
  return for_each_reversed(bits - 3, false, ctx, [&](std::size_t a, std::size_t v) {
    const double z = 0.0;
    double r0 = value(a), r1 = value(a + 4 * e), r2 = value(a + 2 * e), r3 = value(a + 6 * e);
    double r4 = value(a + e), r5 = value(a + 5 * e), r6 = value(a + 3 * e), r7 = value(a + 7 * e);
    double i0 = z, i1 = z, i2 = z, i3 = z, i4 = z, i5 = z, i6 = z, i7 = z;
    butterfly(r0, i0, r1, i1, w.c2, w.s2);
    butterfly(r2, i2, r3, i3, w.c2, w.s2);
    butterfly(r4, i4, r5, i5, w.c2, w.s2);
    butterfly(r6, i6, r7, i7, w.c2, w.s2);
    // Points C, C + 2, C + 4, C + 6 of the block.
    double& pr0 = C == 0 ? r0 : r1;
    double& pi0 = C == 0 ? i0 : i1;
    double& pr2 = C == 0 ? r2 : r3;
    double& pi2 = C == 0 ? i2 : i3;
    double& pr4 = C == 0 ? r4 : r5;
    double& pi4 = C == 0 ? i4 : i5;
    double& pr6 = C == 0 ? r6 : r7;
    double& pi6 = C == 0 ? i6 : i7;
    butterfly(pr0, pi0, pr2, pi2, w.c4[C], w.s4[C]);
    butterfly(pr4, pi4, pr6, pi6, w.c4[C], w.s4[C]);
    butterfly(pr0, pi0, pr4, pi4, w.c8[C], w.s8[C]);
    butterfly(pr2, pi2, pr6, pi6, w.c8[C + 2], w.s8[C + 2]);
    double* out_r = re + 4 * v;
    double* out_i = im + 4 * v;
    out_r[0] = pr0;
    out_r[1] = pr2;
    out_r[2] = pr4;
    out_r[3] = pr6;
    out_i[0] = pi0;
    out_i[1] = pi2;
    out_i[2] = pi4;
    out_i[3] = pi6;
  });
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
  const Table table(inverse ? 1.0 : -1.0, n);
  const Twiddles tw(table, 1, 0, kContiguous, n);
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
  QUINDLE_CHECK(bits >= 5 && (std::size_t{1} << bits) == nn && nn > n + max_lag,
                "periodogram_autocorrelation: bad transform length");
  // The transform runs as two columns of nn / 2 points, one after the other
  // in the same buffer (see Twiddles): after the stage of span 2 the even and
  // the odd points are never paired again, and the inverse's last stage
  // joins the transforms of the even and of the odd frequencies. So column c
  // holds X_{2u+c} after the forward stages, its power spectrum is the input
  // of the inverse's half at c nn / 2, and only the first max_lag + 1
  // outputs of that half are kept. Every element is written before it is
  // read: no zero fill.
  const std::size_t half = nn / 2;
  const DoubleBuffer re_buf = allocate_doubles(half);
  const DoubleBuffer im_buf = allocate_doubles(half);
  double* re = re_buf.get();
  double* im = im_buf.get();

  // One table for both columns' forward stages: span nn / 2; the odd
  // twiddles of span nn (the last stage of column 1) are evaluated directly.
  const Table table(-1.0, half);

  // The inverse is pruned to the outputs 0 .. max_lag. Of the block of span
  // m only the first min(max_lag + 1, m) outputs reach those, so every block
  // of span m0 (the largest power of two <= max_lag + 1) is transformed in
  // full, and above m0 each butterfly whose outputs are unused is left out.
  // Nothing that is computed changes: the used outputs have their exact
  // values.
  const std::size_t need = max_lag + 1;
  std::size_t m0 = 4;
  while (2 * m0 <= need) m0 <<= 1;
  const Table leaf_table(1.0, m0);
  const Twiddles leaf(leaf_table, 1, 0, kContiguous, m0);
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
  std::size_t top_level = 0;
  for (std::size_t m = 4 * m0; m <= nn; m <<= 1) ++top_level;
  const PrunedInverse inverse{im, re, need, m0, leaf, level_c, level_s, ctx};
  // The first `need` outputs of the inverse's two halves.
  std::vector<double> kept_re(2 * need), kept_im(2 * need);

  // Full spans 2, 4, 8 (the stages before the columns are compact) from
  // table entries.
  FirstSpans spans;
  table.at(2, 0, spans.c2, spans.s2);
  for (std::size_t k = 0; k < 2; ++k) table.at(4, k, spans.c4[k], spans.s4[k]);
  for (std::size_t k = 0; k < 4; ++k) table.at(8, k, spans.c8[k], spans.s8[k]);

  for (std::size_t c = 0; c < 2; ++c) {
    const Twiddles tw(table, 2, c, kContiguous, half);
    const bool done = c == 0 ? first_stages<0>(x, n, mean, zero, bits, spans, re, im, ctx)
                             : first_stages<1>(x, n, mean, zero, bits, spans, re, im, ctx);
    if (!done) return CoreError::interrupted();
    // The column's other stages; the last writes the power spectrum
    // imag^2 + real^2 of X_{2u+c} at u.
    if (!stages(re, im, 0, half, 8, tw, ctx, true)) return CoreError::interrupted();
    // The inverse's half at c nn/2 holds the spectrum at rev(c nn/2 + u),
    // which is 2 rev(u) + c with rev on bits - 1 bits: this column reversed,
    // copied into the imaginary buffer (free now), which then serves as the
    // inverse's real parts and the real buffer as its imaginary parts.
    if (!for_each_reversed(bits - 1, false, ctx,
                           [&](std::size_t u, std::size_t r) { im[r] = re[u]; })) {
      return CoreError::interrupted();
    }
    if (!inverse.run(0, half, top_level - 1)) return CoreError::interrupted();
    std::memcpy(kept_re.data() + c * need, im, need * sizeof(double));
    std::memcpy(kept_im.data() + c * need, re, need * sizeof(double));
  }

  // The inverse's last stage, on the first `need` points of each half
  // (need <= nn / 2, so only the top outputs q + t).
  const std::vector<double>& wc = level_c[top_level];
  const std::vector<double>& ws = level_s[top_level];
  for (std::size_t k = 0; k < need; ++k) {
    const double pr = kept_re[need + k];
    const double pi = kept_im[need + k];
    const double t_re = wc[k] * pr - ws[k] * pi;
    sums[k] = kept_re[k] + t_re;
  }
  return std::nullopt;
}

}  // namespace quindle
