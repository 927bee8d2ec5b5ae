// Robust scale and second-order statistics of a series.
//
// qn is the Q_n scale estimator of Rousseeuw and Croux (1993): a constant times
// the k-th smallest of the n(n-1)/2 pairwise distances |x_i - x_j|, i < j, with
// h = floor(n/2) + 1 and k = h(h-1)/2. It is selected exactly in the sorted
// difference matrix of Croux and Rousseeuw (1992), in O(n log n) expected time
// and O(n) memory, with sampled pivots (Floyd and Rivest, 1975), and scaled
// to be consistent for the standard deviation at the normal model, with the
// usual small-sample correction factors.
//
// robust_acf and robust_acov estimate autocorrelations and autocovariances
// through the identity Cov(u, v) = [Var(u + v) - Var(u - v)] / 4, with every
// variance replaced by a squared Q_n scale (Ma and Genton, 2000).
//
// shrink_to_positive_definite repairs a lag sequence whose Toeplitz matrix is
// not positive definite by damping all lags >= 1 towards zero by one factor.
//
// All functions are pure and reentrant: they read their arguments only, keep no
// state, and allocate their working storage per call.
#ifndef QUINDLE_CORE_ROBUST_H
#define QUINDLE_CORE_ROBUST_H

#include <cstddef>
#include <vector>

#include "core.h"

namespace quindle {

// Q_n scale estimate of x, never negative.
//
//   Q_n = c_n * d_(k),  d_(k) the k-th smallest of |x_i - x_j|, i < j,
//   h = floor(n/2) + 1, k = h(h-1)/2.
//
// With ties the order statistic is taken over the multiset of distances, zeros
// included, so any series with at least k zero distances (a constant series in
// particular) gives 0. The factor c_n is 2.21914 (the consistency constant at the
// normal model) times a finite-sample correction d_n: tabulated for n <= 12,
// 1 / D(n) for n >= 13 with the odd and even rational approximations in 1/n.
//
// Fewer than two values: returns 0 without reading them (a lone NaN gives 0).
// Otherwise any NaN or infinity fails with NonFinite.
//
// Cost: O(n log n) expected time (a few counting sweeps after the sort); about
// 2.5 n doubles of working storage at most (the sorted values, two 32-bit
// bounds per row and the final enumeration of at most n / 2 distances); the
// pairwise distances are never formed. Sizes: n must stay below 2^32 so that
// counts of up to n^2 cells fit in 64 bits (a larger n is an
// InvariantViolation). Interrupted when the context says stop (polled in
// every pass of the sort, of the counting and of the final selection, and in
// each lag of robust_acf).
Result<double> qn(SeriesView x, const CallContext& ctx = CallContext());

namespace detail {
// qn with the selection's bracket set `bracket_sd` (>= 0) standard deviations
// either side of the target's expected place in each round's sample (qn uses
// 3.5). The result is the same for any value; a narrow bracket makes the rounds
// miss the target often, which the tests use to reach those branches.
Result<double> qn_bracketed(const std::vector<double>& x, double bracket_sd);
}  // namespace detail

// Robust autocorrelations rho(0), ..., rho(max_lag) of x (max_lag + 1 values,
// index h holding lag h):
//
//   rho(0) = 1,
//   rho(h) = (a - b) / (a + b),  a = Q_n(u)^2, b = Q_n(v)^2,
//   u_t = x_t + x_{t+h}, v_t = x_t - x_{t+h}, t = 1 .. n - h,
//
// each Q_n taken over its n - h values with the factor for that length. The
// values lie in [-1, 1] by construction; a positively dependent series gives
// positive values. No mean is removed (Q_n is location invariant).
//
// Failures, checked in this order:
//   TooShort(n, max_lag + 2)  when n < max_lag + 2 (the last lag needs two pairs);
//   NonFinite                 when x holds a NaN or an infinity, or a lag sum or
//                             difference overflows;
//   Singular                  at the first lag where a + b is not positive and
//                             finite (both scales zero, e.g. a constant series,
//                             or squares that overflow).
// No partial sequence is returned on failure.
//
// Cost: 2 * max_lag evaluations of Q_n, O(max_lag * n log n), sharing one
// working storage: each lag's sums, then its differences, are computed
// straight into it.
Result<std::vector<double>> robust_acf(SeriesView x, std::size_t max_lag,
                                       const CallContext& ctx = CallContext());

// Robust autocovariances gamma(0), ..., gamma(max_lag) of x (max_lag + 1
// values, index h holding lag h):
//
//   gamma(0) = Q_n(x)^2,
//   gamma(h) = (Q_n(u)^2 - Q_n(v)^2) * 0.25,  u, v as for robust_acf.
//
// A series whose lag-h scales both vanish (a constant series) gives
// gamma(h) = 0, not a failure. Failures, in this order: TooShort(n,
// max_lag + 2); NonFinite when x holds a NaN or an infinity, or a lag sum or
// difference overflows; Interrupted. No partial sequence is returned.
//
// Cost: 2 * max_lag + 1 evaluations of Q_n.
Result<std::vector<double>> robust_acov(SeriesView x, std::size_t max_lag,
                                        const CallContext& ctx = CallContext());

// Shrinks an autocorrelation or autocovariance sequence s_0, ..., s_m (s_0 at
// lag 0) until its Toeplitz matrix is positive definite with a margin.
//
// PD(lambda) holds when cholesky() succeeds on the (m+1) x (m+1) symmetric
// Toeplitz matrix with diagonal s_0 - 0.001 * s_0 and off-diagonal entries
// (1 - lambda) * s_|i-j|. If PD(0) holds, s is returned unchanged. Otherwise
// lambda is bisected on [0, 1] exactly 40 times, keeping hi as the smallest
// amount known to satisfy PD, and the result is
//
//   s_0, f * s_1, ..., f * s_m,  f = 1 - min(hi, 1).
//
// The 0.1 % diagonal margin makes the result slightly more shrunk than strictly
// needed (by at most 2^-40 in lambda beyond the margin). Cost: at most 41
// Cholesky factorisations of order m + 1.
//
// Fails with Singular when s is empty or s_0 is not positive and finite.
Result<std::vector<double>> shrink_to_positive_definite(const std::vector<double>& s);

}  // namespace quindle

#endif  // QUINDLE_CORE_ROBUST_H
