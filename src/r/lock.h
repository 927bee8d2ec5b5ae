// The process-wide lock around every use of R's C API. R calls routines on its
// main thread only, but the layer still serialises its R API use: a per-thread
// depth lets nested uses on the same thread (allocating an element while
// building a list) enter without waiting; the outermost use takes the mutex
// and releases it at its end. The core never calls R and runs without it.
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

  static bool held() { return depth_ > 0; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static thread_local int depth_;
};

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_LOCK_H
