// Threshold order selection for autoregressions: the estimated order is the
// largest lag at which a studentized lag statistic exceeds a threshold tau.
//
// - Threshold rules: the tau of a BIC-like, law-of-the-iterated-logarithm,
//   max-of-k, fixed or Gumbel rule, and the memory p_n (the number of lags
//   examined).
// - fh_order: the selector of Fine and Hwang on one of nine lag
//   statistics (partial, inverse partial and plain autocorrelations, long-AR
//   coefficients by Yule-Walker or least squares, and their robust versions).
// - jirak_order: the refitted estimator q^(5) of Jirak (2012), the largest
//   significant coefficient over Yule-Walker refits of every dimension 1..p_n.
#ifndef QUINDLE_CORE_THRESHOLD_H
#define QUINDLE_CORE_THRESHOLD_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core.h"

namespace quindle {

// ---------------------------------------------------------------------------
// Threshold rules.

// A threshold rule and its one constant: c for the first four kinds, the level
// alpha for Gumbel.
struct ThresholdRule {
  enum class Kind { BicLike, Lil, MaxOfK, Fixed, Gumbel };
  Kind kind = Kind::BicLike;
  double constant = 0.0;
};

// The kind named by an R option string ("bic", "lil", "maxk", "fixed",
// "gumbel"), or nothing.
std::optional<ThresholdRule::Kind> parse_threshold_kind(const std::string& name);

// Nothing when the constant lies in the accepted range of its kind, else
// InvalidArgument: BicLike and Lil need a finite c > 0, MaxOfK and Fixed a
// finite c >= 0, Gumbel a finite 0 < alpha < 1.
std::optional<CoreError> check_threshold_constant(const ThresholdRule& rule);

// tau for series length n and memory p_n, with Ln = ln(max(n, 3)) and
// u = max(p_n, 2):
//   BicLike  sqrt(c Ln)                  Lil    sqrt(max(ln Ln, 0) 2c)
//   MaxOfK   c + sqrt(2 ln u)            Fixed  c
//   Gumbel   the (1 - alpha) quantile of the Gumbel approximation to the
//            maximum of N = 2u standard normals: with a = sqrt(2 ln N),
//            b = a - (ln ln N + ln 4 pi) / (2a), tau = b - ln(-ln(1 - alpha)) / a.
double threshold_value(const ThresholdRule& rule, std::size_t n, std::size_t p_n);

// Nothing when tau is finite and not negative, else InvalidArgument.
std::optional<CoreError> check_threshold_value(double tau);

// The default memory: ceil(Ln) when single_log, else ceil(2 Ln), at least 2
// and at most the cap 2 (n < 12) or floor(n / 4) (n >= 12).
std::size_t default_memory(std::size_t n, bool single_log);

// The memory as given, or default_memory(n, single_log) when absent.
// InvalidArgument when the result is 0.
Result<std::size_t> resolve_memory(std::optional<std::size_t> memory, std::size_t n,
                                   bool single_log);

// ---------------------------------------------------------------------------
// Fine-Hwang selection.

// The lag statistics, in the order of their R option strings.
enum class FhStatistic {
  Pacf,         // "pacf": Yule-Walker partial autocorrelations, se 1/sqrt(n)
  LongArYw,     // "long_ar_yw": order-p Yule-Walker coefficients, se 1/sqrt(n)
  LongArOls,    // "long_ar_ols": least-squares AR(p) coefficients and their se
  Acf,          // "acf": sample autocorrelations, se 1/sqrt(n)
  AcfBartlett,  // "acf_bartlett": sample autocorrelations, Bartlett (1946) se
  InversePacf,  // "inverse_pacf": partial autocorrelations of the inverse
                //   autocovariances (Cleveland, 1972), se 1/sqrt(n)
  JirakBand,    // "jirak_band": order-p Yule-Walker coefficients with the
                //   se sqrt(d_k sigma2_p / n) of Jirak (2012)
  PacfRobust,   // "pacf_robust": partial autocorrelations of the repaired
                //   Q_n autocorrelations, se 2/sqrt(n)
  AcfRobust,    // "acf_robust": Q_n autocorrelations, se 1.15 x Bartlett
};

// The statistic named by an R option string, or nothing.
std::optional<FhStatistic> parse_fh_statistic(const std::string& name);

// A statistic at lags 1..p and its standard error at each lag.
struct FhStatisticValues {
  std::vector<double> values;
  std::vector<double> std_errors;
};

// The statistic at lags 1..p. TooShort(n, 2p + 2) and NonFinite are checked
// first, as fh_order does (the least-squares fit needs n - p > p rows); then
// the failures of the building blocks pass unchanged (Singular for a lag-0
// autocovariance <= 0, a non-finite partial autocorrelation, X'X or Gamma_p
// not positive definite, or zero robust scales).
Result<FhStatisticValues> fh_statistic(FhStatistic statistic, SeriesView x,
                                       std::size_t p, const CallContext& ctx = CallContext());

struct FhSelection {
  std::vector<double> values;       // the statistic at lags 1..p_n
  std::vector<double> studentized;  // z_k = values_k / se_k
  std::size_t order = 0;            // the largest k with |z_k| > tau, or 0
  std::size_t p_n = 0;              // the memory used
  double tau = 0.0;                 // the threshold
};

// Fine & Hwang order selection. Checks in order: the threshold
// constant, the memory (0 is InvalidArgument), TooShort(n, 2 p_n + 2),
// NonFinite; then the statistic's own failures, then tau (non-finite or
// negative is InvalidArgument). The memory of pacf_robust defaults to the
// single-log rule.
Result<FhSelection> fh_order(SeriesView x, FhStatistic statistic,
                             const ThresholdRule& rule, std::optional<std::size_t> memory,
                             const CallContext& ctx = CallContext());

// ---------------------------------------------------------------------------
// Jirak's refitted estimator.

struct JirakSelection {
  std::vector<std::size_t> per_dimension;  // q_1..q_p_n, 0 <= q_v <= v
  std::size_t order = 0;                   // max of per_dimension
  std::size_t p_n = 0;                     // the memory used
  double tau = 0.0;                        // the Gumbel threshold, unchecked
};

// Jirak (2012), estimator q^(5): for every dimension v = 1..p_n, refit the
// Yule-Walker AR(v) from the shared autocovariances, studentize each
// coefficient as |phi_vj| / sqrt(d_j sigma2_v / n) with d_j the diagonal of
// Gamma_v^-1, and let q_v be the largest j whose statistic exceeds the Gumbel
// threshold of level alpha; the order is the largest q_v. Checks in order:
// alpha in (0, 1), the memory (0 is InvalidArgument), TooShort(n, 2 p_n + 2),
// NonFinite, then Singular from a refit or a factorisation. A negative tau is
// used as it is.
Result<JirakSelection> jirak_order(SeriesView x, double alpha,
                                   std::optional<std::size_t> memory,
                                   const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_THRESHOLD_H
