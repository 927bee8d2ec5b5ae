// The process-wide lock around every use of R's C API. R calls routines on its
// main thread only, but the layer still serialises its R API use: a per-thread
// depth lets nested uses on the same thread (allocating an element while
// building a list) enter without waiting; the outermost use takes the mutex
// and releases it at its end. The core never calls R and runs without it.
//
// Every guarded region is left by a return or a C++ exception, never by a
// longjmp: R API calls that can raise run under unwind protection (protect.h).
// A routine entered from R code that such a call ran (an interrupt check runs
// R's event loop) finds the depth at `base()`; any other depth on entry means a
// region was left without its destructor, which the boundary reports.
#ifndef QUINDLE_R_LOCK_H
#define QUINDLE_R_LOCK_H

#include <mutex>

namespace quindle {
namespace r {

class RApiGuard {
 public:
  RApiGuard() {
    if (depth_++ == 0) mutex().lock();
  }
  ~RApiGuard() {
    if (--depth_ == 0) mutex().unlock();
  }
  RApiGuard(const RApiGuard&) = delete;
  RApiGuard& operator=(const RApiGuard&) = delete;

  static int depth() { return depth_; }
  static int base() { return base_; }

  // Drops a depth that a skipped destructor left behind, releasing the mutex
  // when it was the outermost hold.
  static void reset_to_base() {
    if (depth_ > base_) {
      if (base_ == 0) mutex().unlock();
      depth_ = base_;
    }
  }

  // While R code may run from inside a guarded region, routines it calls
  // enter at the current depth.
  class Reentry {
   public:
    Reentry() : saved_(base_) { base_ = depth_; }
    ~Reentry() { base_ = saved_; }
    Reentry(const Reentry&) = delete;
    Reentry& operator=(const Reentry&) = delete;

   private:
    int saved_;
  };

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static thread_local int depth_;
  static thread_local int base_;
};

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_LOCK_H
