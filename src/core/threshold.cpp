/*
 * Selects a model order as the largest lag whose studentized coefficient exceeds a threshold in
 * absolute value. fh_order checks the rule's constant, settles the memory p_n, has fh_statistic
 * produce values and standard errors for lags 1 to p_n, and only then computes tau and scans the
 * ratios from the top lag down. jirak_order shares the memory and threshold helpers but refits a
 * Yule-Walker model at each dimension v up to p_n and keeps the largest order found. Failures
 * travel back as CoreError results, and the length check comes before any moments are computed.
 */
#include "threshold.h"

#include <algorithm>
#include <cmath>

#include "acov.h"
#include "levinson.h"
#include "linalg.h"
#include "robust.h"

namespace quindle {

namespace {

const char* const kConstantText =
    "threshold constant must be finite and positive (BicLike/Lil) or non-negative (MaxOfK/Fixed)";
const char* const kMemoryText = "memory p_n must be >= 1";
const char* const kTauText = "threshold evaluated to a non-finite or negative value";
const char* const kAlphaText = "alpha must be in (0, 1)";

// ln(4 pi), the constant of the Gumbel normalisation.
constexpr double kLog4Pi = 2.5310242469692907;

// Ln = ln(max(n, 3)): series shorter than 3 count as length 3.
double log_length(std::size_t n) {
  // ln 3 is about 1.0986, so the result stays above 1 and the second logarithm taken by the Lil
  // rule stays positive.
  return std::log(static_cast<double>(std::max<std::size_t>(n, 3)));
}

// The threshold selectors need n >= 2 p_n + 2.
std::uint64_t needed_length(std::size_t p_n) { return sat_add(sat_mul(2, p_n), 2); }

// The p x p Toeplitz matrix gamma(|i - j|) from gamma(0..p-1) (at least).
Matrix toeplitz(const std::vector<double>& gamma, std::size_t p) {
  Matrix g(p);
  for (std::size_t i = 0; i < p; ++i) {
    // The indices are unsigned, so the smaller is subtracted from the larger; a plain i - j would
    // wrap above the diagonal.
    for (std::size_t j = 0; j < p; ++j) g(i, j) = gamma[i > j ? i - j : j - i];
  }
  return g;
}

// Drops lag 0 so that element k - 1 belongs to lag k, the indexing the order scan relies on. r
// must hold at least lag 0, or begin() + 1 would pass the end.
std::vector<double> tail_from_lag_one(const std::vector<double>& r) {
  return std::vector<double>(r.begin() + 1, r.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Threshold rules.

std::optional<ThresholdRule::Kind> parse_threshold_kind(const std::string& name) {
  using Kind = ThresholdRule::Kind;
  // The match is exact and case-sensitive, so "BIC" yields nothing.
  if (name == "bic") return Kind::BicLike;
  if (name == "lil") return Kind::Lil;
  if (name == "maxk") return Kind::MaxOfK;
  if (name == "fixed") return Kind::Fixed;
  if (name == "gumbel") return Kind::Gumbel;
  return std::nullopt;
}

std::optional<CoreError> check_threshold_constant(const ThresholdRule& rule) {
  const double c = rule.constant;
  // Starting from false refuses a kind that no case handles. The finiteness tests also reject NaN.
  bool ok = false;
  switch (rule.kind) {
    case ThresholdRule::Kind::BicLike:
    case ThresholdRule::Kind::Lil:
      ok = std::isfinite(c) && c > 0.0;
      break;
    case ThresholdRule::Kind::MaxOfK:
    case ThresholdRule::Kind::Fixed:
      ok = std::isfinite(c) && c >= 0.0;
      break;
    case ThresholdRule::Kind::Gumbel:
      // Both ends are excluded because the Gumbel rule takes ln(-ln(1 - c)), which is infinite at
      // c = 0 and at c = 1.
      ok = std::isfinite(c) && c > 0.0 && c < 1.0;
      break;
  }
  if (ok) return std::nullopt;
  return CoreError::invalid_argument(kConstantText);
}

// Expects a constant that has already been checked, since nothing is validated here. Only MaxOfK
// and Gumbel depend on p_n, and only BicLike and Lil on n. With c = 1 and n = 100, BicLike gives
// sqrt(4.605) = 2.146 and Lil gives sqrt(2 * 1.527) = 1.748.
double threshold_value(const ThresholdRule& rule, std::size_t n, std::size_t p_n) {
  const double c = rule.constant;
  const double ln_n = log_length(n);
  // The floor of 2 keeps ln u positive, and it makes N = 2u at least 4 in the Gumbel case, so ln
  // ln N is positive and a is never zero.
  const double u = static_cast<double>(std::max<std::size_t>(p_n, 2));
  switch (rule.kind) {
    case ThresholdRule::Kind::BicLike:
      return std::sqrt(c * ln_n);
    case ThresholdRule::Kind::Lil:
      // Law of the iterated logarithm (Hannan & Quinn, 1979); ln Ln > 0 always.
      return std::sqrt(std::max(std::log(ln_n), 0.0) * (c + c));
    case ThresholdRule::Kind::MaxOfK: {
      const double lu = std::log(u);
      return c + std::sqrt(lu + lu);
    }
    case ThresholdRule::Kind::Fixed:
      return c;
    case ThresholdRule::Kind::Gumbel: {
      // Extreme-value normalisation of the maximum of N normal values.
      const double big_n = u + u;
      const double ln_big_n = std::log(big_n);
      // For p_n = 10 and c = 0.05, N = 20, a = 2.448, b = 0.741 and d = -2.970, so tau = 2.448 -
      // 0.741 + 1.213 = 2.92. A smaller c makes d more negative and raises tau.
      const double a = std::sqrt(ln_big_n + ln_big_n);
      const double b = (std::log(ln_big_n) + kLog4Pi) / (a + a);
      const double d = std::log(-std::log(1.0 - c));
      return (a - b) - d / a;
    }
  }
  QUINDLE_CHECK(false, "threshold_value: unknown rule");
  return 0.0;
}

// A valid constant does not guarantee a usable threshold: the Gumbel rule with c = 0.99 and p_n =
// 2 gives about -0.11, which is refused here.
std::optional<CoreError> check_threshold_value(double tau) {
  if (std::isfinite(tau) && tau >= 0.0) return std::nullopt;
  return CoreError::invalid_argument(kTauText);
}

std::size_t default_memory(std::size_t n, bool single_log) {
  const double ln_n = log_length(n);
  const std::size_t base = saturating_count(single_log ? std::ceil(ln_n) : std::ceil(ln_n + ln_n));
  // With this cap the default meets the 2 p_n + 2 length requirement whenever n >= 6. For n = 100
  // the base is ceil(9.21) = 10, below the cap of 25; for n = 12 the base of 5 is cut to 3.
  const std::size_t cap = n < 12 ? 2 : n / 4;
  if (base < 2) return 2;
  return std::min(base, cap);
}

Result<std::size_t> resolve_memory(std::optional<std::size_t> memory, std::size_t n,
                                   bool single_log) {
  // A memory given by the caller is taken as it is, without the cap of default_memory; one too
  // large for the series is caught by the caller's own length check.
  const std::size_t p_n = memory ? *memory : default_memory(n, single_log);
  if (p_n == 0) return CoreError::invalid_argument(kMemoryText);
  return p_n;
}

// ---------------------------------------------------------------------------
// Fine-Hwang statistics.

std::optional<FhStatistic> parse_fh_statistic(const std::string& name) {
  if (name == "pacf") return FhStatistic::Pacf;
  if (name == "long_ar_yw") return FhStatistic::LongArYw;
  if (name == "long_ar_ols") return FhStatistic::LongArOls;
  if (name == "acf") return FhStatistic::Acf;
  if (name == "acf_bartlett") return FhStatistic::AcfBartlett;
  if (name == "inverse_pacf") return FhStatistic::InversePacf;
  if (name == "jirak_band") return FhStatistic::JirakBand;
  if (name == "pacf_robust") return FhStatistic::PacfRobust;
  if (name == "acf_robust") return FhStatistic::AcfRobust;
  return std::nullopt;
}

namespace {

// Least-squares AR(p) on the series centred at its full-sample mean: rows
// t = p+1..n, response y_t, regressors y_{t-1}..y_{t-p}, no intercept,
// streamed from the series.
Result<LeastSquaresFit> long_ar_ols(SeriesView x, std::size_t p,
                                    const CallContext& ctx) {
  const std::vector<double> y = centre(x);
  return least_squares(autoregression(y, p, p, y.size()), ctx);
}

}  // namespace

// Returns values and standard errors in step: element k - 1 of each belongs to lag or coefficient
// k, for k = 1 to p. Some statistics share one computation and differ only in which part of the
// fit they report or in how the errors are formed.
Result<FhStatisticValues> fh_statistic(FhStatistic statistic, SeriesView x,
                                       std::size_t p, const CallContext& ctx) {
  const std::uint64_t n = x.size();
  const std::uint64_t need = needed_length(p);
  if (std::optional<CoreError> bad = check_series(x, need)) return *bad;

  const double dn = static_cast<double>(n);
  FhStatisticValues out;
  switch (statistic) {
    case FhStatistic::Pacf:
    case FhStatistic::LongArYw:
    case FhStatistic::InversePacf:
    case FhStatistic::JirakBand: {
      Result<std::vector<double>> gamma = sample_acov(x, p, ctx);
      if (!gamma.ok()) return gamma.error();
      Result<ArFit> fit = levinson_durbin(gamma.value(), ctx);
      if (!fit.ok()) return fit.error();
      if (statistic == FhStatistic::Pacf) {
        out.values = fit.value().pacf;
      } else if (statistic == FhStatistic::LongArYw) {
        out.values = fit.value().phi;
      } else if (statistic == FhStatistic::InversePacf) {
        // Inverse autocovariances: those of the AR(p) filter read as an MA.
        Result<ArFit> inverse = levinson_durbin(filter_acov(fit.value().phi), ctx);
        if (!inverse.ok()) return inverse.error();
        out.values = inverse.value().pacf;
      } else {
        // Gamma_p and its factor.
        if (std::optional<CoreError> over =
                ctx.reserve(doubles_bytes(sat_mul(2, sat_mul(p, p))), "memory", p)) {
          return *over;
        }
        Result<Matrix> factor = cholesky(toeplitz(gamma.value(), p), ctx);
        if (!factor.ok()) return factor.error();
        const std::vector<double> d = cholesky_inverse_diagonal(factor.value(), ctx);
        // cholesky_inverse_diagonal returns a plain vector and has no way to report an
        // interruption, so the context is asked before d is used.
        if (ctx.interrupted(0)) return CoreError::interrupted();
        const double sigma2 = fit.value().sigma2[p];
        out.values = fit.value().phi;
        out.std_errors.assign(p, 0.0);
        // This is the asymptotic error sqrt(sigma2 * (Gamma_p^-1)_kk / n) of a Yule-Walker
        // coefficient. For p = 1 it reduces to sqrt((1 - phi^2) / n), so phi = 0.6 and n = 100
        // give 0.08.
        for (std::size_t k = 0; k < p; ++k) out.std_errors[k] = std::sqrt((d[k] * sigma2) / dn);
        return out;
      }
      // The flat error is for Pacf, LongArYw and InversePacf, 0.05 at n = 400. JirakBand has
      // already returned, since this line would overwrite its own errors.
      out.std_errors.assign(p, 1.0 / std::sqrt(dn));
      return out;
    }
    case FhStatistic::LongArOls: {
      // Cross products, the normal-equation matrix and its factor.
      if (std::optional<CoreError> over =
              ctx.reserve(doubles_bytes(sat_mul(3, sat_mul(p, p))), "memory", p)) {
        return *over;
      }
      Result<LeastSquaresFit> fit = long_ar_ols(x, p, ctx);
      if (!fit.ok()) return fit.error();
      out.values = fit.value().coefficients;
      out.std_errors = fit.value().std_errors;
      return out;
    }
    case FhStatistic::Acf:
    case FhStatistic::AcfBartlett: {
      Result<std::vector<double>> rho = sample_acf(x, p, ctx);
      if (!rho.ok()) return rho.error();
      out.values = tail_from_lag_one(rho.value());
      if (statistic == FhStatistic::Acf) {
        out.std_errors.assign(p, 1.0 / std::sqrt(dn));
      } else {
        // bartlett_se receives the sequence with lag 0 included, and lag 0 is dropped afterwards
        // so that the errors line up with the values.
        out.std_errors = tail_from_lag_one(bartlett_se(rho.value(), x.size()));
      }
      return out;
    }
    case FhStatistic::PacfRobust: {
      Result<std::vector<double>> rho = robust_acf(x, p, ctx);
      if (!rho.ok()) return rho.error();
      // Each robust autocorrelation comes from its own pair of scales, so together they need not
      // form a positive-definite sequence, which the Levinson recursion needs. The repair scales
      // the lags from 1 on by one common factor and leaves an already acceptable sequence
      // unchanged.
      Result<std::vector<double>> repaired = shrink_to_positive_definite(rho.value());
      if (!repaired.ok()) return repaired.error();
      Result<ArFit> fit = levinson_durbin(repaired.value(), ctx);
      if (!fit.ok()) return fit.error();
      out.values = fit.value().pacf;
      // Twice the error of the plain partial autocorrelations, so a value must be twice as large
      // to pass the same tau.
      out.std_errors.assign(p, 2.0 / std::sqrt(dn));
      return out;
    }
    case FhStatistic::AcfRobust: {
      Result<std::vector<double>> rho = robust_acf(x, p, ctx);
      if (!rho.ok()) return rho.error();
      out.values = tail_from_lag_one(rho.value());
      // Inflated Bartlett errors for the Q_n autocorrelations.
      out.std_errors = tail_from_lag_one(bartlett_se(rho.value(), x.size()));
      // The factor shrinks each ratio accordingly: a studentized 2.3 becomes 2.0.
      for (double& s : out.std_errors) s = s * 1.15;
      return out;
    }
  }
  QUINDLE_CHECK(false, "fh_statistic: unknown statistic");
  return out;
}

Result<FhSelection> fh_order(SeriesView x, FhStatistic statistic,
                             const ThresholdRule& rule, std::optional<std::size_t> memory,
                             const CallContext& ctx) {
  if (std::optional<CoreError> bad = check_threshold_constant(rule)) return *bad;
  Result<std::size_t> resolved =
      resolve_memory(memory, x.size(), statistic == FhStatistic::PacfRobust);
  if (!resolved.ok()) return resolved.error();
  const std::size_t p_n = resolved.value();
  const std::uint64_t need = needed_length(p_n);
  if (std::optional<CoreError> bad = check_series(x, need)) return *bad;

  Result<FhStatisticValues> stat = fh_statistic(statistic, x, p_n, ctx);
  if (!stat.ok()) return stat.error();
  const double tau = threshold_value(rule, x.size(), p_n);
  // A negative tau would let even a zero coefficient count as significant, so it ends the call
  // here.
  if (std::optional<CoreError> bad = check_threshold_value(tau)) return *bad;

  FhSelection sel;
  FhStatisticValues s = std::move(stat).value();
  sel.values = std::move(s.values);
  // Only s.values has been moved from, so the errors are still intact, and the reference stays
  // valid as long as the local s.
  const std::vector<double>& se = s.std_errors;
  const std::size_t m = std::min(sel.values.size(), se.size());
  sel.studentized.assign(m, 0.0);
  // A zero error gives an infinite ratio, which qualifies, unless the value is zero too; the ratio
  // is then NaN and does not.
  for (std::size_t k = 0; k < m; ++k) sel.studentized[k] = sel.values[k] / se[k];
  // Largest significant lag; a NaN fails the comparison and never qualifies.
  for (std::size_t k = m; k >= 1; --k) {
    // The scan runs downward, so the first hit is the answer and weak lags below it do not matter:
    // ratios 3.1, 0.4, -2.5, 1.0 with tau = 2 give order 3.
    if (std::fabs(sel.studentized[k - 1]) > tau) {
      sel.order = k;
      break;
    }
  }
  sel.p_n = p_n;
  sel.tau = tau;
  return sel;
}

// ---------------------------------------------------------------------------
// Jirak's refitted estimator.

Result<JirakSelection> jirak_order(SeriesView x, double alpha,
                                   std::optional<std::size_t> memory, const CallContext& ctx) {
  // alpha goes straight into the Gumbel rule without check_threshold_constant, so its open range
  // is enforced here.
  if (!(std::isfinite(alpha) && alpha > 0.0 && alpha < 1.0)) {
    return CoreError::invalid_argument(kAlphaText);
  }
  Result<std::size_t> resolved = resolve_memory(memory, x.size(), false);
  if (!resolved.ok()) return resolved.error();
  const std::size_t p_n = resolved.value();
  const std::uint64_t n = x.size();
  const std::uint64_t need = needed_length(p_n);
  if (std::optional<CoreError> bad = check_series(x, need)) return *bad;

  // Gamma_v and its factor at the largest dimension.
  if (std::optional<CoreError> over =
          ctx.reserve(doubles_bytes(sat_mul(2, sat_mul(p_n, p_n))), "memory", p_n)) {
    return *over;
  }
  // The autocovariances are computed once up to lag p_n, and each dimension below reuses their
  // leading part.
  Result<std::vector<double>> acov = sample_acov(x, p_n, ctx);
  if (!acov.ok()) return acov.error();
  const std::vector<double>& gamma = acov.value();
  // Not checked: a negative tau makes every non-NaN coefficient significant.
  const double tau =
      threshold_value(ThresholdRule{ThresholdRule::Kind::Gumbel, alpha}, x.size(), p_n);
  const double dn = static_cast<double>(n);

  JirakSelection sel;
  sel.per_dimension.reserve(p_n);
  for (std::size_t v = 1; v <= p_n; ++v) {
    // The declared work grows as v^3, the order of the Cholesky cost at dimension v.
    if (ctx.interrupted(sat_mul(v, sat_mul(v, v)))) return CoreError::interrupted();
    // A fit of order v needs the v + 1 autocovariances at lags 0 to v, and sigma2[v] is then its
    // final innovation variance.
    const std::vector<double> head(gamma.begin(), gamma.begin() + (v + 1));
    Result<ArFit> fit = levinson_durbin(head, ctx);
    if (!fit.ok()) return fit.error();
    const std::vector<double>& phi = fit.value().phi;
    const double sigma2 = fit.value().sigma2[v];
    Result<Matrix> factor = cholesky(toeplitz(gamma, v), ctx);
    if (!factor.ok()) return factor.error();
    const std::vector<double> d = cholesky_inverse_diagonal(factor.value(), ctx);
    if (ctx.interrupted(0)) return CoreError::interrupted();
    std::size_t q = 0;
    for (std::size_t j = v; j >= 1; --j) {
      // The same studentization as the JirakBand statistic, with phi, d and sigma2 all taken from
      // dimension v; mixing dimensions would give wrong errors.
      const double t = std::fabs(phi[j - 1]) / std::sqrt((d[j - 1] * sigma2) / dn);
      if (t > tau) {
        q = j;
        break;
      }
    }
    // Entry v - 1 is the last significant coefficient at dimension v, or 0 if none passes.
    sel.per_dimension.push_back(q);
    // The maximum runs over the dimensions, so per-dimension orders 1, 2, 0, 2 give 2. As q never
    // exceeds v, it cannot lift the order above p_n.
    sel.order = std::max(sel.order, q);
  }
  sel.p_n = p_n;
  sel.tau = tau;
  return sel;
}

}  // namespace quindle
