// Order of integration d of a series by sequential unit-root tests: the series,
// its first difference, its second difference and so on are tested in turn
// until one looks stationary or the caller's maximum is reached. Two tests are
// offered: the augmented Dickey-Fuller test with a constant (Dickey & Fuller,
// 1979; Said & Dickey, 1984), whose null hypothesis is a unit root, and the
// KPSS test of level stationarity (Kwiatkowski, Phillips, Schmidt & Shin,
// 1992), whose null hypothesis is stationarity.
#ifndef QUINDLE_CORE_INTEGRATION_H
#define QUINDLE_CORE_INTEGRATION_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core.h"

namespace quindle {

enum class UnitRootTest { Adf, Kpss };

// The test named by an R option string ("adf", "kpss"), or nothing.
std::optional<UnitRootTest> parse_unit_root_test(const std::string& name);

struct IntegrationResult {
  std::vector<double> stats;  // the test statistic at each level tested, level 0 first
  std::vector<double> crits;  // the critical value used at each level
  std::size_t d = 0;          // the estimated order, 0 <= d <= max_d
  double alpha = 0.0;         // the significance level, as given or by the default rule
  UnitRootTest test = UnitRootTest::Adf;
};

// The augmented Dickey-Fuller t-statistic with a constant. The lag length k is
// the order that the Schwarz criterion selects for a Yule-Walker autoregression
// of the differences (ic_order with bic and yw, default maximum order); the
// regression of dy_t on 1, y_{t-1}, dy_{t-1}, ..., dy_{t-k} runs over
// t = k + 2 .. N - 1 and needs N >= 2k + 6. Failures of the lag selection and
// of the least-squares fit pass unchanged.
Result<double> adf_statistic(const std::vector<double>& y, const CallContext& ctx = CallContext());

// The KPSS bandwidth floor(4 (N / 100)^(1/4)) of the Bartlett window
// (the short truncation lag of Kwiatkowski et al., 1992).
std::size_t kpss_bandwidth(std::size_t n);

// The KPSS level-stationarity statistic: the sum of squared partial sums of
// the demeaned series over N^2 times the Bartlett-kernel long-run variance
// (Newey & West, 1987). Singular when that variance is not positive.
Result<double> kpss_statistic(const std::vector<double>& y, const CallContext& ctx = CallContext());

// Estimates d in 0..max_d. The series needs at least 4 max_d + 20 values, all
// finite. alpha absent selects default_level(n). Each level's statistic is
// compared with the critical value of the test at alpha; the first level that
// looks stationary gives d, otherwise d = max_d. Any failure of a test ends the
// whole call.
Result<IntegrationResult> integration_order(SeriesView x, std::size_t max_d,
                                            std::optional<double> alpha, UnitRootTest test,
                                            const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_INTEGRATION_H
