// Core records -> fresh R objects. Every builder allocates through cpp11's
// unwind protection, so an R allocation error lets the call's C++ objects be
// destroyed; attributes are set under R_UnwindProtect of our own, where an R
// error becomes the internal failure "R has thrown an error.".
#ifndef QUINDLE_R_RESULTS_H
#define QUINDLE_R_RESULTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpp11/sexp.hpp"
#include "r_api.h"

namespace quindle {
namespace r {

cpp11::sexp to_r(const std::vector<double>& values);         // double vector
cpp11::sexp to_r(const std::vector<std::int32_t>& values);   // integer vector
cpp11::sexp to_r(double value);                              // double, length 1
cpp11::sexp to_r(std::int32_t value);                        // integer, length 1
cpp11::sexp to_r(bool value);                                // logical, length 1
cpp11::sexp to_r(const std::optional<std::int32_t>& value);  // integer, NA when absent
cpp11::sexp to_r(const std::string& text);                   // character, UTF-8 mark
cpp11::sexp to_r(const char* text);
inline cpp11::sexp to_r(const cpp11::sexp& value) { return value; }  // already an R value

// A count (an order, a memory, a size) as an R integer. Counts that reach R
// are bounded by 32-bit arguments or by the default rules, so one that does
// not fit is a violated invariant.
std::int32_t count_to_int(std::size_t v);

// A rows x cols matrix given row-major, stored column after column with a
// double `dim` attribute (rows, cols).
cpp11::sexp to_r_matrix(const std::vector<double>& row_major, std::size_t rows, std::size_t cols);
// The same for a logical matrix (any non-zero is TRUE).
cpp11::sexp to_r_logical_matrix(const std::vector<std::int32_t>& row_major, std::size_t rows,
                                std::size_t cols);

// Sets an attribute under R_UnwindProtect; an R error raised there becomes the
// internal failure "R has thrown an error.".
void set_attribute(SEXP object, SEXP name, SEXP value);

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
  NamedList& add_sexp(const char* name, cpp11::sexp value) {
    names_.push_back(name);
    values_.push_back(std::move(value));
    return *this;
  }
  cpp11::sexp finish() const;

 private:
  std::vector<const char*> names_;
  std::vector<cpp11::sexp> values_;
};

// A named R list of n values whose names attribute is names[0..n).
cpp11::sexp named_list(const char* const* names, const cpp11::sexp* values, std::size_t n);

// An unnamed R list of the given elements.
cpp11::sexp unnamed_list(const std::vector<cpp11::sexp>& values);

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_RESULTS_H
