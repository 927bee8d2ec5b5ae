// R API calls under unwind protection, and the R objects the layer holds.
//
// R raises an error (and an interrupt, and a condition handler's exit) by a
// longjmp, which must never cross a C++ frame that owns an object with a
// destructor. Every R API call that can allocate or raise therefore runs in
// `protect`: its body is plain C work over plain data, run under
// R_UnwindProtect inside the R API lock; when R jumps out of it, control comes
// back to `protect`, which throws RJump carrying R's continuation, so that the
// C++ frames unwind normally and the boundary then resumes R's jump
// (R_ContinueUnwind) from a frame that owns nothing.
#ifndef QUINDLE_R_PROTECT_H
#define QUINDLE_R_PROTECT_H

#include <exception>
#include <type_traits>
#include <utility>

#include "r_api.h"

namespace quindle {
namespace r {

// An R jump caught by `protect`, to be resumed at the boundary.
class RJump : public std::exception {
 public:
  explicit RJump(SEXP continuation) : continuation_(continuation) {}
  SEXP continuation() const { return continuation_; }
  const char* what() const noexcept override { return "R has thrown an error."; }

 private:
  SEXP continuation_;
};

// Creates the continuations `protect` and the interrupt check use. Called
// first thing at load; an allocation failure there fails the load.
void make_continuations();

// The continuation of the interrupt check, apart from the one of `protect` so
// that a jump it holds survives the R calls made before the boundary resumes it.
SEXP interrupt_continuation();

// Runs body(data) under R_UnwindProtect inside the R API lock; throws RJump
// when R jumps out of it. The body must not own any object with a destructor,
// must not throw, and must not call `protect` (an exception may not cross R's
// frames). The jump is recorded in `continuation`. A body that may run R code
// which calls a routine again (R's event loop) is marked `reentrant`, so that
// the nested routine expects the lock at the depth held here.
void protect(void (*body)(void* data), void* data, SEXP continuation, bool reentrant);
inline void protect(void (*body)(void* data), void* data) { protect(body, data, nullptr, false); }

// The same for a lambda or other callable; it is invoked through a pointer,
// and must capture by reference only plain values.
template <class F>
void protect(F&& f) {
  protect([](void* data) { (*static_cast<std::remove_reference_t<F>*>(data))(); },
          static_cast<void*>(&f));
}

// An R object kept from R's garbage collector (R_PreserveObject) for as long as
// the handle lives. Move-only; releasing never calls into R in a way that can raise.
class Held {
 public:
  Held() = default;
  // Takes over an object already preserved (see `hold`).
  static Held adopt(SEXP preserved) { return Held(preserved); }
  Held(Held&& o) noexcept : x_(std::exchange(o.x_, R_NilValue)) {}
  Held& operator=(Held&& o) noexcept {
    if (this != &o) {
      release();
      x_ = std::exchange(o.x_, R_NilValue);
    }
    return *this;
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release(); }

  SEXP get() const { return x_; }
  operator SEXP() const { return x_; }
  // Gives the object up: it leaves R's precious list and R owns it from here
  // on. Nothing protects it any more, so the caller must hand it to R before
  // anything can allocate (the boundary returns it at once). Releasing
  // (R_ReleaseObject) only unlinks the list cell and never allocates.
  SEXP give_up();

 private:
  explicit Held(SEXP x) : x_(x) {}
  void release() noexcept;
  SEXP x_ = R_NilValue;
};

// A fresh R vector of the given type and length, held.
Held alloc_vector(SEXPTYPE type, R_xlen_t n);

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_PROTECT_H
