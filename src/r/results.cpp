#include "results.h"

#include <csetjmp>
#include <cstring>
#include <limits>

#include "boundary.h"
#include "cpp11/protect.hpp"
#include "lock.h"

namespace quindle {
namespace r {

namespace {

SEXP alloc(SEXPTYPE type, R_xlen_t n) { return cpp11::safe[Rf_allocVector](type, n); }

SEXP make_char(const char* text, std::size_t len) {
  return cpp11::safe[Rf_mkCharLenCE](text, static_cast<int>(len), CE_UTF8);
}

struct AttributeCall {
  SEXP object;
  SEXP name;
  SEXP value;
};

SEXP set_attribute_body(void* data) {
  AttributeCall* call = static_cast<AttributeCall*>(data);
  Rf_setAttrib(call->object, call->name, call->value);
  return R_NilValue;
}

void set_attribute_cleanup(void* jump_buffer, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jump_buffer), 1);
}

}  // namespace

void set_attribute(SEXP object, SEXP name, SEXP value) {
  RApiGuard guard;
  SEXP cont = cpp11::safe[R_MakeUnwindCont]();
  PROTECT(cont);
  AttributeCall call{object, name, value};
  std::jmp_buf jump_buffer;
  if (setjmp(jump_buffer) != 0) {
    UNPROTECT(1);
    throw RoutineError("R has thrown an error.");
  }
  R_UnwindProtect(set_attribute_body, &call, set_attribute_cleanup, &jump_buffer, cont);
  UNPROTECT(1);
}

cpp11::sexp to_r(const std::vector<double>& values) {
  RApiGuard guard;
  cpp11::sexp out = alloc(REALSXP, static_cast<R_xlen_t>(values.size()));
  if (!values.empty()) std::memcpy(REAL(out), values.data(), values.size() * sizeof(double));
  return out;
}

cpp11::sexp to_r(const std::vector<std::int32_t>& values) {
  RApiGuard guard;
  cpp11::sexp out = alloc(INTSXP, static_cast<R_xlen_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) INTEGER(out)[i] = values[i];
  return out;
}

std::int32_t count_to_int(std::size_t v) {
  QUINDLE_CHECK(v <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                "count does not fit an R integer");
  return static_cast<std::int32_t>(v);
}

cpp11::sexp to_r(double value) { return to_r(std::vector<double>{value}); }

cpp11::sexp to_r(std::int32_t value) { return to_r(std::vector<std::int32_t>{value}); }

cpp11::sexp to_r(const std::optional<std::int32_t>& value) {
  return to_r(value ? *value : NA_INTEGER);
}

cpp11::sexp to_r(bool value) {
  RApiGuard guard;
  cpp11::sexp out = alloc(LGLSXP, 1);
  LOGICAL(out)[0] = value ? 1 : 0;
  return out;
}

cpp11::sexp to_r(const std::string& text) {
  RApiGuard guard;
  cpp11::sexp out = alloc(STRSXP, 1);
  SET_STRING_ELT(out, 0, make_char(text.data(), text.size()));
  return out;
}

cpp11::sexp to_r(const char* text) { return to_r(std::string(text)); }

namespace {

template <class Fill>
cpp11::sexp column_major(SEXPTYPE type, std::size_t rows, std::size_t cols, Fill fill) {
  RApiGuard guard;
  cpp11::sexp out = alloc(type, static_cast<R_xlen_t>(rows * cols));
  for (std::size_t j = 0; j < cols; ++j) {
    for (std::size_t i = 0; i < rows; ++i) fill(out, j * rows + i, i * cols + j);
  }
  cpp11::sexp dim = to_r(std::vector<double>{static_cast<double>(rows), static_cast<double>(cols)});
  set_attribute(out, R_DimSymbol, dim);
  return out;
}

}  // namespace

cpp11::sexp to_r_matrix(const std::vector<double>& row_major, std::size_t rows, std::size_t cols) {
  QUINDLE_CHECK(row_major.size() == rows * cols, "to_r_matrix: size does not match the shape");
  return column_major(REALSXP, rows, cols, [&](SEXP out, std::size_t to, std::size_t from) {
    REAL(out)[to] = row_major[from];
  });
}

cpp11::sexp to_r_logical_matrix(const std::vector<std::int32_t>& row_major, std::size_t rows,
                                std::size_t cols) {
  QUINDLE_CHECK(row_major.size() == rows * cols,
                "to_r_logical_matrix: size does not match the shape");
  return column_major(LGLSXP, rows, cols, [&](SEXP out, std::size_t to, std::size_t from) {
    LOGICAL(out)[to] = row_major[from] != 0 ? 1 : 0;
  });
}

cpp11::sexp named_list(const char* const* names, const cpp11::sexp* values, std::size_t n) {
  RApiGuard guard;
  const R_xlen_t len = static_cast<R_xlen_t>(n);
  cpp11::sexp list = alloc(VECSXP, len);
  for (R_xlen_t i = 0; i < len; ++i) SET_VECTOR_ELT(list, i, values[i]);
  cpp11::sexp name_vector = alloc(STRSXP, len);
  for (R_xlen_t i = 0; i < len; ++i) {
    SET_STRING_ELT(name_vector, i, make_char(names[i], std::strlen(names[i])));
  }
  set_attribute(list, R_NamesSymbol, name_vector);
  return list;
}

cpp11::sexp NamedList::finish() const {
  QUINDLE_CHECK(names_.size() == values_.size(), "NamedList: names and values differ in length");
  return named_list(names_.data(), values_.data(), values_.size());
}

cpp11::sexp unnamed_list(const std::vector<cpp11::sexp>& values) {
  RApiGuard guard;
  cpp11::sexp list = alloc(VECSXP, static_cast<R_xlen_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(i), values[i]);
  }
  return list;
}

}  // namespace r
}  // namespace quindle
