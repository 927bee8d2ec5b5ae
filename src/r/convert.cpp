#include "convert.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "boundary.h"
#include "lock.h"

namespace quindle {
namespace r {

const char* r_type_name(SEXP x) {
  switch (TYPEOF(x)) {
    case NILSXP:
      return "Null";
    case SYMSXP:
      return "Symbol";
    case LISTSXP:
      return "Pairlist";
    case CLOSXP:
      return "Function";
    case ENVSXP:
      return "Environment";
    case PROMSXP:
      return "Promise";
    case LANGSXP:
      return "Language";
    case SPECIALSXP:
      return "Special";
    case BUILTINSXP:
      return "Builtin";
    case CHARSXP:
      return "Rstr";
    case LGLSXP:
      return "Logicals";
    case INTSXP:
      return "Integers";
    case REALSXP:
      return "Doubles";
    case CPLXSXP:
      return "Complexes";
    case STRSXP:
      return "Strings";
    case DOTSXP:
      return "Dot";
    case ANYSXP:
      return "Any";
    case VECSXP:
      return "List";
    case EXPRSXP:
      return "Expressions";
    case BCODESXP:
      return "Bytecode";
    case EXTPTRSXP:
      return "ExternalPtr";
    case WEAKREFSXP:
      return "WeakRef";
    case RAWSXP:
      return "Raw";
    case S4SXP:
      return "S4";
    default:
      return "Unknown";
  }
}

std::string format_shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  const double a = std::fabs(v);
  if (a == 0.0 || (a >= 1e-4 && a < 1e16)) {
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  // Shortest scientific form, written without '+' and without leading
  // exponent zeros: 1e16, 2.5e-7.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e + 1);
  bool negative = false;
  std::size_t i = 0;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) {
    negative = exponent[i] == '-';
    ++i;
  }
  while (i + 1 < exponent.size() && exponent[i] == '0') ++i;
  return mantissa + "e" + (negative ? "-" : "") + exponent.substr(i);
}

namespace {

[[noreturn]] void fail(const std::string& message) { throw RoutineError(message); }

// A length-1 NA of any atomic type that has one.
bool is_scalar_na(SEXP x) {
  if (Rf_xlength(x) != 1) return false;
  switch (TYPEOF(x)) {
    case LGLSXP:
      return LOGICAL(x)[0] == NA_LOGICAL;
    case INTSXP:
      return INTEGER(x)[0] == NA_INTEGER;
    case REALSXP:
      return R_IsNA(REAL(x)[0]) != 0;
    case STRSXP:
      return STRING_ELT(x, 0) == NA_STRING;
    case CPLXSXP:
      return R_IsNA(COMPLEX(x)[0].r) || R_IsNA(COMPLEX(x)[0].i);
    default:
      return false;
  }
}

// The checks shared by `integer` and `number`: a non-empty scalar that is not NA.
void check_numeric_scalar(SEXP x) {
  const R_xlen_t len = Rf_xlength(x);
  if (len == 0) fail("Expected non zero length");
  if (len > 1) fail(std::string("Expected Scalar, got ") + r_type_name(x));
  if (is_scalar_na(x)) fail("Must not be NA.");
}

std::int32_t double_to_int(double v) {
  const char* reason = nullptr;
  const double lo = -2147483648.0;
  const double hi = 2147483647.0;
  if (std::isinf(v)) {
    reason = v > 0 ? "overflow" : "underflow";
  } else if (std::isnan(v) || std::fpclassify(v) == FP_SUBNORMAL) {
    reason = "not a whole number";
  } else {
    const double t = std::trunc(v);
    if (t < lo) {
      reason = "underflow";
    } else if (t > hi) {
      reason = "overflow";
    } else if (t != v) {
      reason = "not a whole number";
    } else {
      return static_cast<std::int32_t>(t);
    }
  }
  fail(std::string("Failed to convert a float to a whole number: ") + reason +
       ". Actual value received: " + format_shortest(v));
}

}  // namespace

std::vector<double> as_series(SEXP x, const CallContext&) {
  RApiGuard guard;
  if (TYPEOF(x) != REALSXP) fail(std::string("Expected Doubles got ") + r_type_name(x));
  const R_xlen_t n = Rf_xlength(x);
  const double* p = REAL(x);
  return std::vector<double>(p, p + n);
}

std::int32_t as_integer(SEXP x) {
  RApiGuard guard;
  check_numeric_scalar(x);
  switch (TYPEOF(x)) {
    case INTSXP:
      return INTEGER(x)[0];
    case REALSXP:
      return double_to_int(REAL(x)[0]);
    default:
      fail(std::string("Expected Numeric, got ") + r_type_name(x));
  }
}

double as_number(SEXP x) {
  RApiGuard guard;
  check_numeric_scalar(x);
  switch (TYPEOF(x)) {
    case REALSXP:
      return REAL(x)[0];
    case INTSXP:
      return static_cast<double>(INTEGER(x)[0]);
    default:
      fail(std::string("Expected Numeric, got ") + r_type_name(x));
  }
}

std::string as_text(SEXP x) {
  RApiGuard guard;
  if (is_scalar_na(x)) fail("Must not be NA.");
  switch (TYPEOF(x)) {
    case SYMSXP: {
      SEXP name = PRINTNAME(x);
      return std::string(CHAR(name), static_cast<std::size_t>(LENGTH(name)));
    }
    case CHARSXP:
      // A single string element: its bytes, whatever their count.
      return std::string(CHAR(x), static_cast<std::size_t>(LENGTH(x)));
    default:
      break;
  }
  const R_xlen_t len = Rf_xlength(x);
  if (len == 0) fail("Expected non zero length");
  if (len > 1) fail(std::string("Expected Scalar, got ") + r_type_name(x));
  if (TYPEOF(x) != STRSXP) fail(std::string("Expected Strings got ") + r_type_name(x));
  SEXP s = STRING_ELT(x, 0);
  return std::string(CHAR(s), static_cast<std::size_t>(LENGTH(s)));
}

bool as_logical(SEXP x) {
  RApiGuard guard;
  if (is_scalar_na(x)) fail("Must not be NA.");
  if (TYPEOF(x) != LGLSXP) fail(std::string("Expected Logicals got ") + r_type_name(x));
  const R_xlen_t len = Rf_xlength(x);
  if (len == 0) fail("Expected non zero length");
  if (len > 1) fail(std::string("Expected Scalar, got ") + r_type_name(x));
  return LOGICAL(x)[0] != 0;
}

}  // namespace r
}  // namespace quindle
