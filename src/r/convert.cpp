/*
 * Turns R arguments into plain C++ values, throwing RoutineError when a check fails. A conversion
 * starts with one protected read that copies the object's type, length and lone element into a
 * Probe; the checks then run on that copy, outside the protected region. The scalar conversions
 * need nothing more, while the series conversion goes back to R for a data pointer or, failing
 * that, the values. The order of the checks differs between conversions and decides which message
 * a doubly wrong argument gets.
 */
#include "convert.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "boundary.h"
#include "protect.h"

namespace quindle {
namespace r {

// The strings go verbatim into messages such as "Expected Doubles got Integers", so changing one
// changes what the user reads. A type code without a case gives "Unknown" instead of failing.
const char* r_type_name(int type) {
  switch (type) {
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
  // The range keeps the fixed form short: at most 17 significant digits plus a sign, a point and a
  // few zeros, well within the 64 bytes of buf.
  if (a == 0.0 || (a >= 1e-4 && a < 1e16)) {
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    // Whole numbers come out of to_chars without a point: 3.0 gives "3", which becomes "3.0".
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
  // For 2.5e-07 the exponent text is "-07": the sign is noted, the zero skipped, and "2.5e-7"
  // results. The skipping stops before the last digit, so an exponent never becomes empty.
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

// Being noreturn, it may end a branch of a value-returning function without a return statement.
[[noreturn]] void fail(const std::string& message) { throw RoutineError(message); }

// What the conversions need to know of an R object, read in one protected
// region: its type and length and, for a length-1 vector, its element.
struct Probe {
  int type = NILSXP;
  R_xlen_t length = 0;
  bool na = false;  // a length-1 NA of any atomic type that has one
  int logical = 0;
  int integer = 0;
  double real = 0.0;
  const char* chars = nullptr;  // text of a string element, CHARSXP or symbol
  std::size_t nchars = 0;
};

Probe probe(SEXP x) {
  Probe p;
  protect([&] {
    p.type = TYPEOF(x);
    p.length = Rf_xlength(x);
    SEXP text = nullptr;
    if (p.type == SYMSXP) text = PRINTNAME(x);
    // A single string element: its bytes, whatever their count.
    if (p.type == CHARSXP) text = x;
    // Elements are read only at length 1. A longer vector holding NA therefore keeps na false and
    // is later refused for its length.
    if (p.length == 1) {
      switch (p.type) {
        case LGLSXP:
          p.logical = LOGICAL_ELT(x, 0);
          p.na = p.logical == NA_LOGICAL;
          break;
        case INTSXP:
          p.integer = INTEGER_ELT(x, 0);
          p.na = p.integer == NA_INTEGER;
          break;
        case REALSXP:
          p.real = REAL_ELT(x, 0);
          // R_IsNA is true for NA_real_ but not for an ordinary NaN, so NaN passes the NA checks.
          p.na = R_IsNA(p.real) != 0;
          break;
        case STRSXP:
          text = STRING_ELT(x, 0);
          p.na = text == NA_STRING;
          break;
        case CPLXSXP: {
          const Rcomplex z = COMPLEX_ELT(x, 0);
          p.na = R_IsNA(z.r) || R_IsNA(z.i);
          break;
        }
        default:
          break;
      }
    }
    // chars points into R's own string and is not a copy; as_text copies it before returning.
    if (text != nullptr && !p.na) {
      p.chars = CHAR(text);
      p.nchars = static_cast<std::size_t>(LENGTH(text));
    }
  });
  return p;
}

// The checks shared by `integer` and `number`: a non-empty scalar that is not NA.
void check_numeric_scalar(const Probe& p) {
  // Length comes before type, so character(0) is reported as empty, not as non-numeric. R's bare
  // NA is a logical and gets the NA message here, before the caller looks at the type.
  if (p.length == 0) fail("Expected non zero length");
  if (p.length > 1) fail(std::string("Expected Scalar, got ") + r_type_name(p.type));
  if (p.na) fail("Must not be NA.");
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
    // The range is tested on the truncated value, so 2147483647.5 passes it and fails as "not a
    // whole number", while 2147483648 fails as "overflow". Both limits are exact in a double.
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

SeriesArg as_series(SEXP x, const char* name, const CallContext& ctx) {
  const Probe p = probe(x);
  // Integer vectors are refused, not converted.
  if (p.type != REALSXP) fail(std::string("Expected Doubles got ") + r_type_name(p.type));
  const std::uint64_t n = static_cast<std::uint64_t>(p.length);
  if (std::optional<CoreError> e = ctx.reserve(doubles_bytes(n), name, n)) fail(e->message());
  // A plain vector's data pointer, or an ALTREP vector's when it has one
  // (REAL_OR_NULL asks without materialising it).
  const double* in_place = nullptr;
  protect([&] { in_place = REAL_OR_NULL(x); });
  // An empty series returns here whatever the pointer is, so the copy below always has at least
  // one value to fetch.
  if (in_place != nullptr || p.length == 0) {
    return SeriesArg(in_place, static_cast<std::size_t>(p.length));
  }
  // Allocated outside the protected region and owned by this frame, so the region itself only
  // fills existing memory.
  std::vector<double> values(static_cast<std::size_t>(p.length));
  double* out = values.data();
  const R_xlen_t len = p.length;
  // REAL_GET_REGION asks an ALTREP vector for its values by regions.
  protect([&] {
    R_xlen_t done = 0;
    while (done < len) {
      // A region may deliver fewer values than asked for, so done advances by the count returned:
      // with 1000 values, 512 and then 488.
      const R_xlen_t got = REAL_GET_REGION(x, done, len - done, out + done);
      // Without this exit, a count of zero would repeat the same request forever.
      if (got <= 0) break;
      done += got;
    }
  });
  // Moving a vector hands over its buffer, so the view inside SeriesArg stays valid when it is
  // returned.
  return SeriesArg(std::move(values));
}

std::int32_t as_integer(SEXP x) {
  const Probe p = probe(x);
  check_numeric_scalar(p);
  switch (p.type) {
    case INTSXP:
      return p.integer;
    case REALSXP:
      return double_to_int(p.real);
    default:
      fail(std::string("Expected Numeric, got ") + r_type_name(p.type));
  }
}

double as_number(SEXP x) {
  const Probe p = probe(x);
  check_numeric_scalar(p);
  switch (p.type) {
    case REALSXP:
      // NaN and infinities are returned as they are; range checks are left to the caller.
      return p.real;
    case INTSXP:
      return static_cast<double>(p.integer);
    default:
      fail(std::string("Expected Numeric, got ") + r_type_name(p.type));
  }
}

std::string as_text(SEXP x) {
  const Probe p = probe(x);
  if (p.na) fail("Must not be NA.");
  // Must precede the length tests: the length of a CHARSXP is its byte count, so "abc" would be
  // refused as a non-scalar of length 3.
  if (p.type == SYMSXP || p.type == CHARSXP) return std::string(p.chars, p.nchars);
  if (p.length == 0) fail("Expected non zero length");
  if (p.length > 1) fail(std::string("Expected Scalar, got ") + r_type_name(p.type));
  if (p.type != STRSXP) fail(std::string("Expected Strings got ") + r_type_name(p.type));
  return std::string(p.chars, p.nchars);
}

bool as_logical(SEXP x) {
  const Probe p = probe(x);
  if (p.na) fail("Must not be NA.");
  // Type is tested before length here, so integer(0) is reported as the wrong type, whereas
  // as_integer reports character(0) as empty.
  if (p.type != LGLSXP) fail(std::string("Expected Logicals got ") + r_type_name(p.type));
  if (p.length == 0) fail("Expected non zero length");
  if (p.length > 1) fail(std::string("Expected Scalar, got ") + r_type_name(p.type));
  return p.logical != 0;
}

}  // namespace r
}  // namespace quindle
