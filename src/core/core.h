// quindle numerical core: shared failure type, result wrapper, constants and
// small helpers used by every module.
//
// Modules (one .h/.cpp pair each): acov, levinson, linalg, distributions,
// robust, criteria, threshold, eacf, hannan_rissanen, hankel, svc, integration.
//
// The core never includes an R header. Operations return Result<T>; failures
// that reach the user are CoreError values. Exceptions are reserved for
// violated invariants (bugs), raised through QUINDLE_CHECK.
#ifndef QUINDLE_CORE_CORE_H
#define QUINDLE_CORE_CORE_H

// Every result follows a fixed order of floating-point operations, so the
// compiler must not fuse a multiply and an add into one rounding (which GCC
// does by default in GNU mode on targets with FMA, and clang within an
// expression). Every core source includes this header first.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quindle {

// Machine epsilon 2^-52: the relative floor of an innovation variance.
inline constexpr double kEpsilon = 2.220446049250313e-16;

// The single failure type of the core. Its message() is the text users see.
class CoreError {
 public:
  // Interrupted is not a user error: the call was cancelled through its
  // CallContext, and the interface layer raises the host's interrupt instead of
  // an error carrying this text.
  enum class Kind { TooShort, NonFinite, Singular, InvalidArgument, Interrupted };

  static CoreError too_short(std::uint64_t n, std::uint64_t need) {
    return CoreError(Kind::TooShort, n, need, std::string());
  }
  static CoreError non_finite() { return CoreError(Kind::NonFinite, 0, 0, std::string()); }
  static CoreError singular() { return CoreError(Kind::Singular, 0, 0, std::string()); }
  static CoreError invalid_argument(std::string text) {
    return CoreError(Kind::InvalidArgument, 0, 0, std::move(text));
  }
  static CoreError interrupted() { return CoreError(Kind::Interrupted, 0, 0, std::string()); }
  // A working buffer sized from `argument` (which has the given value) would
  // need `bytes`, more than the `limit` the call may use.
  static CoreError too_much_memory(const std::string& argument, std::uint64_t value,
                                   std::uint64_t bytes, std::uint64_t limit);

  Kind kind() const { return kind_; }
  std::uint64_t n() const { return n_; }
  std::uint64_t need() const { return need_; }
  const std::string& text() const { return text_; }

  // The user-facing text; the four message forms live here and nowhere else.
  std::string message() const;

  bool operator==(const CoreError& o) const {
    return kind_ == o.kind_ && n_ == o.n_ && need_ == o.need_ && text_ == o.text_;
  }

 private:
  CoreError(Kind kind, std::uint64_t n, std::uint64_t need, std::string text)
      : kind_(kind), n_(n), need_(need), text_(std::move(text)) {}
  Kind kind_;
  std::uint64_t n_;
  std::uint64_t need_;
  std::string text_;
};

// A violated internal invariant (a bug, never a user error). Carries the
// source location for the diagnostics report of the interface layer.
class InvariantViolation : public std::logic_error {
 public:
  InvariantViolation(const std::string& what, const char* file, int line)
      : std::logic_error(what), file_(file), line_(line) {}
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  const char* file_;
  int line_;
};

#define QUINDLE_CHECK(cond, what)                                                 \
  do {                                                                            \
    if (!(cond)) throw ::quindle::InvariantViolation((what), __FILE__, __LINE__); \
  } while (0)

// A value or a CoreError. Implicitly constructible from either side, so an
// operation can `return value;` or `return CoreError::singular();`, and
// propagate a failure with `if (!r.ok()) return r.error();`.
template <class T>
class Result {
 public:
  Result(const T& value) : state_(value) {}
  Result(T&& value) : state_(std::move(value)) {}
  Result(const CoreError& error) : state_(error) {}
  Result(CoreError&& error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    QUINDLE_CHECK(ok(), "Result::value() on a failure");
    return std::get<0>(state_);
  }
  T& value() & {
    QUINDLE_CHECK(ok(), "Result::value() on a failure");
    return std::get<0>(state_);
  }
  // By value, so that `for (double v : f().value())` owns what it iterates.
  T value() && {
    QUINDLE_CHECK(ok(), "Result::value() on a failure");
    return std::get<0>(std::move(state_));
  }
  const CoreError& error() const {
    QUINDLE_CHECK(!ok(), "Result::error() on a success");
    return std::get<1>(state_);
  }

 private:
  std::variant<T, CoreError> state_;
};

// ---------------------------------------------------------------------------
// Sizes. Counts computed from user input (2p + 2, n(n+1)/2, rows*cols, window
// sizes) saturate at the largest std::uint64_t instead of wrapping, so that an
// absurd request fails with the ordinary too-short error before anything is
// allocated.
inline constexpr std::uint64_t kSizeMax = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > kSizeMax - b ? kSizeMax : a + b;
}
inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSizeMax / b ? kSizeMax : a * b;
}

// ---------------------------------------------------------------------------
// The context of one call: a cancellation check and a memory budget.
//
// Loops whose work grows with the input call `interrupted(work)` with a rough
// count of the floating-point operations done since the last call; after about
// kPollInterval units the check is run (R's pending-interrupt test, in the
// interface layer), so polling costs one add and one compare per call. Once the
// check has said yes the context stays interrupted, and the operation returns
// CoreError::interrupted() after releasing what it owns.
//
// `reserve(bytes, argument, value)` is called before allocating a working
// buffer whose size comes from a user's number; sizes are computed with
// sat_add/sat_mul, so an absurd request saturates instead of wrapping.
//
// A default-constructed context never interrupts and has no budget beyond the
// address space, which is what the core tests use. A context belongs to one
// call on one thread (the counter is not atomic).
class CallContext {
 public:
  // Returns true when the call should stop.
  using Check = bool (*)(void* data);

  // About a millisecond of arithmetic between two checks.
  static constexpr std::uint64_t kPollInterval = std::uint64_t{1} << 20;

  CallContext() = default;
  CallContext(Check check, void* data, std::uint64_t memory_limit)
      : check_(check), data_(data), memory_limit_(memory_limit) {}
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  bool interrupted(std::uint64_t work = 1) const {
    if (stopped_) return true;
    if (check_ == nullptr) return false;
    work_ += work;
    if (work_ < kPollInterval) return false;
    work_ = 0;
    stopped_ = check_(data_);
    return stopped_;
  }

  std::uint64_t memory_limit() const { return memory_limit_; }

  // A failure when `bytes` exceed the budget; `argument` = `value` is the
  // user's number the buffer is sized from, named in the message.
  std::optional<CoreError> reserve(std::uint64_t bytes, const char* argument,
                                   std::uint64_t value) const;

 private:
  Check check_ = nullptr;
  void* data_ = nullptr;
  std::uint64_t memory_limit_ = std::numeric_limits<std::uint64_t>::max();
  mutable std::uint64_t work_ = 0;
  mutable bool stopped_ = false;
};

// A whole-valued double (already rounded by std::ceil or std::floor) as a
// count: NaN and values <= 0 give 0, values at or beyond 2^64 give kSizeMax,
// and anything between converts exactly. The one conversion of a count
// computed in floating point (default orders, memories, bandwidths).
inline std::uint64_t saturating_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return kSizeMax;
  return static_cast<std::uint64_t>(v);
}

// Bytes of `count` doubles, saturating.
inline std::uint64_t doubles_bytes(std::uint64_t count) { return sat_mul(count, sizeof(double)); }

// ---------------------------------------------------------------------------
// Series helpers.

// A series as the operations read it: n doubles that stay valid and unchanged
// for the call, owned by the caller (a std::vector, or the memory of a host
// object read in place). Copying the view copies no values.
class SeriesView {
 public:
  SeriesView(const std::vector<double>& v) : data_(v.data()), size_(v.size()) {}  // NOLINT
  SeriesView(const double* data, std::size_t size) : data_(data), size_(size) {}
  // A braced list of values as an argument: its array lives until the end of
  // the full expression, so for the call it is passed to.
  SeriesView(std::initializer_list<double> v) : data_(std::data(v)), size_(v.size()) {}  // NOLINT
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const double& operator[](std::size_t i) const { return data_[i]; }
  const double* begin() const { return data_; }
  const double* end() const { return data_ + size_; }
  const double& front() const { return data_[0]; }
  const double& back() const { return data_[size_ - 1]; }
  // An owned copy, for the operations that transform the series itself.
  std::vector<double> to_vector() const { return std::vector<double>(data_, data_ + size_); }

 private:
  const double* data_;
  std::size_t size_;
};

// True when every value is finite (no NaN, no infinity).
bool all_finite(SeriesView x);

// The prelude of every operation on a series: TooShort(n, need) when
// n < need, then NonFinite when a value is NaN or infinite.
std::optional<CoreError> check_series(SeriesView x, std::uint64_t need);

// Left-to-right mean: (x_0 + ... + x_{n-1}) / n. n = 0 gives NaN.
double mean(SeriesView x);

// x_t - mean(x), except that a series whose values are all equal (n >= 1)
// centres to exact zeros: its left-to-right mean can miss the common value by
// an ulp (forty copies of 4.2 do not average to 4.2), which would turn a
// constant series into a tiny positive variance instead of a singular one.
std::vector<double> centre(SeriesView x);

// centre() in place: v becomes centre(v), bit for bit, with no second buffer.
void centre_in_place(std::vector<double>& v);

// True when n >= 1 and all values compare equal to the first.
bool is_constant(SeriesView x);

}  // namespace quindle

#endif  // QUINDLE_CORE_CORE_H
