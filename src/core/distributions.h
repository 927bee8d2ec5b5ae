// Probability functions for the tests of the order selectors: log-gamma, the
// regularised upper incomplete gamma function and the chi-square upper tail;
// two upper-tail probabilities of a weighted sum of independent chi-square(1)
// variables (Imhof's numerical inversion and the Satterthwaite-Welch scaled
// chi-square approximation); the default significance level; and critical
// values of the augmented Dickey-Fuller and KPSS unit-root tests by
// interpolation in a table.
//
// Every function is pure and never fails (imhof_sf aside, which stops when its
// call is interrupted): an argument outside a function's
// domain gives NaN or the fixed value documented with the function. Only
// imhof_sf allocates (the positive weights and their squares and, for a long
// integration, the buffers of its helper threads), and only imhof_sf starts
// threads, which end before it returns.
#ifndef QUINDLE_CORE_DISTRIBUTIONS_H
#define QUINDLE_CORE_DISTRIBUTIONS_H

#include <array>
#include <cstddef>
#include <vector>

#include "core.h"

namespace quindle {

// ln Gamma(x) by the Lanczos approximation with g = 7 and nine coefficients
// (Lanczos, 1964); relative accuracy near 1e-15 for x >= 0.5. Below 0.5 the
// reflection formula ln(pi / sin(pi x)) - ln Gamma(1 - x) is used without an
// absolute value, so arguments where Gamma(x) < 0 (for example -1 < x < 0)
// give NaN, and 0 gives +Inf.
double ln_gamma(double x);

// Q(a, x) = Gamma(a, x) / Gamma(a), the regularised upper incomplete gamma
// function, for shape a > 0 and x >= 0: the power series of the lower function
// P when x < a + 1, and Lentz's modified continued fraction (Lentz, 1976) for
// Q otherwise (the scheme of Press et al., 1992). Returns NaN when a <= 0 or
// x < 0 and 1 when x = 0. Both expansions stop after at most 500 steps; the
// value reached is returned even if it has not converged, which limits the
// accuracy for large shapes near the switch point (relative error about 1e-6
// at a = x = 1e4). Elsewhere the relative error is a few ulps times the size
// of the terms of a ln x - x - ln Gamma(a), and below the switch point
// Q = 1 - P adds the cancellation of 1 - P when Q is small.
double gamma_q(double a, double x);

// P(chi-square with k degrees of freedom > x) = gamma_q(k / 2, x / 2). k is a
// real number of degrees of freedom; k <= 0 or x < 0 gives NaN.
double chi2_sf(double x, double k);

// Satterthwaite-Welch approximation to P(sum_j w_j Z_j^2 > x), Z_j independent
// standard normal: the sum is matched in mean and variance by s chi-square_nu
// with s = S2 / S1, nu = S1^2 / S2, S1 = sum w_j and S2 = sum w_j^2 (Welch,
// 1938; Satterthwaite, 1946). All weights enter the sums, whatever their sign.
// When there are no weights, S1 <= 0 or S2 <= 0, returns 0 for x > 0 and 1
// otherwise.
double scaled_chi2_sf(double x, const std::vector<double>& weights);

// P(sum_j w_j Z_j^2 > x) by Imhof's (1961) inversion of the characteristic
// function, integrated by composite Simpson's rule with step
// h = min(pi / ((x + S) / 2 + 1) / 20, 0.05), S the sum of the positive
// weights. Only weights strictly greater than 0 are used (zero, negative and
// NaN weights are dropped, the others keep their order); with none left the
// result is 0 for x > 0 and 1 otherwise, and it is 1 for x < -S - 2, where
// the step would turn negative and the sum exceeds x surely. Integration
// stops after 51 consecutive Simpson panels below 1e-13 in absolute value or
// after 200000 panels. With four or more comparable weights the absolute error
// is near 1e-10 or better; with one weight the panel cap ends the integration
// and the absolute error is about 1e-6 (1e-8 for two), though at x = 0, where
// the density of one weight is infinite, the truncated tail leaves about 3e-3.
// The step does not scale with the weights: weights far below 1 put the decay
// of the integrand beyond the panel cap (a single weight 1e-6 at x = 0 gives
// 0.503, not 1), so callers should bring the weights to order 1 first. The
// result is clamped to [0, 1]. Each panel evaluates the integrand at its
// middle and end, reusing the previous panel's end as its start. The function
// depends on its arguments alone; the context is polled once per panel, and an
// interrupted call returns NaN (the caller reports the interruption).
// After 128 panels a long integration is shared by a team of threads (the
// environment variable QUINDLE_THREADS, a whole number from 1 to 64, or else
// the hardware's threads up to eight; 1 means none): they evaluate the
// integrand at the same points, and the panels are summed in order on the
// calling thread, so the result has the same bits for every team size. If no
// thread can be started the integration goes on alone.
double imhof_sf(double x, const std::vector<double>& weights,
                const CallContext& ctx = CallContext());

// One row of a critical-value table: a significance level and the critical
// value of the test statistic at that level.
struct CriticalValueRow {
  double level;
  double value;
};

// Twelve rows ordered by increasing level, from 0.0005 to 0.5.
using CriticalValueTable = std::array<CriticalValueRow, 12>;

// Upper-tail critical values of the KPSS level-stationarity statistic
// (Kwiatkowski, Phillips, Schmidt and Shin, 1992): stationarity is rejected
// when the statistic exceeds the value.
inline constexpr CriticalValueTable KPSS_LEVEL_TABLE = {{{0.0005, 1.3136},
                                                         {0.001, 1.1739},
                                                         {0.0025, 1.0087},
                                                         {0.005, 0.8769},
                                                         {0.01, 0.7521},
                                                         {0.025, 0.5837},
                                                         {0.05, 0.4635},
                                                         {0.1, 0.3477},
                                                         {0.15, 0.2847},
                                                         {0.2, 0.2421},
                                                         {0.3, 0.1842},
                                                         {0.5, 0.1189}}};

// Lower-tail critical values of the Dickey-Fuller t-statistic in the
// regression with a constant and no trend (Dickey and Fuller, 1979): the unit
// root is rejected when the statistic is below the value.
inline constexpr CriticalValueTable ADF_CONST_TABLE = {{{0.0005, -4.2971},
                                                        {0.001, -4.1176},
                                                        {0.0025, -3.8743},
                                                        {0.005, -3.673},
                                                        {0.01, -3.4508},
                                                        {0.025, -3.1363},
                                                        {0.05, -2.8713},
                                                        {0.1, -2.5726},
                                                        {0.15, -2.3749},
                                                        {0.2, -2.2203},
                                                        {0.3, -1.9725},
                                                        {0.5, -1.5691}}};

// Critical value at a significance level, interpolated linearly in ln(level)
// between the two neighbouring rows of the table. The level is first clamped
// to [table[0].level, table[11].level]; a level equal to a tabulated one
// returns that row's value exactly; a NaN level returns the last row's value.
double critical_value(const CriticalValueTable& table, double level);

// critical_value(KPSS_LEVEL_TABLE, level).
double kpss_critical_value(double level);

// critical_value(ADF_CONST_TABLE, level).
double adf_critical_value(double level);

// The significance level used when a caller gives none, for a series of n
// values: 0.19560115027140731 / max(ln n, 1). The constant is 0.05 ln 50, so
// the level is 0.05 at n = 50 and falls like 1 / ln n; for n <= 2 (and n = 0)
// it is 0.19560115027140731.
double default_level(std::size_t n);

}  // namespace quindle

#endif  // QUINDLE_CORE_DISTRIBUTIONS_H
