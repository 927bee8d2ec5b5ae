/*
 * Builds the R objects that carry results back, from scalars and vectors up to matrices and named
 * lists. Scalars go through the vector conversions, and lists are assembled from elements already
 * held. Each builder allocates first, then fills the fresh object under the API lock, and attaches
 * dimensions or names last. What comes back is a Held, so the object survives later allocations
 * until its owner lets it go.
 */
#include "results.h"

#include <cstring>
#include <limits>

#include "boundary.h"
#include "lock.h"

namespace quindle {
namespace r {

namespace {

// Stores a CHARSXP of the given bytes, marked UTF-8, as element i of strings.
void set_string(SEXP strings, R_xlen_t i, const char* text, std::size_t len) {
  // Rf_mkCharLenCE takes an int length, so the check must precede the narrowing cast.
  QUINDLE_CHECK(len <= static_cast<std::size_t>(std::numeric_limits<int>::max()),
                "text too long for an R string");
  const int n = static_cast<int>(len);
  protect([&] { SET_STRING_ELT(strings, i, Rf_mkCharLenCE(text, n, CE_UTF8)); });
}

}  // namespace

// Rf_setAttrib may allocate, so the caller must hold both object and value across this call.
void set_attribute(SEXP object, SEXP name, SEXP value) {
  try {
    protect([&] { Rf_setAttrib(object, name, value); });
  } catch (const RJump&) {
    throw RoutineError("R has thrown an error.");
  }
}

// Filling a vector we have just allocated (REAL, INTEGER and LOGICAL of a
// fresh vector are plain pointers) cannot raise.
Held to_r(const std::vector<double>& values) {
  Held out = alloc_vector(REALSXP, static_cast<R_xlen_t>(values.size()));
  RApiGuard guard;
  // An empty vector may have a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!values.empty()) std::memcpy(REAL(out), values.data(), values.size() * sizeof(double));
  return out;
}

Held to_r(const std::vector<std::int32_t>& values) {
  Held out = alloc_vector(INTSXP, static_cast<R_xlen_t>(values.size()));
  RApiGuard guard;
  if (!values.empty()) {
    std::memcpy(INTEGER(out), values.data(), values.size() * sizeof(std::int32_t));
  }
  return out;
}

std::int32_t count_to_int(std::size_t v) {
  // 2147483647 passes; 2147483648 would wrap in the cast below.
  QUINDLE_CHECK(v <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                "count does not fit an R integer");
  return static_cast<std::int32_t>(v);
}

Held to_r(double value) { return to_r(std::vector<double>{value}); }

Held to_r(std::int32_t value) { return to_r(std::vector<std::int32_t>{value}); }

Held to_r(const std::optional<bool>& value) {
  Held out = alloc_vector(LGLSXP, 1);
  RApiGuard guard;
  // An R logical is stored as an int with three states, so absence needs its own value beside 1
  // and 0.
  LOGICAL(out)[0] = value ? (*value ? 1 : 0) : NA_LOGICAL;
  return out;
}

Held to_r(bool value) { return to_r(std::optional<bool>(value)); }

Held to_r(const std::string& text) {
  Held out = alloc_vector(STRSXP, 1);
  set_string(out, 0, text.data(), text.size());
  return out;
}

// Without this overload a string literal would convert to bool, a standard conversion that beats
// the one to std::string, and R would receive TRUE.
Held to_r(const char* text) { return to_r(std::string(text)); }

namespace {

template <class Fill>
Held column_major(SEXPTYPE type, std::size_t rows, std::size_t cols, Fill fill) {
  Held out = alloc_vector(type, static_cast<R_xlen_t>(rows * cols));
  {
    RApiGuard guard;
    for (std::size_t j = 0; j < cols; ++j) {
      // For 2 rows and 3 columns, the element at i = 0, j = 2 is read from row-major index 2 and
      // written to column-major index 4.
      for (std::size_t i = 0; i < rows; ++i) fill(out.get(), j * rows + i, i * cols + j);
    }
  }
  Held dim = to_r(std::vector<double>{static_cast<double>(rows), static_cast<double>(cols)});
  set_attribute(out, R_DimSymbol, dim);
  return out;
}

}  // namespace

Held to_r_matrix(const std::vector<double>& row_major, std::size_t rows, std::size_t cols) {
  // The fill reads up to index rows * cols - 1 unchecked, so the size has to match first.
  QUINDLE_CHECK(row_major.size() == rows * cols, "to_r_matrix: size does not match the shape");
  return column_major(REALSXP, rows, cols, [&](SEXP out, std::size_t to, std::size_t from) {
    REAL(out)[to] = row_major[from];
  });
}

Held named_list(const char* const* names, const Held* values, std::size_t n) {
  const R_xlen_t len = static_cast<R_xlen_t>(n);
  Held list = alloc_vector(VECSXP, len);
  {
    // SET_VECTOR_ELT into a fresh list neither allocates nor raises.
    RApiGuard guard;
    // The list now references each element, so they stay alive through it after the caller's
    // handles are released.
    for (R_xlen_t i = 0; i < len; ++i) SET_VECTOR_ELT(list, i, values[i]);
  }
  Held name_vector = alloc_vector(STRSXP, len);
  for (R_xlen_t i = 0; i < len; ++i) {
    set_string(name_vector, i, names[i], std::strlen(names[i]));
  }
  set_attribute(list, R_NamesSymbol, name_vector);
  return list;
}

// Leaves the collected elements in place; the returned list shares them.
Held NamedList::finish() const {
  QUINDLE_CHECK(names_.size() == values_.size(), "NamedList: names and values differ in length");
  return named_list(names_.data(), values_.data(), values_.size());
}

Held unnamed_list(const std::vector<Held>& values) {
  Held list = alloc_vector(VECSXP, static_cast<R_xlen_t>(values.size()));
  RApiGuard guard;
  for (std::size_t i = 0; i < values.size(); ++i) {
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(i), values[i]);
  }
  return list;
}

}  // namespace r
}  // namespace quindle
