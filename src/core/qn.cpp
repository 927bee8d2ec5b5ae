// Q_n: the exact selection of the k-th smallest pairwise distance in the
// sorted difference matrix, and the factor that makes it consistent for the
// standard deviation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qn_work.h"
#include "robust.h"

namespace quindle {
namespace robust_detail {
namespace {

// The counts of cells < trial (lt) and <= trial (le) in one row.
struct RowCounts {
  std::uint64_t lt;
  std::uint64_t le;
};

// The counts for row i, whose value is yi and whose counts lie in
// [first, last] (first = left_i - 1, last = right_i; see qn_raw), continuing
// from the counts of the row below (both counts fall as i rises).
// Cell (i, c) is yi - y[n - c + 1].
inline RowCounts count_row(const double* y, std::uint64_t n, double trial, double yi,
                           std::uint64_t first, std::uint64_t last, RowCounts from) {
  std::uint64_t j = from.lt < first ? first : from.lt;
  QUINDLE_CHECK(j <= last, "Q_n count outside the live band");
  // Up to four columns per step without branching on the data: the tests are
  // monotone in the column, so their sum is the advance. Columns past `last`
  // are masked (their cells may read the padding below y[1]). Column j + 1 is
  // y[n - j]; the pointer is formed from n - j >= 0 (j <= last <= n) and moved
  // back by at most three, so it stays inside the padded buffer.
  for (;;) {
    const double* col = y + (n - j);
    const bool a1 = (j + 1 <= last) & (yi - col[0] < trial);
    const bool a2 = (j + 2 <= last) & (yi - col[-1] < trial);
    const bool a3 = (j + 3 <= last) & (yi - col[-2] < trial);
    const bool a4 = (j + 4 <= last) & (yi - col[-3] < trial);
    j += static_cast<std::uint64_t>(a1) + a2 + a3 + a4;
    if (!a4) break;
  }
  std::uint64_t jq = from.le < j ? j : from.le;
  while (jq < last && !(yi - y[n - jq] > trial)) ++jq;
  return RowCounts{j, jq};
}

// SplitMix64 (Steele, Lea and Flood, 2014): a small generator of 64-bit
// values, seeded with a constant so that every call with the same series draws
// the same samples; its output only steers the search, never the result.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Uniform on [0, 1), 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

constexpr std::uint64_t kSampleSeed = 0x5DEECE66Du;

// Sampled cells per round: a quarter of the rows, between kSampleMin and
// kSampleMax, so that sorting the sample costs about as much as one counting
// sweep; the sample's quantiles then cut the live cells by a factor of about
// sqrt(sample) / 7 per round.
constexpr std::size_t kSampleMin = 64;
constexpr std::size_t kSampleMax = std::size_t{1} << 16;

// ws.sample = s live cells of rows 2..n (live = their number, > s): a
// stratified sample, one cell at a uniform position within each of s equal
// slices of the live cells taken row by row in increasing order of i and j.
// One pass over the rows; false when the context said stop.
bool draw_sample(QnWork& ws, std::uint64_t n, const std::uint64_t* left,
                 const std::uint64_t* right, std::uint64_t live, std::size_t s, SplitMix64& rng,
                 const CallContext& ctx) {
  const double* y = ws.y();
  double* out = ws.sample.data();
  const double slice = static_cast<double>(live) / static_cast<double>(s);
  std::size_t t = 0;
  std::uint64_t pos = 0;
  auto place = [&](std::size_t slot) {
    const double at = (static_cast<double>(slot) + rng.uniform()) * slice;
    std::uint64_t p = at < static_cast<double>(live) ? static_cast<std::uint64_t>(at) : live - 1;
    return p < pos ? pos : p;  // positions never decrease
  };
  pos = place(0);
  std::uint64_t cum = 0;  // live cells in the rows before row i
  const bool drawn = polled_for(2, n + 1, 2, ctx, [&](std::size_t i) {
    const std::uint64_t w = right[i] + 1 - left[i];
    while (t < s && pos - cum < w) {
      const std::uint64_t col = left[i] + (pos - cum);
      out[t] = y[i] - y[n + 1 - col];
      if (++t < s) pos = place(t);
    }
    cum += w;
  });
  QUINDLE_CHECK(!drawn || t == s, "Q_n sample outside the live cells");
  return drawn;
}

// Sums over all rows of the counts of one counting sweep.
struct SweepSums {
  std::uint64_t lt_lo;  // cells < lo
  std::uint64_t le_lo;  // cells <= lo
  std::uint64_t lt_hi;  // cells < hi
  std::uint64_t le_hi;  // cells <= hi
};

// One bottom-up sweep that counts, row by row, the cells below and up to two
// live values lo <= hi, each row continuing from the counts of the row below;
// p_i = (cells <= lo) + 1 and q_i = cells < hi, the rows of the live band
// between the two. Nothing when the context said stop.
std::optional<SweepSums> count_sweep(const double* y, std::uint64_t n, double lo, double hi,
                                     const std::uint64_t* left, const std::uint64_t* right,
                                     std::uint64_t* p, std::uint64_t* q, const CallContext& ctx) {
  RowCounts at_lo{0, 0};
  RowCounts at_hi{0, 0};
  SweepSums sums{0, 0, 0, 0};
  for (std::uint64_t i = n; i >= 1; --i) {
    if ((i & 0xFFFF) == 0 && ctx.interrupted(0x10000 * 8)) return std::nullopt;
    at_lo = count_row(y, n, lo, y[i], left[i] - 1, right[i], at_lo);
    at_hi = count_row(y, n, hi, y[i], left[i] - 1, right[i], at_hi);
    p[i] = at_lo.le + 1;
    q[i] = at_hi.lt;
    sums.lt_lo += at_lo.lt;
    sums.le_lo += at_lo.le;
    sums.lt_hi += at_hi.lt;
    sums.le_hi += at_hi.le;
  }
  return sums;
}

// The k-th smallest pairwise distance of ws.y()[1..n] (sorted, n >= 2), by
// exact selection in the matrix with cells (i, j) = y_i - y_{n-j+1} of Croux
// and Rousseeuw (1992). Rows increase along j and columns along i, so the
// cells below any value form a staircase that one sweep counts. Row i holds
// the distances y_i - y_m, m < i, in columns n-i+2 .. n; the n(n+1)/2 cells
// left of that band (all <= 0) count as passed, so the target has rank
// knew = k + n(n+1)/2 in the whole matrix.
//
// The live cells of row i are the columns left_i .. right_i: every cell left
// of them is known to lie below the target (or outside the band), every cell
// right of them above it, and nl and nr are the sums of left_i - 1 and of
// right_i. Each round samples the live cells, takes two sample quantiles lo and
// hi just below and above the target's expected place (Floyd and Rivest,
// 1975), and counts exactly the cells below and up to each in one sweep. The
// target is then lo or hi, lies strictly between them (the usual case: only
// the cells between stay live), or, when the sample misled, lies below lo or
// above hi, and a second sweep cuts the live cells at that pivot. Once at most
// max(n, kEnumerateMin) cells are live they are enumerated and the target is
// selected among them.
// Sampling only decides how fast the live band shrinks; the result is the
// order statistic whatever the samples.
//
// Both pivots are live cells, so every cell left of the band lies below them
// and every cell right of it above them: a row's counts lie in
// [left_i - 1, right_i], and the sweep starts each row at left_i - 1 and stops
// at right_i. The cells left of the band in the first round are <= 0 and are
// counted as below a pivot of 0 too, in keeping with knew.
//
// Returns nothing when the context said stop.
std::optional<double> qn_raw(QnWork& ws, std::uint64_t n, double bracket_sd,
                             const CallContext& ctx) {
  const double* y = ws.y();
  std::uint64_t* left = ws.left.data();
  std::uint64_t* right = ws.right.data();
  std::uint64_t* p = ws.p.data();
  std::uint64_t* q = ws.q.data();

  const std::uint64_t half = n / 2;
  const std::uint64_t k = half * (half + 1) / 2;
  const std::uint64_t outside = n * (n + 1) / 2;
  const std::uint64_t knew = k + outside;

  const bool started = polled_for(1, n + 1, 1, ctx, [&](std::size_t i) {
    left[i] = n - i + 2;
    right[i] = n;
  });
  if (!started) return std::nullopt;
  std::uint64_t nl = outside;  // cells known to lie below the target
  std::uint64_t nr = n * n;    // cells known to lie at or below the upper bound

  const std::size_t s = std::min(kSampleMax, std::max<std::size_t>(kSampleMin, n / 4));
  const std::uint64_t enumerable = std::max<std::uint64_t>(n, kEnumerateMin);
  SplitMix64 rng(kSampleSeed);
  while (nr - nl > enumerable) {
    ws.sample.resize(s);
    const std::uint64_t live = nr - nl;
    if (!draw_sample(ws, n, left, right, live, s, rng, ctx)) return std::nullopt;
    if (ctx.interrupted(16 * s)) return std::nullopt;
    std::sort(ws.sample.begin(), ws.sample.end());
    // The target is the r-th of the live cells; in the sorted sample it is
    // expected near place share * s.
    const double share = static_cast<double>(knew - nl) / static_cast<double>(live);
    const double at = share * static_cast<double>(s);
    const double spread =
        bracket_sd * std::sqrt(share * (1.0 - share) * static_cast<double>(s)) + 1.0;
    const double below = std::floor(at - spread);
    const double above = std::ceil(at + spread);
    const std::size_t ilo = below > 0.0 ? static_cast<std::size_t>(below) : 0;
    const std::size_t ihi = above < static_cast<double>(s - 1) ? static_cast<std::size_t>(above) : s - 1;
    const double lo = ws.sample[ilo];
    const double hi = ws.sample[ihi];

    std::optional<SweepSums> sums = count_sweep(y, n, lo, hi, left, right, p, q, ctx);
    if (!sums) return std::nullopt;
    if (knew <= sums->lt_lo) {
      // Below lo: keep the cells < lo, counted again with lo as both pivots.
      sums = count_sweep(y, n, lo, lo, left, right, p, q, ctx);
      if (!sums) return std::nullopt;
      std::swap(right, q);
      nr = sums->lt_lo;
    } else if (knew <= sums->le_lo) {
      return lo;
    } else if (knew <= sums->lt_hi) {
      std::swap(left, p);
      std::swap(right, q);
      nl = sums->le_lo;
      nr = sums->lt_hi;
    } else if (knew <= sums->le_hi) {
      return hi;
    } else {
      // Above hi: keep the cells > hi, counted again with hi as both pivots.
      sums = count_sweep(y, n, hi, hi, left, right, p, q, ctx);
      if (!sums) return std::nullopt;
      std::swap(left, p);
      nl = sums->le_lo;
    }
  }

  std::vector<double>& cells = ws.cells;
  cells.clear();
  const bool listed = polled_for(2, n + 1, 2, ctx, [&](std::size_t i) {
    for (std::uint64_t j = left[i]; j <= right[i]; ++j) cells.push_back(y[i] - y[n - j + 1]);
  });
  if (!listed || ctx.interrupted(4 * cells.size())) return std::nullopt;
  const std::uint64_t rank = knew - nl;
  QUINDLE_CHECK(rank >= 1 && rank <= cells.size(), "Q_n target rank outside the live cells");
  const auto target = cells.begin() + static_cast<std::ptrdiff_t>(rank - 1);
  std::nth_element(cells.begin(), target, cells.end());
  return *target;
}

// c_n = 2.21914 * d_n: the consistency constant at the normal model (Rousseeuw
// and Croux, 1993) times the finite-sample correction, tabulated up to n = 12
// and approximated by rational functions of 1/n beyond.
double qn_factor(std::uint64_t n) {
  static constexpr double kSmall[13] = {0.0,
                                        0.0,
                                        0.88622687384,
                                        2.205048461,
                                        1.1388848394,
                                        1.8729763514,
                                        1.3585575079999999,
                                        1.9057308578,
                                        1.4866684602,
                                        1.9382856415999998,
                                        1.5980914795999999,
                                        1.9729486083999999,
                                        1.6808432102};
  if (n <= 12) return kSmall[n];
  const double r = static_cast<double>(n);
  double d;
  if (n % 2 == 1) {
    d = ((-5.172 / r - 2.1284) / r + 1.60188) / r + 1.0;
  } else {
    d = (((-77.0 / r + 6.987) / r + 1.9654) / r + 3.67561) / r + 1.0;
  }
  return (1.0 / d) * 2.21914;
}

}  // namespace

Result<double> qn_with(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx,
                       double bracket_sd) {
  if (n < 2) return 0.0;
  bool finite = true;
  const bool scanned =
      polled_for(0, n, 1, ctx, [&](std::size_t t) { finite = finite && std::isfinite(x[t]); });
  if (!finite) return CoreError::non_finite();
  if (!scanned) return CoreError::interrupted();
  // Counts of up to n^2 matrix cells are kept in 64 bits.
  QUINDLE_CHECK(static_cast<std::uint64_t>(n) <= 0xFFFFFFFFu, "Q_n series longer than 2^32 - 1");
  if (!ws.reserve(n, ctx)) return CoreError::interrupted();
  if (!sort_series(x, n, ws, ctx)) return CoreError::interrupted();
  const std::optional<double> raw = qn_raw(ws, n, bracket_sd, ctx);
  if (!raw) return CoreError::interrupted();
  return *raw * qn_factor(n);
}

}  // namespace robust_detail

Result<double> qn(SeriesView x, const CallContext& ctx) {
  robust_detail::QnWork ws;
  return robust_detail::qn_with(x.data(), x.size(), ws, ctx);
}

namespace detail {

Result<double> qn_bracketed(const std::vector<double>& x, double bracket_sd) {
  robust_detail::QnWork ws;
  return robust_detail::qn_with(x.data(), x.size(), ws, CallContext(), std::max(bracket_sd, 0.0));
}

}  // namespace detail

}  // namespace quindle
