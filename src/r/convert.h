// R arguments -> core values. Each function applies the checks of one argument
// kind in their fixed order and throws RoutineError with the exact message of
// the first that fails. The R object is read under unwind protection into
// plain values first (an ALTREP object may allocate or raise when read), and
// the series is read by regions, so nothing is materialised in R. Nothing
// here is numerical.
#ifndef QUINDLE_R_CONVERT_H
#define QUINDLE_R_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "r_api.h"

namespace quindle {
namespace r {

// The name of an R type in conversion messages ("Doubles", "Integers", ...).
const char* r_type_name(int type);

// The received number printed as the shortest decimal that reads back to the
// same double: plain with at least one digit after the point when
// 1e-4 <= |v| < 1e16 or v == 0, exponent notation otherwise ("1e16"), and
// "inf", "-inf", "NaN" for the special values.
std::string format_shortest(double v);

// A converted series: a double vector read in place, or (an ALTREP vector
// that offers no data pointer) its values copied once. Valid while the R
// object is, which is the whole call for a routine's argument. Movable, not
// copyable (the view may point into the copy).
class SeriesArg {
 public:
  SeriesArg(const double* data, std::size_t size) : view_(data, size) {}
  explicit SeriesArg(std::vector<double> copy)
      : copy_(std::move(copy)), view_(copy_.data(), copy_.size()) {}
  SeriesArg(SeriesArg&& other) noexcept : copy_(std::move(other.copy_)), view_(other.view_) {}
  SeriesArg(const SeriesArg&) = delete;
  SeriesArg& operator=(const SeriesArg&) = delete;
  SeriesArg& operator=(SeriesArg&&) = delete;
  operator SeriesView() const { return view_; }  // NOLINT
  std::size_t size() const { return view_.size(); }
  const double* data() const { return view_.data(); }
  // The values as an owned vector, for the few routines that keep them.
  std::vector<double> to_vector() const { return view_.to_vector(); }

 private:
  std::vector<double> copy_;
  SeriesView view_;
};

// kind `series`: the values, read in place when R holds them contiguously
// and copied once otherwise. The size of one copy is checked against the
// call's memory budget either way (`name` is the argument named in that
// message), so the budget's verdict does not depend on how R stores the
// vector.
SeriesArg as_series(SEXP x, const char* name, const CallContext& ctx);
std::int32_t as_integer(SEXP x);  // kind `integer`
double as_number(SEXP x);         // kind `number`
std::string as_text(SEXP x);      // kind `text`
bool as_logical(SEXP x);          // kind `logical`

// An integer argument as a count, raised to `floor` when below it: order
// bounds and lags are repaired rather than rejected.
inline std::size_t count_at_least(std::int32_t v, std::size_t floor) {
  return v > 0 && static_cast<std::size_t>(v) > floor ? static_cast<std::size_t>(v) : floor;
}

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_CONVERT_H
