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

Result<double> adf_statistic(const std::vector<double>& y, const CallContext& ctx) {
  const std::size_t n = y.size();
  QUINDLE_CHECK(n >= 2, "adf_statistic: fewer than two values");

  std::vector<double> dy(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) dy[i] = y[i + 1] - y[i];

  // Said & Dickey (1984): enough lagged differences to whiten the errors,
  // chosen here by the Schwarz (1978) criterion.
  Result<IcSelection> selection = ic_order(dy, Criterion::Bic, ArMethod::Yw, std::nullopt, ctx);
  if (!selection.ok()) return selection.error();
  const std::size_t k = selection.value().order;

  const std::uint64_t need = sat_add(sat_mul(2, k), 6);
  if (n < need) return CoreError::too_short(n, need);

  // Rows t = k + 2 .. n - 1, streamed from the series: dy_t = dy[t - 1] on
  // 1, y_{t-1} and dy_{t-1}..dy_{t-k} (dy[t - 1 - j] is dy_{t-j}).
  LagDesign design;
  design.regressors.reserve(k + 2);
  design.regressors.push_back(intercept());
  design.regressors.push_back(lag_of(y, 1));
  for (std::size_t j = 1; j <= k; ++j) design.regressors.push_back(lag_of(dy, 1 + j));
  design.response = lag_of(dy, 1);
  design.first = k + 2;
  design.end = n;

  Result<LeastSquaresFit> fit = least_squares(design, ctx);
  if (!fit.ok()) return fit.error();
  return fit.value().coefficients[1] / fit.value().std_errors[1];
}

std::size_t kpss_bandwidth(std::size_t n) {
  return saturating_count(std::floor(4.0 * std::pow(static_cast<double>(n) / 100.0, 0.25)));
}

Result<double> kpss_statistic(const std::vector<double>& y, const CallContext& ctx) {
  const std::size_t n = y.size();
  QUINDLE_CHECK(n >= 1, "kpss_statistic: empty series");
  const double nd = static_cast<double>(n);

  const std::vector<double> e = centre(y);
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

  std::vector<double> y = x.to_vector();
  std::size_t d = 0;
  for (;;) {
    Result<double> step = adf ? adf_statistic(y, ctx) : kpss_statistic(y, ctx);
    if (!step.ok()) return step.error();
    const double stat = step.value();
    result.stats.push_back(stat);
    result.crits.push_back(crit);

    // ADF: the unit root stands unless tau falls below the critical value.
    // KPSS: stationarity is rejected when eta exceeds it. Either way a NaN
    // statistic counts as stationary.
    const bool nonstationary = adf ? stat >= crit : stat > crit;
    if (!nonstationary || d >= max_d) break;

    for (std::size_t t = 0; t + 1 < y.size(); ++t) y[t] = y[t + 1] - y[t];
    y.pop_back();
    ++d;
  }
  result.d = d;
  return result;
}

}  // namespace quindle
