// Q_n: the exact selection of the k-th smallest pairwise distance in the
// sorted difference matrix, and the factor that makes it consistent for the
// standard deviation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// Live cells that are enumerated and selected among directly, at least: below
// a couple of thousand that is faster than a sampled round (so up to n = 64
// nothing is sampled).
constexpr std::uint64_t kEnumerateMin = 2048;

// Otherwise the rounds go on until at most n / kEnumerateDivisor cells are
// live, which bounds the storage of the enumeration (n / 2 doubles). Against
// n (one round fewer now and then), measured alternately at n = 1e4 .. 1e7:
// the same time within the noise, and a quarter of n is slower at 1e5.
constexpr std::uint64_t kEnumerateDivisor = 2;

// Sampled cells per round: a quarter of the rows, between kSampleMin and
// kSampleMax, so that sorting the sample costs about as much as one counting
// sweep; the sample's quantiles then cut the live cells by a factor of about
// sqrt(sample) / 7 per round.
constexpr std::size_t kSampleMin = 64;
constexpr std::size_t kSampleMax = std::size_t{1} << 16;

// The two pivots of a round: sorts the sample (s values) and takes its values
// just below and above the target's expected place share * s, bracket_sd
// standard deviations of that place (a binomial count) either side, plus one
// (Floyd and Rivest, 1975).
std::pair<double, double> pivots(std::vector<double>& sample, double share, double bracket_sd) {
  const std::size_t s = sample.size();
  std::sort(sample.begin(), sample.end());
  const double at = share * static_cast<double>(s);
  const double spread =
      bracket_sd * std::sqrt(share * (1.0 - share) * static_cast<double>(s)) + 1.0;
  const double below = std::floor(at - spread);
  const double above = std::ceil(at + spread);
  const std::size_t ilo = below > 0.0 ? static_cast<std::size_t>(below) : 0;
  const std::size_t ihi =
      above < static_cast<double>(s - 1) ? static_cast<std::size_t>(above) : s - 1;
  return {sample[ilo], sample[ihi]};
}

// ws.sample = s live cells of rows 2..n (live = their number, > s): a
// stratified sample, one cell at a uniform position within each of s equal
// slices of the live cells taken row by row in increasing order of i and j.
// One pass over the rows; false when the context said stop.
bool draw_sample(QnWork& ws, std::uint64_t n, std::uint64_t live, std::size_t s, SplitMix64& rng,
                 const CallContext& ctx) {
  const double* y = ws.y();
  const std::uint32_t* below = ws.below();
  const std::uint32_t* right = ws.right();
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
    const std::uint64_t first = below[i];
    const std::uint64_t w = right[i] - first;
    while (t < s && pos - cum < w) {
      const std::uint64_t col = first + 1 + (pos - cum);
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

// Polls once per this many rows of a sweep (a row costs about eight cell
// tests on average).
constexpr std::uint64_t kSweepPollRows = 0x10000;

// body(i) for the rows i = n .. 1, bottom-up, with a poll of the context every
// kSweepPollRows rows; false when the context said stop.
template <class Body>
bool sweep_rows(std::uint64_t n, const CallContext& ctx, Body body) {
  for (std::uint64_t i = n; i >= 1; --i) {
    if ((i & (kSweepPollRows - 1)) == 0 && ctx.interrupted(kSweepPollRows * 8)) return false;
    body(i);
  }
  return true;
}

// One bottom-up sweep that counts, row by row, the cells below and up to two
// live values lo <= hi, each row continuing from the counts of the row below,
// and narrows the live band to the cells between them in place:
// below_i = cells <= lo, right_i = cells < hi. Nothing when the context said
// stop.
std::optional<SweepSums> count_sweep(QnWork& ws, std::uint64_t n, double lo, double hi,
                                     const CallContext& ctx) {
  const double* y = ws.y();
  std::uint32_t* below = ws.below();
  std::uint32_t* right = ws.right();
  RowCounts at_lo{0, 0};
  RowCounts at_hi{0, 0};
  SweepSums sums{0, 0, 0, 0};
  const bool swept = sweep_rows(n, ctx, [&](std::uint64_t i) {
    const std::uint64_t first = below[i];
    const std::uint64_t last = right[i];
    at_lo = count_row(y, n, lo, y[i], first, last, at_lo);
    at_hi = count_row(y, n, hi, y[i], first, last, at_hi);
    below[i] = static_cast<std::uint32_t>(at_lo.le);
    right[i] = static_cast<std::uint32_t>(at_hi.lt);
    sums.lt_lo += at_lo.lt;
    sums.le_lo += at_lo.le;
    sums.lt_hi += at_hi.lt;
    sums.le_hi += at_hi.le;
  });
  if (!swept) return std::nullopt;
  return sums;
}

// The live band between two other values, after count_sweep narrowed it to
// (lo, hi) and the target proved to lie outside: below_i = cells <= lower,
// and right_i = cells < upper, or n when there is no upper bound yet. When
// the target lies below lo, lower is the bound the band had before (-inf at
// first) and upper = lo; every count then lies between the band's start
// (n - i + 1) and the narrowed right_i. When it lies above hi, lower = hi
// and upper the bound before; every count lies between the narrowed below_i
// and n. One sweep; returns the sum of the new below_i (first) and right_i
// (second), or nothing when the context said stop.
std::optional<std::pair<std::uint64_t, std::uint64_t>> rebound_sweep(QnWork& ws, std::uint64_t n,
                                                                     double lower,
                                                                     std::optional<double> upper,
                                                                     bool from_band_start,
                                                                     const CallContext& ctx) {
  RowCounts at[2] = {{0, 0}, {0, 0}};  // at the lower and the upper bound
  std::uint64_t sums[2] = {0, 0};      // of below_i and of right_i
  const bool swept = sweep_rows(n, ctx, [&](std::uint64_t i) {
    const double* y = ws.y();
    const std::uint64_t first = from_band_start ? n - i + 1 : ws.below()[i];
    const std::uint64_t last = from_band_start ? ws.right()[i] : n;
    at[0] = count_row(y, n, lower, y[i], first, last, at[0]);
    std::uint64_t r = n;
    if (upper) {
      at[1] = count_row(y, n, *upper, y[i], first, last, at[1]);
      r = at[1].lt;
    }
    ws.below()[i] = static_cast<std::uint32_t>(at[0].le);
    ws.right()[i] = static_cast<std::uint32_t>(r);
    sums[0] += at[0].le;
    sums[1] += r;
  });
  if (!swept) return std::nullopt;
  return std::make_pair(sums[0], sums[1]);
}

// Below this many values the final selection is std::nth_element (well under
// a millisecond); above, rounds of sampled partitioning that poll.
constexpr std::size_t kSelectDirect = std::size_t{1} << 15;

// Moves the elements of a[0..len-1] for which keep(v) holds to the front, in
// one pass that polls; returns their number, or nothing when the context said
// stop. The others stay behind them: the multiset is unchanged.
template <class Keep>
std::optional<std::size_t> partition_front(double* a, std::size_t len, const CallContext& ctx,
                                           Keep keep) {
  std::size_t w = 0;
  const bool done = polled_for(0, len, 2, ctx, [&](std::size_t t) {
    const double v = a[t];
    a[t] = a[w];
    a[w] = v;
    w += keep(v) ? 1 : 0;
  });
  if (!done) return std::nullopt;
  return w;
}

}  // namespace

// While more than kSelectDirect values remain, each round of kth_smallest
// takes two quantiles of a stratified sample around the target's expected
// place, as the rounds of qn_raw do, counts the values below and up to each in
// one pass that also moves those strictly between them to the front, and
// keeps the part that holds the target.
std::optional<double> kth_smallest(double* a, std::size_t len, std::uint64_t rank,
                                   std::vector<double>& sample, double bracket_sd,
                                   const CallContext& ctx) {
  SplitMix64 rng(kSampleSeed);
  while (len > kSelectDirect) {
    const std::size_t s = std::min(kSampleMax, len / 16);
    sample.resize(s);
    const double slice = static_cast<double>(len) / static_cast<double>(s);
    for (std::size_t t = 0; t < s; ++t) {
      const double at = (static_cast<double>(t) + rng.uniform()) * slice;
      const std::size_t p = at < static_cast<double>(len) ? static_cast<std::size_t>(at) : len - 1;
      sample[t] = a[p];
    }
    if (ctx.interrupted(16 * s)) return std::nullopt;
    // Named copies, not a structured binding: the lambdas below capture them.
    const std::pair<double, double> bracket =
        pivots(sample, static_cast<double>(rank) / static_cast<double>(len), bracket_sd);
    const double lo = bracket.first;
    const double hi = bracket.second;

    std::uint64_t lt_lo = 0, le_lo = 0, lt_hi = 0, le_hi = 0;
    const std::optional<std::size_t> mid = partition_front(a, len, ctx, [&](double v) {
      lt_lo += v < lo;
      le_lo += v <= lo;
      lt_hi += v < hi;
      le_hi += v <= hi;
      return lo < v && v < hi;
    });
    if (!mid) return std::nullopt;
    if (rank <= lt_lo) {
      const std::optional<std::size_t> kept =
          partition_front(a + *mid, len - *mid, ctx, [&](double v) { return v < lo; });
      if (!kept) return std::nullopt;
      a += *mid;
      len = *kept;
    } else if (rank <= le_lo) {
      return lo;
    } else if (rank <= lt_hi) {
      len = *mid;
      rank -= le_lo;
    } else if (rank <= le_hi) {
      return hi;
    } else {
      const std::optional<std::size_t> kept =
          partition_front(a + *mid, len - *mid, ctx, [&](double v) { return v > hi; });
      if (!kept) return std::nullopt;
      a += *mid;
      len = *kept;
      rank -= le_hi;
    }
  }
  if (ctx.interrupted(4 * len)) return std::nullopt;
  QUINDLE_CHECK(rank >= 1 && rank <= len, "Q_n target rank outside the live cells");
  double* target = a + (rank - 1);
  std::nth_element(a, target, a + len);
  return *target;
}

namespace {

// The k-th smallest pairwise distance of ws.y()[1..n] (sorted, n >= 2), by
// exact selection in the matrix with cells (i, j) = y_i - y_{n-j+1} of Croux
// and Rousseeuw (1992). Rows increase along j and columns along i, so the
// cells below any value form a staircase that one sweep counts. Row i holds
// the distances y_i - y_m, m < i, in columns n-i+2 .. n; the n(n+1)/2 cells
// left of that band (all <= 0) count as passed, so the target has rank
// knew = k + n(n+1)/2 in the whole matrix.
//
// The live cells of row i are the columns below_i + 1 .. right_i: every cell
// up to below_i is known to lie below the target (or outside the band), every
// cell right of right_i above it, and nl and nr are the sums of below_i and
// of right_i. Both are functions of two values: below_i counts the cells
// <= the lower bound (-inf at first), right_i the cells < the upper bound
// (all n columns while there is none). Each round samples the live cells,
// takes two sample quantiles lo and hi just below and above the target's
// expected place (Floyd and Rivest, 1975), and counts exactly the cells below
// and up to each in one sweep, which narrows the band to (lo, hi) in place.
// The target is then lo or hi, lies strictly between them (the usual case),
// or, when the sample misled, lies below lo or above hi, and a second sweep
// sets the band to (lower bound, lo) or (hi, upper bound). Once at most
// n / kEnumerateDivisor (and at least kEnumerateMin) cells are live they are
// enumerated and the target is selected among them.
// Sampling only decides how fast the live band shrinks; the result is the
// order statistic whatever the samples.
//
// Both pivots are live cells, so every cell left of the band lies below them
// and every cell right of it above them: a row's counts lie in
// [below_i, right_i], and the sweep starts each row at below_i and stops at
// right_i. The cells left of the band in the first round are <= 0 and are
// counted as below a pivot of 0 too, in keeping with knew.
//
// Returns nothing when the context said stop.
std::optional<double> qn_raw(QnWork& ws, std::uint64_t n, double bracket_sd,
                             const CallContext& ctx) {
  const double* y = ws.y();
  std::uint32_t* below = ws.below();
  std::uint32_t* right = ws.right();

  const std::uint64_t half = n / 2;
  const std::uint64_t k = half * (half + 1) / 2;
  const std::uint64_t outside = n * (n + 1) / 2;
  const std::uint64_t knew = k + outside;

  const bool started = polled_for(1, n + 1, 1, ctx, [&](std::size_t i) {
    below[i] = static_cast<std::uint32_t>(n - i + 1);
    right[i] = static_cast<std::uint32_t>(n);
  });
  if (!started) return std::nullopt;
  std::uint64_t nl = outside;  // cells known to lie below the target
  std::uint64_t nr = n * n;    // cells known to lie at or below the upper bound
  double lower = -std::numeric_limits<double>::infinity();
  std::optional<double> upper;

  const std::size_t s = std::min(kSampleMax, std::max<std::size_t>(kSampleMin, n / 4));
  const std::uint64_t enumerable = std::max<std::uint64_t>(n / kEnumerateDivisor, kEnumerateMin);
  SplitMix64 rng(kSampleSeed);
  while (nr - nl > enumerable) {
    ws.sample.resize(s);
    const std::uint64_t live = nr - nl;
    if (!draw_sample(ws, n, live, s, rng, ctx)) return std::nullopt;
    if (ctx.interrupted(16 * s)) return std::nullopt;
    // The target is the r-th of the live cells.
    const auto [lo, hi] =
        pivots(ws.sample, static_cast<double>(knew - nl) / static_cast<double>(live), bracket_sd);

    const std::optional<SweepSums> sums = count_sweep(ws, n, lo, hi, ctx);
    if (!sums) return std::nullopt;
    if (knew <= sums->lt_lo) {
      // Below lo: the cells between the lower bound and lo stay live.
      const auto sum = rebound_sweep(ws, n, lower, lo, true, ctx);
      if (!sum) return std::nullopt;
      QUINDLE_CHECK(sum->first == nl, "Q_n lower bound not restored");
      upper = lo;
      nr = sum->second;
    } else if (knew <= sums->le_lo) {
      return lo;
    } else if (knew <= sums->lt_hi) {
      lower = lo;
      upper = hi;
      nl = sums->le_lo;
      nr = sums->lt_hi;
    } else if (knew <= sums->le_hi) {
      return hi;
    } else {
      // Above hi: the cells between hi and the upper bound stay live.
      const auto sum = rebound_sweep(ws, n, hi, upper, false, ctx);
      if (!sum) return std::nullopt;
      QUINDLE_CHECK(sum->second == nr, "Q_n upper bound not restored");
      lower = hi;
      nl = sum->first;
    }
  }

  // The live cells, listed row by row.
  const std::uint64_t live = nr - nl;
  ws.cells.grow(live);
  double* cells = ws.cells.data();
  std::size_t listed = 0;
  const bool complete = polled_for(2, n + 1, 2, ctx, [&](std::size_t i) {
    const double yi = y[i];
    for (std::uint64_t j = std::uint64_t{below[i]} + 1; j <= right[i]; ++j) {
      cells[listed++] = yi - y[n - j + 1];
    }
  });
  if (!complete) return std::nullopt;
  QUINDLE_CHECK(listed == live, "Q_n live cells miscounted");
  return kth_smallest(cells, listed, knew - nl, ws.sample, bracket_sd, ctx);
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

std::optional<double> qn_of_loaded(std::size_t n, QnWork& ws, const CallContext& ctx,
                                   double bracket_sd) {
  if (!sort_series(n, ws, ctx)) return std::nullopt;
  const std::optional<double> raw = qn_raw(ws, n, bracket_sd, ctx);
  if (!raw) return std::nullopt;
  return *raw * qn_factor(n);
}

Result<double> qn_with(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx,
                       double bracket_sd) {
  if (n < 2) return 0.0;
  // A series with a NaN or an infinity fails before any storage is taken.
  bool finite = true;
  const bool scanned =
      polled_for(0, n, 1, ctx, [&](std::size_t t) { finite = finite && std::isfinite(x[t]); });
  if (!finite) return CoreError::non_finite();
  if (!scanned) return CoreError::interrupted();
  return qn_of(
      n, [x](std::size_t t) { return x[t]; }, ws, ctx, bracket_sd);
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
