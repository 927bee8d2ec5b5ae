// Working storage and helpers that the pieces of the robust module share:
// the Q_n selection (qn.cpp), the sort of the series by order keys
// (key_sort.cpp) and the robust autocorrelations (robust_acf.cpp). Not part of
// the module's interface (robust.h).
#ifndef QUINDLE_CORE_QN_WORK_H
#define QUINDLE_CORE_QN_WORK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core.h"

namespace quindle {
namespace robust_detail {

constexpr std::size_t kYPad = 3;

// Live cells that are enumerated and selected among directly, at least: below
// a couple of thousand that is faster than a sampled round (so up to n = 64
// nothing is sampled).
constexpr std::uint64_t kEnumerateMin = 2048;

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
    data_.reset(new T[n]);
    size_ = n;
  }
  T* data() { return data_.get(); }
  T& operator[](std::size_t i) { return data_[i]; }
  void swap(Row& other) noexcept {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

// Working storage of one Q_n evaluation, kept across the 2L evaluations of the
// autocorrelation loop so that each lag costs no new allocation. Rows indexed
// 1..n use element 0 as padding, so the code reads as the algorithm is stated.
struct QnWork {
  Row<double> ybuf;          // sorted copy, see y()
  Row<std::uint64_t> left;   // first live column of each row
  Row<std::uint64_t> right;  // last live column of each row
  Row<std::uint64_t> p;      // per row: 1 + cells <= lo (first the sort keys)
  Row<std::uint64_t> q;      // per row: cells < hi (first the radix buffer)
  std::vector<double> sample;        // the sampled live cells of one round
  std::vector<double> cells;         // the final enumeration (at most n)
  std::vector<std::size_t> counts;   // radix-sort digit counts

  // The sorted series as y[1..n]; y[-kYPad..0] is padding (zeros) that the
  // unrolled counting sweep may read (and then ignores).
  double* y() { return ybuf.data() + kYPad; }

  // Sizes every buffer for n values, polling between them; false when the
  // context said stop.
  bool reserve(std::size_t n, const CallContext& ctx) {
    const std::uint64_t unit = n;
    if (ctx.interrupted(unit)) return false;
    ybuf.grow(n + 1 + kYPad);
    std::fill(ybuf.data(), ybuf.data() + kYPad + 1, 0.0);
    left.grow(n + 1);
    right.grow(n + 1);
    p.grow(n + 1);
    q.grow(n + 1);
    if (ctx.interrupted(unit)) return false;
    cells.reserve(std::max<std::uint64_t>(n, kEnumerateMin));
    return !ctx.interrupted(unit);
  }
};

// ws.y()[1..n] = x[0..n-1] sorted ascending (finite values, -0 before +0). With
// -0 first, every difference y_i - y_m, m < i, is >= +0, never -0.
// False when the context said stop.
bool sort_series(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx);

// Q_n of x[0..n-1], using ws for all working storage.
Result<double> qn_with(const double* x, std::size_t n, QnWork& ws, const CallContext& ctx,
                       double bracket_sd = kBracketSd);

}  // namespace robust_detail
}  // namespace quindle

#endif  // QUINDLE_CORE_QN_WORK_H
