#include "robust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "linalg.h"

namespace quindle {
namespace {

// A live row's middle cell and the number of live cells in that row.
struct Candidate {
  double value;
  std::uint64_t weight;
};

constexpr std::size_t kYPad = 3;

// Elements between two polls of the call's context in the linear passes.
constexpr std::size_t kPollChunk = std::size_t{1} << 16;

// body(t) for t = begin .. end - 1, in chunks with a poll of the context
// before each (unit = work per element); false when the context said stop.
template <class Body>
bool polled_for(std::size_t begin, std::size_t end, std::uint64_t unit, const CallContext& ctx,
                Body body) {
  for (std::size_t t0 = begin; t0 < end; t0 += kPollChunk) {
    if (ctx.interrupted(unit * kPollChunk)) return false;
    const std::size_t t1 = end - t0 < kPollChunk ? end : t0 + kPollChunk;
    for (std::size_t t = t0; t < t1; ++t) body(t);
  }
  return true;
}

// Working storage of one Q_n evaluation, kept across the 2L evaluations of the
// autocorrelation loop so that each lag costs no new allocation. Rows indexed
// 1..n use element 0 as padding, so the code reads as the algorithm is stated.
struct QnWork {
  std::vector<double> ybuf;          // sorted copy, see y()
  std::vector<std::uint64_t> left;   // first live column of each row
  std::vector<std::uint64_t> right;  // last live column of each row
  std::vector<std::uint64_t> p;      // per row: cells < trial (first the sort keys)
  std::vector<std::uint64_t> q;      // per row: 1 + cells <= trial (first the radix buffer)
  std::vector<Candidate> cand;       // the live rows' middle cells (at most n)
  std::vector<Candidate> scratch;    // candidates kept by a bracketing pass
  std::vector<double> cells;         // the final enumeration (at most n)
  std::vector<std::size_t> counts;   // radix-sort digit counts

  // The sorted series as y[1..n]; y[-kYPad..0] is padding that the unrolled
  // counting sweep may read (and then ignores).
  double* y() { return ybuf.data() + kYPad; }

  // Sizes every buffer for n values, polling between them (each is filled
  // when it first grows, which for a long series takes a while); false when
  // the context said stop.
  bool reserve(std::size_t n, const CallContext& ctx) {
    const std::uint64_t unit = n;
    if (ctx.interrupted(unit)) return false;
    ybuf.resize(n + 1 + kYPad);
    if (ctx.interrupted(unit)) return false;
    left.resize(n + 1);
    if (ctx.interrupted(unit)) return false;
    right.resize(n + 1);
    if (ctx.interrupted(unit)) return false;
    p.resize(n + 1);
    if (ctx.interrupted(unit)) return false;
    q.resize(n + 1);
    if (ctx.interrupted(2 * unit)) return false;
    cand.resize(n);
    if (ctx.interrupted(2 * unit)) return false;
    scratch.resize(n);
    cells.reserve(n);
    return !ctx.interrupted(unit);
  }
};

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

// ws.y()[1..n] = x[0..n-1] sorted ascending (finite values, -0 before +0). With
// -0 first, every difference y_i - y_m, m < i, is >= +0, never -0.
// False when the context said stop.
bool sort_series(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx) {
  // The count rows p and q are not needed yet and hold the keys meanwhile.
  std::vector<std::uint64_t>& keys = ws.p;
  std::uint64_t* k = keys.data();
  if (!polled_for(0, n, 1, ctx, [&](std::size_t t) { k[t] = order_key(x[t]); })) return false;
  if (n < kRadixMinLength) {
    std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
  } else if (!radix_sort_keys(ws, n, ctx)) {
    return false;
  }
  double* y = ws.y();
  const std::uint64_t* sorted = keys.data();
  return polled_for(0, n, 1, ctx, [&](std::size_t t) { y[t + 1] = from_order_key(sorted[t]); });
}

// Copies src[0..m-1] to dst[0..m-1] with the candidates whose value is < pivot
// (less == true) or <= pivot (less == false) first, in their order, and the
// others behind them; returns the number of the first kind and adds their
// weight to *weight. Branch-free: each candidate is written both to the next
// free slot at the front and to the next free slot at the back, and only the
// write on its own side is kept (the other slot is written again later).
template <bool less>
std::size_t split(const Candidate* src, std::size_t m, double pivot, Candidate* dst,
                  std::uint64_t* weight) {
  std::size_t front = 0;
  std::size_t back = m;  // one past the last free slot at the back
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const Candidate e = src[i];
    const bool match = less ? e.value < pivot : e.value <= pivot;
    dst[front] = e;
    dst[back - 1] = e;
    front += match ? 1 : 0;
    back -= match ? 0 : 1;
    w += match ? e.weight : 0;
  }
  *weight += w;
  return front;
}

// The weighted high median of the candidates cur[0..m-1], given that it lies
// among them: the smallest value t with 2 * (wrest + weight of the range's
// values <= t) > total, where wrest is the weight of the candidates already
// discarded below the range and total the weight of all of them. Quickselect:
// each pass splits the range at a pivot value into the parts below, equal to
// and above it and keeps the part that must hold the median; the parts are
// written to the other buffer (room for m candidates) and back. Pivots are
// medians of three; after 32 passes the exact middle element is taken instead,
// which halves the range each pass, so the cost stays linear.
std::optional<double> weighted_select(Candidate* cur, Candidate* other, std::size_t m,
                                      std::uint64_t wrest, std::uint64_t total,
                                      const CallContext& ctx) {
  for (int pass = 0;; ++pass) {
    if (ctx.interrupted(2 * m)) return std::nullopt;
    QUINDLE_CHECK(m > 0, "weighted high median of no candidates");
    double pivot;
    if (pass < 32) {
      const double a = cur[0].value;
      const double b = cur[m / 2].value;
      const double d = cur[m - 1].value;
      pivot = std::max(std::min(a, b), std::min(std::max(a, b), d));
    } else {
      std::nth_element(cur, cur + m / 2, cur + m,
                       [](const Candidate& u, const Candidate& v) { return u.value < v.value; });
      pivot = cur[m / 2].value;
    }
    std::uint64_t wleft = 0;
    const std::size_t below = split<true>(cur, m, pivot, other, &wleft);
    if (2 * (wrest + wleft) > total) {
      std::swap(cur, other);
      m = below;
      continue;
    }
    std::uint64_t wmid = 0;
    const std::size_t equal = split<false>(other + below, m - below, pivot, cur, &wmid);
    if (2 * (wrest + wleft + wmid) > total) return pivot;
    wrest += wleft + wmid;
    // The part above the pivot is cur[equal .. m - below - 1].
    cur += equal;
    m -= below + equal;
  }
}

// Ranges at least this long are first narrowed by bracketing passes.
constexpr std::size_t kBracketMinLength = 8192;
constexpr std::size_t kBracketSample = 1024;

// Weighted high median of c[0..m-1] (positive integer weights): the smallest
// value t with 2 * (total weight of values <= t) > W, W the total weight; it
// does not depend on the order of the candidates. Weight sums are exact 64-bit
// integers (W <= n^2 / 2).
//
// Long ranges are first narrowed in the manner of Floyd and Rivest (1975): the
// weighted quantiles of an evenly spaced sample just below and above the
// median's share of the weight bracket it, and one branch-free pass copies the
// candidates inside the bracket to the other buffer while summing the weight on
// either side. If the sums show that the median lies outside the bracket (a
// rare unrepresentative sample), the pass is discarded and the range, which is
// left intact, goes to the quickselect as it is; so does a range that a pass
// failed to halve. c and scratch are reordered.
std::optional<double> weighted_high_median(Candidate* c, std::size_t m, Candidate* scratch,
                                           const CallContext& ctx) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < m; ++i) total += c[i].weight;
  std::uint64_t wrest = 0;       // weight of the discarded candidates below the range
  std::uint64_t wrange = total;  // weight of the range
  Candidate* cur = c;
  Candidate* other = scratch;
  while (m >= kBracketMinLength) {
    if (ctx.interrupted(2 * m)) return std::nullopt;
    Candidate sample[kBracketSample];
    for (std::size_t t = 0; t < kBracketSample; ++t) {
      sample[t] = cur[(2 * t + 1) * m / (2 * kBracketSample)];
    }
    std::sort(sample, sample + kBracketSample,
              [](const Candidate& u, const Candidate& v) { return u.value < v.value; });
    std::uint64_t wsample = 0;
    for (const Candidate& e : sample) wsample += e.weight;
    // The median's share of the range's weight, widened by 0.05 on each side
    // (about three standard errors of a sample proportion of 1024).
    const double share = (static_cast<double>(total) - 2.0 * static_cast<double>(wrest)) /
                         (2.0 * static_cast<double>(wrange));
    const double want_lo = (share - 0.05) * static_cast<double>(wsample);
    const double want_hi = (share + 0.05) * static_cast<double>(wsample);
    std::size_t ilo = 0;
    std::size_t ihi = kBracketSample - 1;
    std::uint64_t cum = 0;
    for (std::size_t t = 0; t < kBracketSample; ++t) {
      cum += sample[t].weight;
      const double c_t = static_cast<double>(cum);
      if (c_t < want_lo) ilo = t + 1 < kBracketSample ? t + 1 : t;
      if (c_t < want_hi) ihi = t + 1 < kBracketSample ? t + 1 : t;
    }
    const double lo_v = sample[ilo].value;
    const double hi_v = sample[ihi].value;

    std::uint64_t wbelow = 0;
    std::uint64_t wabove = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const Candidate e = cur[i];
      const bool below = e.value < lo_v;
      const bool above = e.value > hi_v;
      wbelow += below ? e.weight : 0;
      wabove += above ? e.weight : 0;
      other[kept] = e;
      kept += (below || above) ? 0 : 1;
    }
    // The median lies in [lo_v, hi_v] when the weight below lo_v is at most
    // half and the weight up to hi_v more than half.
    if (2 * (wrest + wbelow) > total || 2 * (wrest + wrange - wabove) <= total) break;
    wrest += wbelow;
    wrange -= wbelow + wabove;
    std::swap(cur, other);
    // A bracket that keeps more than half the range (many candidates equal to
    // the median) ends the narrowing; the quickselect handles ties well.
    const bool halved = 2 * kept <= m;
    m = kept;
    if (!halved) break;
  }
  return weighted_select(cur, other, m, wrest, total, ctx);
}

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

// The k-th smallest pairwise distance of ws.y()[1..n] (sorted, n >= 2), by the
// selection of Croux and Rousseeuw (1992) in the matrix with cells
// (i, j) = y_i - y_{n-j+1}. Rows increase along j and columns along i, so the
// cells below any trial value form a staircase that one sweep counts. Row i
// holds the distances y_i - y_m, m < i, in columns n-i+2 .. n; the n(n+1)/2
// cells left of that band (all <= 0) count as passed, so the target has rank
// k + n(n+1)/2 in the whole matrix. Each pass counts the cells below and up to
// a weighted median of the live rows' middle cells and drops at least a quarter
// of the live cells; once at most n remain they are enumerated and the target
// is selected among them.
//
// The live cells of row i are the columns left_i .. right_i. After a pass that
// moved left to the counts of cells <= tL, and right to the counts of cells
// < tR, every live cell lies strictly between tL and tR, and so does the next
// trial (a live cell). Hence a row's count of cells < trial, or <= trial, lies
// in [left_i - 1, right_i]: the sweep starts each row at left_i - 1 and stops
// at right_i, and rows without live cells cost one step. The one exception is
// a trial of 0 before any left move: the zero cells left of the band are not
// < trial, so the exact count of cells < trial may fall below left_i - 1. The
// sweep's sum is then nl, the exact one at most nl, both below knew, so the
// decision is the same and that count is not used.
//
// Returns nothing when the context said stop.
std::optional<double> qn_raw(QnWork& ws, std::uint64_t n, const CallContext& ctx) {
  const double* y = ws.y();
  std::uint64_t* left = ws.left.data();
  std::uint64_t* right = ws.right.data();
  std::uint64_t* p = ws.p.data();
  std::uint64_t* q = ws.q.data();
  Candidate* cand = ws.cand.data();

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

  while (nr - nl > n) {
    if (ctx.interrupted(2 * n)) return std::nullopt;
    std::size_t m = 0;
    const bool listed = polled_for(2, n + 1, 2, ctx, [&](std::size_t i) {
      if (left[i] <= right[i]) {
        const std::uint64_t w = right[i] - left[i] + 1;
        const std::uint64_t jstar = left[i] + w / 2;
        cand[m++] = Candidate{y[i] - y[n + 1 - jstar], w};
      }
    });
    if (!listed) return std::nullopt;
    const std::optional<double> median = weighted_high_median(cand, m, ws.scratch.data(), ctx);
    if (!median) return std::nullopt;
    const double trial = *median;

    // One bottom-up sweep; each row continues from the counts of the row below.
    RowCounts counts{0, 0};
    std::uint64_t sump = 0;
    std::uint64_t sumq = 0;
    for (std::uint64_t i = n; i >= 1; --i) {
      if ((i & 0xFFFF) == 0 && ctx.interrupted(0x10000 * 4)) return std::nullopt;
      counts = count_row(y, n, trial, y[i], left[i] - 1, right[i], counts);
      p[i] = counts.lt;
      q[i] = counts.le + 1;
      sump += counts.lt;
      sumq += counts.le;
    }

    if (knew <= sump) {
      std::swap(right, p);
      nr = sump;
    } else if (knew > sumq) {
      std::swap(left, q);
      nl = sumq;
    } else {
      return trial;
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

// Q_n of x[0..n-1], using ws for all working storage.
Result<double> qn_with(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx) {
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
  const std::optional<double> raw = qn_raw(ws, n, ctx);
  if (!raw) return CoreError::interrupted();
  return *raw * qn_factor(n);
}

// The Q_n scales of the lag-h sums u_t = x_t + x_{t+h} and differences
// v_t = x_t - x_{t+h}, the two ingredients of the robust lag-h moments
// (Ma and Genton, 2000). u and v are working storage reused across lags.
struct LagScales {
  double sums;
  double differences;
};

Result<LagScales> lag_scales(const std::vector<double>& x, std::size_t h, std::vector<double>& u,
                             std::vector<double>& v, QnWork& ws, const CallContext& ctx) {
  const std::size_t m = x.size() - h;
  u.resize(m);
  v.resize(m);
  double* pu = u.data();
  double* pv = v.data();
  const double* px = x.data();
  const bool built = polled_for(0, m, 2, ctx, [&](std::size_t t) {
    pu[t] = px[t] + px[t + h];
    pv[t] = px[t] - px[t + h];
  });
  if (!built) return CoreError::interrupted();
  const Result<double> qu = qn_with(u.data(), u.size(), ws, ctx);
  if (!qu.ok()) return qu.error();
  const Result<double> qv = qn_with(v.data(), v.size(), ws, ctx);
  if (!qv.ok()) return qv.error();
  return LagScales{qu.value(), qv.value()};
}

// True when the Toeplitz matrix with diagonal `diag` and off-diagonal entries
// (1 - lambda) * s_|i-j| has a Cholesky factor.
bool toeplitz_pd(const std::vector<double>& s, double diag, double lambda) {
  const std::size_t n = s.size();
  const double keep = 1.0 - lambda;
  Matrix a(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      a(i, j) = i == j ? diag : keep * s[i > j ? i - j : j - i];
    }
  }
  return cholesky(a).ok();
}

}  // namespace

Result<double> qn(const std::vector<double>& x, const CallContext& ctx) {
  QnWork ws;
  return qn_with(x.data(), x.size(), ws, ctx);
}

Result<std::vector<double>> robust_acf(const std::vector<double>& x, std::size_t max_lag,
                                       const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  std::vector<double> rho(max_lag + 1);
  rho[0] = 1.0;
  QnWork ws;
  std::vector<double> u;
  std::vector<double> v;
  for (std::size_t h = 1; h <= max_lag; ++h) {
    const Result<LagScales> q = lag_scales(x, h, u, v, ws, ctx);
    if (!q.ok()) return q.error();
    const double a = q.value().sums * q.value().sums;
    const double b = q.value().differences * q.value().differences;
    const double d = a + b;
    // d <= 0 means both scales vanish; an infinite d (squares overflowing)
    // would turn the ratio into NaN.
    if (!(d > 0.0) || !std::isfinite(d)) return CoreError::singular();
    rho[h] = (a - b) / d;
  }
  return rho;
}

Result<std::vector<double>> robust_acov(const std::vector<double>& x, std::size_t max_lag,
                                        const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_series(x, sat_add(max_lag, 2))) return *bad;
  std::vector<double> gamma(max_lag + 1);
  QnWork ws;
  const Result<double> q0 = qn_with(x.data(), x.size(), ws, ctx);
  if (!q0.ok()) return q0.error();
  gamma[0] = q0.value() * q0.value();
  std::vector<double> u;
  std::vector<double> v;
  for (std::size_t h = 1; h <= max_lag; ++h) {
    const Result<LagScales> q = lag_scales(x, h, u, v, ws, ctx);
    if (!q.ok()) return q.error();
    const double a = q.value().sums * q.value().sums;
    const double b = q.value().differences * q.value().differences;
    gamma[h] = (a - b) * 0.25;
  }
  return gamma;
}

Result<std::vector<double>> shrink_to_positive_definite(const std::vector<double>& s) {
  if (s.empty() || !(s[0] > 0.0) || !std::isfinite(s[0])) return CoreError::singular();
  const double eps = 0.001 * s[0];
  const double diag = s[0] - eps;
  if (toeplitz_pd(s, diag, 0.0)) return s;
  double lo = 0.0;
  double hi = 1.0;
  for (int iter = 0; iter < 40; ++iter) {
    const double mid = (hi + lo) * 0.5;
    if (toeplitz_pd(s, diag, mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const double f = 1.0 - std::min(hi, 1.0);
  std::vector<double> out(s.size());
  out[0] = s[0];
  for (std::size_t j = 1; j < s.size(); ++j) out[j] = f * s[j];
  return out;
}

}  // namespace quindle
