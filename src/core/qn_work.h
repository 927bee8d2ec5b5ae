// Working storage and helpers that the pieces of the robust module share:
// the Q_n selection (qn.cpp), the sort of the series by order keys
// (key_sort.cpp) and the robust autocorrelations (robust_acf.cpp). Not part of
// the module's interface (robust.h).
#ifndef QUINDLE_CORE_QN_WORK_H
#define QUINDLE_CORE_QN_WORK_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core.h"

namespace quindle {
namespace robust_detail {

constexpr std::size_t kYPad = 3;

// Half-width of the bracket around the target's expected place in the sorted
// sample, in standard deviations of that place (a binomial count; the
// stratified sample varies less).
constexpr double kBracketSd = 3.5;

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

// A row of working storage that is written before it is read: it grows
// without being filled, and keeps its storage when asked for less.
template <class T>
class Row {
 public:
  void grow(std::size_t n) {
    if (n <= size_) return;
    data_.reset();  // the old row goes before the new one comes
    data_.reset(new T[n]);
    size_ = n;
  }
  T* data() { return data_.get(); }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

// Working storage of one Q_n evaluation, kept across the 2L evaluations of the
// autocorrelation loop so that each lag costs no new allocation: about 2n
// doubles in all, plus the final enumeration (at most n/2 cells). Rows indexed
// 1..n use element 0 as padding, so the code reads as the algorithm is stated.
//
// The bounds of the live cells take 32 bits a row (n < 2^32 is checked, and a
// bound never exceeds n). Before the selection, the two rows of bounds are
// the second buffer of the radix sort, whose keys live in place of the values
// in ybuf; the keys are read and written by memcpy, so every buffer keeps its
// one element type.
struct QnWork {
  Row<double> ybuf;                       // the values, then their keys, then sorted: see y()
  Row<std::uint32_t> bounds;              // below(), then right(): 2(n + 1) values
  std::size_t rows = 0;                   // n of the current evaluation
  std::vector<double> sample;             // the sampled live cells of one round
  Row<double> cells;                      // the final enumeration
  std::vector<std::size_t> counts;        // radix-sort digit counts
  std::vector<std::uint64_t> short_keys;  // the keys of a short series

  // The series as y[1..n]; y[-kYPad..0] is padding (zeros) that the unrolled
  // counting sweep may read (and then ignores).
  double* y() { return ybuf.data() + kYPad; }
  // Per row i = 1..n: the live cells are its columns below[i] + 1 .. right[i].
  std::uint32_t* below() { return bounds.data(); }
  std::uint32_t* right() { return bounds.data() + (rows + 1); }

  // Sizes the buffers for n values, polling between them; false when the
  // context said stop.
  bool reserve(std::size_t n, const CallContext& ctx) {
    const std::uint64_t unit = n;
    if (ctx.interrupted(unit)) return false;
    rows = n;
    ybuf.grow(n + 1 + kYPad);
    std::fill(ybuf.data(), ybuf.data() + kYPad + 1, 0.0);
    bounds.grow(2 * (n + 1));
    return !ctx.interrupted(unit);
  }
};

// Sorts ws.y()[1..n] in place, ascending (finite values, -0 before +0). With
// -0 first, every difference y_i - y_m, m < i, is >= +0, never -0.
// False when the context said stop.
bool sort_series(std::size_t n, QnWork& ws, const CallContext& ctx);

// The rank-th smallest (1-based, at most len) of the finite values
// a[0..len-1], reordering a; `sample` is working storage. bracket_sd as for
// qn_bracketed: it decides only how fast the rounds narrow. Nothing when the
// context said stop.
std::optional<double> kth_smallest(double* a, std::size_t len, std::uint64_t rank,
                                   std::vector<double>& sample, double bracket_sd,
                                   const CallContext& ctx);

// Q_n of the values ws.y()[1..n] (n >= 2, finite, ws reserved for n): sorts
// them and selects. Nothing when the context said stop.
std::optional<double> qn_of_loaded(std::size_t n, QnWork& ws, const CallContext& ctx,
                                   double bracket_sd = kBracketSd);

// Q_n of value(0), ..., value(n - 1), written once into ws.y() as they are
// computed; NonFinite when one of them is a NaN or an infinity.
template <class Value>
Result<double> qn_of(std::size_t n, Value value, QnWork& ws, const CallContext& ctx,
                     double bracket_sd = kBracketSd) {
  if (n < 2) return 0.0;
  // Counts of up to n^2 matrix cells are kept in 64 bits.
  QUINDLE_CHECK(static_cast<std::uint64_t>(n) <= 0xFFFFFFFFu, "Q_n series longer than 2^32 - 1");
  if (!ws.reserve(n, ctx)) return CoreError::interrupted();
  double* y = ws.y();
  bool finite = true;
  const bool loaded = polled_for(0, n, 1, ctx, [&](std::size_t t) {
    const double v = value(t);
    finite = finite && std::isfinite(v);
    y[t + 1] = v;
  });
  if (!finite) return CoreError::non_finite();
  if (!loaded) return CoreError::interrupted();
  const std::optional<double> q = qn_of_loaded(n, ws, ctx, bracket_sd);
  if (!q) return CoreError::interrupted();
  return *q;
}

// Q_n of x[0..n-1], using ws for all working storage.
Result<double> qn_with(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx,
                       double bracket_sd = kBracketSd);

}  // namespace robust_detail
}  // namespace quindle

#endif  // QUINDLE_CORE_QN_WORK_H
