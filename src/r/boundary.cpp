#include "boundary.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <new>

#include "lock.h"

namespace quindle {
namespace r {

thread_local int RApiGuard::depth_ = 0;
thread_local int RApiGuard::base_ = 0;

namespace {

// The text of the R error being raised. Rf_error does not return, so the text
// must outlive every frame of the call; each failure replaces the previous one.
std::string& message_slot() {
  static std::string slot;
  return slot;
}

bool hook_installed = false;

// R's error stream (REprintf never raises an R error).
void report_internal_failure(const char* routine, const char* what, const char* file, int line) {
  if (!hook_installed || !diagnostics_enabled()) return;
  RApiGuard guard;
  if (file != nullptr) {
    REprintf("quindle: internal failure in %s: %s (at %s:%d)\n", routine, what, file, line);
  } else {
    REprintf("quindle: internal failure in %s: %s\n", routine, what);
  }
}

void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

void throw_core_error(const CoreError& error) {
  if (error.kind() == CoreError::Kind::Interrupted) throw Interrupted();
  throw RoutineError(error.message());
}

bool InterruptCheck::poll(void* check) {
  try {
    protect(check_user_interrupt, nullptr, interrupt_continuation());
    return false;
  } catch (const RJump&) {
    static_cast<InterruptCheck*>(check)->jumped = true;
    return true;
  }
}

std::uint64_t memory_budget() {
  static const std::uint64_t budget = [] {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
      return sat_mul(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size));
    }
#endif
    return kSizeMax;
  }();
  return budget;
}

void check_lock_on_entry() {
  const int depth = RApiGuard::depth();
  const int base = RApiGuard::base();
  if (depth == base) return;
  RApiGuard::reset_to_base();
  throw InvariantViolation("the R API lock was held on entry (depth " + std::to_string(depth) +
                               ", expected " + std::to_string(base) + ")",
                           __FILE__, __LINE__);
}

bool diagnostics_enabled() {
  const char* value = std::getenv("QUINDLE_DIAGNOSTICS");
  if (value == nullptr) return false;
  std::string v(value);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "true";
}

void install_failure_hook() { hook_installed = true; }

bool absorb_current_exception(const char* routine, SEXP* token) noexcept {
  std::string& slot = message_slot();
  auto panicked = [routine] { return std::string("User function panicked: ") + routine; };
  try {
    try {
      throw;
    } catch (const RoutineError& e) {
      slot = e.what();
    } catch (const RJump& e) {
      *token = e.continuation();
      return true;
    } catch (const Interrupted& e) {
      // Reached only when the core stopped without the check having caught
      // a jump to resume.
      slot = e.what();
    } catch (const std::bad_alloc&) {
      // Not the bare "std::bad_alloc": say which call ran out of memory.
      slot = std::string("not enough memory for ") + routine +
             ": the system refused an allocation of its working storage";
    } catch (const std::length_error&) {
      slot = std::string("not enough memory for ") + routine +
             ": a working buffer larger than the address space was requested";
    } catch (const InvariantViolation& e) {
      report_internal_failure(routine, e.what(), e.file(), e.line());
      slot = *e.what() != '\0' ? std::string(e.what()) : panicked();
    } catch (const std::exception& e) {
      report_internal_failure(routine, e.what(), nullptr, 0);
      slot = *e.what() != '\0' ? std::string(e.what()) : panicked();
    } catch (...) {
      report_internal_failure(routine, "unknown exception", nullptr, 0);
      slot = panicked();
    }
  } catch (...) {
    // Building the message itself failed (out of memory): fall back to a
    // text that needs no allocation beyond what the slot already holds.
    slot.assign("User function panicked");
  }
  return false;
}

void raise_stored_error() { Rf_error("%s", message_slot().c_str()); }

}  // namespace r
}  // namespace quindle
