#include "integration.h"

#include <cmath>

#include "criteria.h"
#include "distributions.h"
#include "linalg.h"

namespace quindle {

std::optional<UnitRootTest> parse_unit_root_test(const std::string& name) {
  if (name == "adf") return UnitRootTest::Adf;
  if (name == "kpss") return UnitRootTest::Kpss;
  return std::nullopt;
}

namespace {

// The d-th difference of x into out (n - d values, n > d): the values copied,
// then d passes of out[t] = out[t+1] - out[t]. Every level is rebuilt from the
// series this way, so a level's difference is the same at every call and no
// earlier level has to be kept alive beside it.
void difference_into(SeriesView x, std::size_t d, std::vector<double>& out) {
  out.assign(x.begin(), x.end());
  for (std::size_t level = 0; level < d; ++level) {
    for (std::size_t t = 0; t + 1 < out.size(); ++t) out[t] = out[t + 1] - out[t];
    out.pop_back();
  }
}

// The number k of lagged differences of the ADF regression of a series of n
// values whose differences are dy: Said & Dickey (1984), enough lagged
// differences to whiten the errors, chosen here by the Schwarz (1978)
// criterion. TooShort when the regression's rows cannot carry k.
Result<std::size_t> adf_lags(const std::vector<double>& dy, std::size_t n,
                             const CallContext& ctx) {
  Result<IcSelection> selection = ic_order(dy, Criterion::Bic, ArMethod::Yw, std::nullopt, ctx);
  if (!selection.ok()) return selection.error();
  const std::size_t k = selection.value().order;
  const std::uint64_t need = sat_add(sat_mul(2, k), 6);
  if (n < need) return CoreError::too_short(n, need);
  return k;
}

// The ADF t-statistic of the level y (n values) with its differences dy and k
// lagged differences. Rows t = k + 2 .. n - 1, streamed from the two series:
// dy_t = dy[t - 1] on 1, y_{t-1} and dy_{t-1}..dy_{t-k} (dy[t - 1 - j] is
// dy_{t-j}).
Result<double> adf_fit(const double* y, std::size_t n, const std::vector<double>& dy,
                       std::size_t k, const CallContext& ctx) {
  LagDesign design;
  design.regressors.reserve(k + 2);
  design.regressors.push_back(intercept());
  design.regressors.push_back(LagTerm{y, 1});
  for (std::size_t j = 1; j <= k; ++j) design.regressors.push_back(lag_of(dy, 1 + j));
  design.response = lag_of(dy, 1);
  design.first = k + 2;
  design.end = n;

  Result<LeastSquaresFit> fit = least_squares(design, ctx);
  if (!fit.ok()) return fit.error();
  return fit.value().coefficients[1] / fit.value().std_errors[1];
}

// The KPSS statistic of the demeaned series e (n >= 1 values).
Result<double> kpss_of_centred(const std::vector<double>& e, const CallContext& ctx) {
  const std::size_t n = e.size();
  const double nd = static_cast<double>(n);
  double partial = 0.0;
  double numerator = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    partial += e[t];
    numerator += partial * partial;
  }

  // Long-run variance with Bartlett weights 1 - j / (l + 1) (Newey & West,
  // 1987), autocovariances with divisor n at every lag.
  const std::size_t bandwidth = kpss_bandwidth(n);
  const std::size_t lags = bandwidth < n - 1 ? bandwidth : n - 1;
  const double bd = static_cast<double>(bandwidth);
  double gamma0 = 0.0;
  for (std::size_t t = 0; t < n; ++t) gamma0 += e[t] * e[t];
  double sigma2 = gamma0 / nd;
  std::vector<double> sums(lags, 0.0);
  if (std::optional<CoreError> stop = lagged_products(e.data(), n, 1, lags, sums.data(), ctx)) {
    return *stop;
  }
  for (std::size_t j = 1; j <= lags; ++j) {
    const double gamma = sums[j - 1] / nd;
    sigma2 += 2.0 * (1.0 - static_cast<double>(j) / (bd + 1.0)) * gamma;
  }
  if (!(sigma2 > 0.0)) return CoreError::singular();

  return numerator / (nd * nd * sigma2);
}

// The ADF statistic of x differenced d times, in the buffers work (the
// level's differences) and level (the level itself, for d > 0), which the
// caller keeps from level to level. The level is rebuilt only once the lags
// are chosen, so that it is not alive beside the autocovariances' storage.
Result<double> adf_level(SeriesView x, std::size_t d, std::vector<double>& work,
                         std::vector<double>& level, const CallContext& ctx) {
  const std::size_t len = x.size() - d;
  QUINDLE_CHECK(len >= 2, "adf_statistic: fewer than two values");
  std::vector<double>().swap(level);
  difference_into(x, d + 1, work);
  Result<std::size_t> k = adf_lags(work, len, ctx);
  if (!k.ok()) return k.error();
  const double* y = x.data();
  if (d > 0) {
    difference_into(x, d, level);
    y = level.data();
  }
  return adf_fit(y, len, work, k.value(), ctx);
}

// The KPSS statistic of x differenced d times, demeaned in the caller's
// buffer work.
Result<double> kpss_level(SeriesView x, std::size_t d, std::vector<double>& work,
                          const CallContext& ctx) {
  difference_into(x, d, work);
  centre_in_place(work);
  return kpss_of_centred(work, ctx);
}

}  // namespace

Result<double> adf_statistic(const std::vector<double>& y, const CallContext& ctx) {
  std::vector<double> work;
  std::vector<double> level;
  return adf_level(y, 0, work, level, ctx);
}

std::size_t kpss_bandwidth(std::size_t n) {
  return saturating_count(std::floor(4.0 * std::pow(static_cast<double>(n) / 100.0, 0.25)));
}

Result<double> kpss_statistic(const std::vector<double>& y, const CallContext& ctx) {
  QUINDLE_CHECK(y.size() >= 1, "kpss_statistic: empty series");
  std::vector<double> work;
  return kpss_level(y, 0, work, ctx);
}

Result<IntegrationResult> integration_order(SeriesView x, std::size_t max_d,
                                            std::optional<double> alpha, UnitRootTest test,
                                            const CallContext& ctx) {
  const std::uint64_t need = sat_add(sat_mul(4, max_d), 20);
  if (std::optional<CoreError> bad = check_series(x, need)) return *bad;

  IntegrationResult result;
  result.alpha = alpha.has_value() ? *alpha : default_level(x.size());
  result.test = test;
  // The level and the table do not change between levels.
  const bool adf = test == UnitRootTest::Adf;
  const CriticalValueTable& table = adf ? ADF_CONST_TABLE : KPSS_LEVEL_TABLE;
  const double crit = critical_value(table, result.alpha);

  // The series is read in place; the buffers of a level are reused by the
  // next (KPSS needs one, ADF two).
  std::vector<double> work;
  std::vector<double> level;
  std::size_t d = 0;
  for (;;) {
    Result<double> step = adf ? adf_level(x, d, work, level, ctx) : kpss_level(x, d, work, ctx);
    if (!step.ok()) return step.error();
    const double stat = step.value();
    result.stats.push_back(stat);
    result.crits.push_back(crit);

    // ADF: the unit root stands unless tau falls below the critical value.
    // KPSS: stationarity is rejected when eta exceeds it. Either way a NaN
    // statistic counts as stationary.
    const bool nonstationary = adf ? stat >= crit : stat > crit;
    if (!nonstationary || d >= max_d) break;
    ++d;
  }
  result.d = d;
  return result;
}

}  // namespace quindle
