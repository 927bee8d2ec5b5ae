// The failure road. Every entry runs its body through run_routine, which
// builds the call's context (an interrupt check and a memory budget), catches
// every failure, stores its message in the one process-wide slot, lets every
// C++ object of the call be destroyed, and only then, from a frame that owns
// nothing, raises the R error or resumes the R jump (an error or interrupt R
// raised under unwind protection) with R_ContinueUnwind.
#ifndef QUINDLE_R_BOUNDARY_H
#define QUINDLE_R_BOUNDARY_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "core.h"
#include "protect.h"
#include "r_api.h"

namespace quindle {
namespace r {

// A failure whose message reaches the user verbatim: a conversion message, an
// unknown option, a CoreError's text.
class RoutineError : public std::runtime_error {
 public:
  explicit RoutineError(const std::string& message) : std::runtime_error(message) {}
};

// The core stopped because the call's interrupt check said so.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "computation interrupted"; }
};

// Throws the failure a CoreError stands for: Interrupted for an interrupted
// call, otherwise a RoutineError carrying its message.
[[noreturn]] void throw_core_error(const CoreError& error);

// The value of a core result, or the failure of its CoreError.
template <class T>
T unwrap(Result<T>&& result) {
  if (!result.ok()) throw_core_error(result.error());
  return std::move(result).value();
}

// The interrupt check of one call. R's pending interrupt is tested under
// unwind protection (R_CheckUserInterrupt, which also runs R's event loop);
// when R jumps out of it (the interrupt, or a time limit reached), the jump is
// held in the interrupt continuation and the check answers yes, so that the
// core stops, and run_routine resumes the jump once the call owns nothing.
struct InterruptCheck {
  bool jumped = false;
  static bool poll(void* check);
};

// The memory a call may use for buffers sized from its arguments: the
// machine's physical memory (sysconf _SC_PHYS_PAGES * _SC_PAGESIZE), or no
// limit beyond the address space where that is unknown.
std::uint64_t memory_budget();

// Fails (an internal failure) when the R API lock is held at a depth no
// caller accounts for, after dropping that depth.
void check_lock_on_entry();

// Classifies the exception in flight: stores the message to raise in the slot
// and returns false, or stores nothing and returns true with *token set when an
// R jump must be resumed.
bool absorb_current_exception(const char* routine, SEXP* token) noexcept;

// Raises the stored message as an R error. Never returns.
[[noreturn]] void raise_stored_error();

// True when the diagnostics switch QUINDLE_DIAGNOSTICS is "1" or "true" (any case).
bool diagnostics_enabled();

// Installs the internal-failure report hook; idempotent.
void install_failure_hook();

// Runs body(ctx), which returns the held R result.
template <class Body>
SEXP run_routine(const char* routine, Body&& body) {
  InterruptCheck check;
  SEXP result = R_NilValue;
  SEXP token = nullptr;
  bool failed = false;
  try {
    check_lock_on_entry();
    const CallContext ctx(&InterruptCheck::poll, &check, memory_budget());
    Held out = body(ctx);
    // The result leaves the precious list here; nothing between this and the
    // return to R allocates, so it needs no other protection.
    result = out.give_up();
  } catch (...) {
    failed = true;
    absorb_current_exception(routine, &token);
  }
  // An interrupt the check caught is resumed whatever the call's outcome.
  if (check.jumped) R_ContinueUnwind(interrupt_continuation());
  if (failed) {
    if (token != nullptr) R_ContinueUnwind(token);
    raise_stored_error();
  }
  return result;
}

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_BOUNDARY_H
