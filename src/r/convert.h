// R arguments -> core values. Each function applies the checks of one argument
// kind in their fixed order and throws RoutineError with the exact message of
// the first that fails. Nothing here is numerical.
#ifndef QUINDLE_R_CONVERT_H
#define QUINDLE_R_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "r_api.h"

namespace quindle {
namespace r {

// The name of an R type in conversion messages ("Doubles", "Integers", ...).
const char* r_type_name(SEXP x);

// The received number printed as the shortest decimal that reads back to the
// same double: plain with at least one digit after the point when
// 1e-4 <= |v| < 1e16 or v == 0, exponent notation otherwise ("1e16"), and
// "inf", "-inf", "NaN" for the special values.
std::string format_shortest(double v);

std::vector<double> as_series(SEXP x);                    // kind `series`
std::int32_t as_integer(SEXP x);                          // kind `integer`
double as_number(SEXP x);                                 // kind `number`
std::string as_text(SEXP x);                              // kind `text`
bool as_logical(SEXP x);                                  // kind `logical`
std::optional<std::int32_t> as_optional_integer(SEXP x);  // `optional`, inner `integer`
std::optional<double> as_optional_number(SEXP x);         // `optional`, inner `number`

// Order bounds repaired rather than rejected: a value <= 0 becomes 0.
inline std::size_t clamp_to_count(std::int32_t v) {
  return v > 0 ? static_cast<std::size_t>(v) : 0;
}

// An optional integer argument (max_order, memory, window, k): absent for NULL
// and for any negative value, so that both ask for the default rule.
inline std::optional<std::size_t> optional_count(const std::optional<std::int32_t>& v) {
  if (!v || *v < 0) return std::nullopt;
  return static_cast<std::size_t>(*v);
}

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_CONVERT_H
