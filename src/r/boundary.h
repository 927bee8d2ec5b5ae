// The failure road. Every entry function runs its body through run_routine,
// which catches every failure, stores its message in the one process-wide
// slot, lets every C++ object of the call be destroyed, and only then raises
// the R error from a frame that owns nothing. An R error that surfaced through
// cpp11's unwind protection continues unwinding with R_ContinueUnwind.
#ifndef QUINDLE_R_BOUNDARY_H
#define QUINDLE_R_BOUNDARY_H

#include <stdexcept>
#include <string>
#include <utility>

#include "core.h"
#include "r_api.h"

namespace quindle {
namespace r {

// A failure whose message reaches the user verbatim: a conversion message, an
// unknown option, a CoreError's text.
class RoutineError : public std::runtime_error {
 public:
  explicit RoutineError(const std::string& message) : std::runtime_error(message) {}
};

// The value of a core result, or a RoutineError carrying the CoreError's message.
template <class T>
T unwrap(Result<T>&& result) {
  if (!result.ok()) throw RoutineError(result.error().message());
  return std::move(result).value();
}

// Classifies the exception in flight: stores the message to raise in the slot
// and returns false, or stores nothing and returns true with *token set when an
// R error must continue unwinding.
bool absorb_current_exception(const char* routine, SEXP* token) noexcept;

// Raises the stored message as an R error. Never returns.
[[noreturn]] void raise_stored_error();

// True when the diagnostics switch QUINDLE_DIAGNOSTICS is "1" or "true" (any case).
bool diagnostics_enabled();

// Installs the internal-failure report hook; idempotent.
void install_failure_hook();

template <class Body>
SEXP run_routine(const char* routine, Body&& body) {
  SEXP result = R_NilValue;
  SEXP token = nullptr;
  bool failed = false;
  try {
    result = body();
  } catch (...) {
    failed = true;
    absorb_current_exception(routine, &token);
  }
  if (failed) {
    if (token != nullptr) R_ContinueUnwind(token);
    raise_stored_error();
  }
  return result;
}

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_BOUNDARY_H
