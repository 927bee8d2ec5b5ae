// Core records -> fresh R objects, held until the boundary returns them. Every
// allocation runs under unwind protection (protect.h); attributes are set
// under it too, where an R error becomes the internal failure "R has thrown an
// error.".
#ifndef QUINDLE_R_RESULTS_H
#define QUINDLE_R_RESULTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protect.h"
#include "r_api.h"

namespace quindle {
namespace r {

Held to_r(const std::vector<double>& values);        // double vector
Held to_r(const std::vector<std::int32_t>& values);  // integer vector
Held to_r(double value);                             // double, length 1
Held to_r(std::int32_t value);                       // integer, length 1
Held to_r(bool value);                               // logical, length 1
Held to_r(const std::optional<bool>& value);         // logical, NA when absent
Held to_r(const std::string& text);                  // character, UTF-8 mark
Held to_r(const char* text);
inline Held to_r(Held&& value) { return std::move(value); }  // already an R value

// A count (an order, a memory, a size) as an R integer. Counts that reach R
// are bounded by 32-bit arguments or by the default rules, so one that does
// not fit is a violated invariant.
std::int32_t count_to_int(std::size_t v);

// A rows x cols matrix given row-major, stored column after column with a
// double `dim` attribute (rows, cols).
Held to_r_matrix(const std::vector<double>& row_major, std::size_t rows, std::size_t cols);

// Sets an attribute under unwind protection; an R error raised there becomes
// the internal failure "R has thrown an error.".
void set_attribute(SEXP object, SEXP name, SEXP value);

// A named R list of n values whose names attribute is names[0..n).
Held named_list(const char* const* names, const Held* values, std::size_t n);

// A named R list, filled element by element; the names follow the order in
// which the elements were added.
class NamedList {
 public:
  template <class T>
  NamedList& add(const char* name, T&& value) {
    names_.push_back(name);
    values_.push_back(to_r(std::forward<T>(value)));
    return *this;
  }
  Held finish() const;

 private:
  std::vector<const char*> names_;
  std::vector<Held> values_;
};

// An unnamed R list of the given elements.
Held unnamed_list(const std::vector<Held>& values);

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_RESULTS_H
