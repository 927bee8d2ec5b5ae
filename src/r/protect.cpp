/*
 * Turns R's non-local jumps into C++ exceptions and manages objects on R's precious list. A body
 * runs inside R_UnwindProtect; if R jumps, jump_back returns to protect's frame, which throws
 * RJump with the continuation. make_continuations must run before the first protect, which falls
 * back on the continuation stored there.
 */
#include "protect.h"

#include <csetjmp>
#include <optional>

#include "lock.h"

namespace quindle {
namespace r {

namespace {

SEXP protect_continuation = nullptr;
SEXP check_continuation = nullptr;

struct Call {
  void (*body)(void*);
  void* data;
};

SEXP run_body(void* data) {
  Call* call = static_cast<Call*>(data);
  call->body(call->data);
  return R_NilValue;
}

// R also calls this cleanup after a normal finish, with jump false; it must then simply return.
void jump_back(void* jump_buffer, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jump_buffer), 1);
}

}  // namespace

void make_continuations() {
  if (protect_continuation != nullptr) return;
  // Both stay on the protect stack until preserved, because the second creation and
  // R_PreserveObject can themselves allocate and trigger a collection.
  SEXP a = PROTECT(R_MakeUnwindCont());
  SEXP b = PROTECT(R_MakeUnwindCont());
  R_PreserveObject(a);
  R_PreserveObject(b);
  UNPROTECT(2);
  protect_continuation = a;
  check_continuation = b;
}

SEXP interrupt_continuation() { return check_continuation; }

void protect(void (*body)(void*), void* data, SEXP continuation, bool reentrant) {
  if (continuation == nullptr) continuation = protect_continuation;
  // The guard and the re-entry mark live in this frame, which the longjmp
  // from jump_back lands in, so both are destroyed normally.
  RApiGuard guard;
  std::optional<RApiGuard::Reentry> reentry;
  if (reentrant) reentry.emplace();
  Call call{body, data};
  std::jmp_buf jump_buffer;
  if (setjmp(jump_buffer) != 0) throw RJump(continuation);
  R_UnwindProtect(run_body, &call, jump_back, &jump_buffer, continuation);
}

SEXP Held::give_up() {
  // The handle is emptied first, so its destructor cannot release the object a second time.
  SEXP x = std::exchange(x_, R_NilValue);
  if (x != R_NilValue) {
    RApiGuard guard;
    R_ReleaseObject(x);
  }
  return x;
}

void Held::release() noexcept {
  if (x_ == R_NilValue) return;
  RApiGuard guard;
  R_ReleaseObject(x_);
  x_ = R_NilValue;
}

Held alloc_vector(SEXPTYPE type, R_xlen_t n) {
  SEXP x = R_NilValue;
  protect([&] {
    x = PROTECT(Rf_allocVector(type, n));
    R_PreserveObject(x);
    UNPROTECT(1);
  });
  return Held::adopt(x);
}

}  // namespace r
}  // namespace quindle
