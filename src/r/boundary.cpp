#include "boundary.h"

#include <cctype>
#include <cstdlib>
#include <exception>

#include "cpp11/protect.hpp"
#include "lock.h"

namespace quindle {
namespace r {

thread_local int RApiGuard::depth_ = 0;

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

}  // namespace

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
    } catch (const cpp11::unwind_exception& e) {
      *token = e.token;
      return true;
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
