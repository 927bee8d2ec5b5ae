// Order selection for autoregressions by information criteria: AR(k) fits of
// every order k = 0..p by Yule-Walker, Burg or least squares on a common
// sample, one criterion value per order, and the first minimum.
#ifndef QUINDLE_CORE_CRITERIA_H
#define QUINDLE_CORE_CRITERIA_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core.h"

namespace quindle {

// Akaike (1974) aic, Hurvich & Tsai (1989) aicc, Schwarz (1978) bic,
// Hannan & Quinn (1979) hq, Akaike (1969) fpe, Parzen (1974) cat, and
// Rissanen (1978) mdl.
enum class Criterion { Aic, Aicc, Bic, Hq, Fpe, Cat, Mdl };
enum class ArMethod { Yw, Ols, Burg };

struct IcSelection {
  std::size_t order = 0;       // the selected order, 0..p
  std::vector<double> values;  // criterion value of each order 0..p
  std::vector<double> sigma2;  // innovation variances of orders 0..p
};

// The criterion or method named by an R option string, or nothing.
std::optional<Criterion> parse_criterion(const std::string& name);
std::optional<ArMethod> parse_ar_method(const std::string& name);

// p = max(1, min(n - 1, floor(10 log10 n))), with n - 1 = 0 for n = 0.
std::size_t default_max_order(std::size_t n);

// The first minimum of values: k replaces the current best only when the best
// is strictly greater, so ties go to the smallest index and a NaN is never
// taken (a NaN at index 0 keeps 0). Empty values give 0.
std::size_t first_minimum(const std::vector<double>& values);

// Fits AR(0..p), p = max_order or default_max_order(n), and selects the first
// minimum of the criterion. Failures of the fitting method pass unchanged.
Result<IcSelection> ic_order(SeriesView x, Criterion criterion, ArMethod method,
                             std::optional<std::size_t> max_order,
                             const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_CRITERIA_H
