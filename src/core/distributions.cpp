#include "distributions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace quindle {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lanczos coefficients for g = 7, n = 9.
constexpr double kLanczos[9] = {
    0.9999999999998099,   676.5203681218851,     -1259.1392167224028,
    771.3234287776531,    -176.6150291621406,    12.507343278686905,
    -0.13857109526572012, 9.984369578019572e-06, 1.5056327351493116e-07};

// ln sqrt(2 pi).
constexpr double kLnSqrt2Pi = 0.9189385332046727;

// Floor that keeps the continued fraction away from division by zero.
constexpr double kTiny = 1e-300;
// 1 / kTiny as it rounds in double precision.
constexpr double kInvTiny = 9.999999999999999e+299;

// Upper limit on the number of steps of either incomplete gamma expansion.
constexpr int kMaxGammaSteps = 500;

// Imhof integration: panels below this size count as negligible; more than
// kSmallPanelRun consecutive negligible panels end the integration, as does
// the cap on the number of panels.
constexpr double kSmallPanel = 1e-13;
constexpr int kSmallPanelRun = 50;
constexpr long kMaxPanels = 200000;

// 0.05 ln 50: the default level is 0.05 at n = 50.
constexpr double kDefaultLevelScale = 0.19560115027140731;

// Probability that a sum of non-negative terms exceeds x when it is
// identically zero.
double degenerate_sf(double x) { return x > 0.0 ? 0.0 : 1.0; }

// exp(a ln x - x - ln Gamma(a)): the common factor of both expansions of the
// incomplete gamma function.
double gamma_prefactor(double a, double x) { return std::exp(a * std::log(x) - x - ln_gamma(a)); }

// The positive weights w_j of Imhof's integrand with their squares, which
// every evaluation uses (w_j^2 u^2 is rounded as (w_j w_j)(u u) either way).
struct ImhofWeights {
  std::vector<double> w;
  std::vector<double> w2;
};

// Imhof's integrand sin(theta(u)) / (u rho(u)) for positive weights w with
// sum s; its limit at u = 0 is (s - x) / 2.
double imhof_integrand(double u, double x, double s, const ImhofWeights& iw) {
  if (u == 0.0) return (s - x) / 2.0;
  double theta = -x * u / 2.0;
  double ln_rho = 0.0;
  const double u2 = u * u;
  const std::size_t m = iw.w.size();
  const double* w = iw.w.data();
  const double* w2 = iw.w2.data();
  for (std::size_t j = 0; j < m; ++j) {
    theta += 0.5 * std::atan(w[j] * u);
    ln_rho += 0.25 * std::log(1.0 + w2[j] * u2);
  }
  return std::sin(theta) / (std::exp(ln_rho) * u);
}

// Running composite Simpson sum of Imhof's integral, panel by panel from
// u = 0: the panels below kSmallPanel in a row and the panel cap end it.
struct SimpsonSum {
  explicit SimpsonSum(double f0) : f_start(f0) {}

  // Adds the panel whose middle and end values are f_mid and f_end; true when
  // the integration ends with it.
  bool add(double f_mid, double f_end, double h) {
    const double p = (f_start + 4.0 * f_mid + f_end) * h / 3.0;
    sum += p;
    if (std::fabs(p) < kSmallPanel) {
      ++small_run;
    } else {
      small_run = 0;
    }
    f_start = f_end;
    ++panels;
    return small_run > kSmallPanelRun || panels == kMaxPanels;
  }

  // 1/2 + integral / pi, clamped to [0, 1].
  double probability() const {
    double r = 0.5 + sum / kPi;
    if (r < 0.0) r = 0.0;
    if (r > 1.0) r = 1.0;
    return r;
  }

  double f_start;
  double sum = 0.0;
  int small_run = 0;
  long panels = 0;
};

// Panels evaluated one after the other before a team is started: short
// integrations (a few hundred panels) end within them, and a team costs some
// tens of microseconds to start.
constexpr long kSerialPanels = 128;
// Integrand terms (points times weights) per slice of the parallel stage,
// about 50 microseconds of arithmetic, so that handing a slice over costs
// little beside evaluating it; a slice holds kMinSlicePanels to
// kMaxSlicePanels panels.
constexpr std::size_t kSliceTerms = 2048;
constexpr long kMinSlicePanels = 32;
constexpr long kMaxSlicePanels = 2048;
// Slices a team may evaluate ahead of the sum, per thread.
constexpr std::size_t kSlicesAheadPerThread = 8;
// Threads of a team unless QUINDLE_THREADS says otherwise.
constexpr unsigned kDefaultThreads = 8;
constexpr unsigned kMaxThreads = 64;

// Threads for a long integration: QUINDLE_THREADS when it holds a whole number
// from 1 to 64, else the hardware's threads up to eight.
unsigned imhof_threads() {
  if (const char* env = std::getenv("QUINDLE_THREADS")) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && v >= 1) {
      return static_cast<unsigned>(std::min<long>(v, kMaxThreads));
    }
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return std::max(1u, std::min(hw, kDefaultThreads));
}

// Panels per slice for m weights: kSliceTerms / (2 m), within the bounds.
long slice_panels_for(std::size_t m) {
  const std::size_t p = kSliceTerms / (2 * std::max<std::size_t>(m, 1));
  return std::max(kMinSlicePanels, std::min(kMaxSlicePanels, static_cast<long>(p)));
}

// The parallel stage of one integration. The remaining panels are cut into
// slices; slice g is evaluated into slot g % slots. Whoever claims the next
// slice (a helper thread, or the caller while it waits) takes its first point
// from the serial accumulation u += 2h and continues that accumulation to the
// slice's end before releasing the claim, so every point is the point of the
// serial loop. A slice is claimed only once the slice `slots` before it has
// been summed, which frees its slot. The caller sums the slices in order, so
// every sum keeps its order: the result does not depend on the team's size or
// timing. When the sum ends, slices already claimed are finished and
// discarded.
class ImhofStream {
 public:
  ImhofStream(double x, double s, double h, const ImhofWeights& w, double u0,
              long first_panel, unsigned threads)
      : x_(x),
        s_(s),
        h_(h),
        w_(w),
        slice_panels_(slice_panels_for(w.w.size())),
        stride_(round_up_to_line(static_cast<std::size_t>(slice_panels_))),
        slots_(kSlicesAheadPerThread * threads),
        f_mid_(slots_ * stride_),
        f_end_(slots_ * stride_),
        ready_(slots_),
        first_panel_(first_panel) {
    for (auto& r : ready_) r.v.store(0);
    claim_.next_u = u0;
    helpers_.reserve(threads - 1);
    try {
      for (unsigned t = 1; t < threads; ++t) helpers_.emplace_back([this] { serve(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ImhofStream(const ImhofStream&) = delete;
  ImhofStream& operator=(const ImhofStream&) = delete;
  ~ImhofStream() { stop(); }

  // Number of panels in slice g (the last one before the panel cap may be
  // short; none after it).
  long panels_in(std::uint64_t g) const {
    const long start = first_panel_ + static_cast<long>(g) * slice_panels_;
    return std::max(0L, std::min(slice_panels_, kMaxPanels - start));
  }

  // Waits for slice g (evaluating other slices meanwhile) and returns its
  // middle and end values; slice g's slot stays valid until release().
  void wait(std::uint64_t g, const double** f_mid, const double** f_end) {
    const std::size_t slot = g % slots_;
    const auto ready = [&] { return ready_[slot].v.load() == g + 1; };
    while (!ready()) {
      if (claim_and_run(w_)) continue;
      // Nothing to evaluate: sleep until slice g is stored.
      std::unique_lock<std::mutex> lock(sleep_.mutex);
      sleep_.caller_waits.store(true);
      sleep_.stored.wait_for(lock, kSleepLimit, ready);
      sleep_.caller_waits.store(false);
    }
    *f_mid = f_mid_.data() + slot * stride_;
    *f_end = f_end_.data() + slot * stride_;
  }

  // The oldest slice not yet released has been summed: its slot is free.
  void release() {
    summed_.fetch_add(1);
    if (sleep_.helpers_waiting.load() > 0) {
      std::lock_guard<std::mutex> lock(sleep_.mutex);
      sleep_.freed.notify_all();
    }
  }

 private:
  // Doubles per cache line: slot buffers start on a line of their own.
  static constexpr std::size_t kLineDoubles = 8;
  static std::size_t round_up_to_line(std::size_t n) {
    return (n + kLineDoubles - 1) / kLineDoubles * kLineDoubles;
  }

  // Claims the next slice whose slot is free and evaluates it with the
  // weights w (each helper's own copy); false when none can be claimed now.
  bool claim_and_run(const ImhofWeights& w) {
    std::uint64_t g = 0;
    double u = 0.0;
    long panels = 0;
    const double h = h_;
    {
      std::lock_guard<std::mutex> lock(claim_.mutex);
      g = claimed_.load();
      if (g >= summed_.load(std::memory_order_acquire) + slots_) return false;
      panels = panels_in(g);
      if (panels == 0) return false;
      u = claim_.next_u;
      double next = u;
      for (long j = 0; j < panels; ++j) next += 2.0 * h;
      claim_.next_u = next;
      claimed_.store(g + 1);
    }
    const double x = x_;
    const double s = s_;
    const std::size_t slot = g % slots_;
    double* fm = f_mid_.data() + slot * stride_;
    double* fe = f_end_.data() + slot * stride_;
    for (long j = 0; j < panels; ++j) {
      fm[j] = imhof_integrand(u + h, x, s, w);
      fe[j] = imhof_integrand(u + 2.0 * h, x, s, w);
      u += 2.0 * h;
    }
    ready_[slot].v.store(g + 1);
    if (sleep_.caller_waits.load()) {
      std::lock_guard<std::mutex> lock(sleep_.mutex);
      sleep_.stored.notify_all();
    }
    return true;
  }

  // Whether a slice could be claimed now (its slot free and panels left).
  bool claimable() const {
    const std::uint64_t g = claimed_.load();
    return g < summed_.load() + slots_ && panels_in(g) > 0;
  }

  // A helper claims slices until the sum ends; while every free slot is
  // taken it sleeps until the caller frees one (one slot per slice summed):
  // helpers that spun with yield() there took the CPU that a caller delayed
  // on a loaded machine needed, and a team of eight ran slower than one
  // thread. It works
  // on a copy of the weights of its own: the caller's copy sits beside the
  // running sum it writes at every panel, and reading it from other cores
  // cost each evaluation a cache miss (a team of eight ran each evaluation
  // several times slower than one thread did).
  void serve() {
    const ImhofWeights mine = w_;
    while (!quit_.load()) {
      if (claim_and_run(mine)) continue;
      // Every free slot is taken (or the panels ran out): sleep until the
      // caller frees one or stops the team, instead of spinning beside it.
      std::unique_lock<std::mutex> lock(sleep_.mutex);
      sleep_.helpers_waiting.fetch_add(1);
      sleep_.freed.wait_for(lock, kSleepLimit, [&] { return quit_.load() || claimable(); });
      sleep_.helpers_waiting.fetch_sub(1);
    }
  }

  void stop() {
    quit_.store(true);
    {
      std::lock_guard<std::mutex> lock(sleep_.mutex);
      sleep_.freed.notify_all();
    }
    for (std::thread& th : helpers_) th.join();
    helpers_.clear();
  }

  // Each flag on a cache line of its own: the evaluators write them, the
  // caller reads them.
  struct alignas(64) ReadyFlag {
    std::atomic<std::uint64_t> v{0};
  };
  // What a claim reads and writes, on lines of its own.
  struct alignas(64) ClaimState {
    std::mutex mutex;
    double next_u = 0.0;  // first point of the next slice to claim
  };

  const double x_;
  const double s_;
  const double h_;
  const ImhofWeights& w_;
  const long slice_panels_;
  const std::size_t stride_;  // doubles from one slot's buffer to the next
  const std::size_t slots_;
  std::vector<double> f_mid_;
  std::vector<double> f_end_;
  std::vector<ReadyFlag> ready_;  // slice number + 1 once evaluated
  const long first_panel_;
  ClaimState claim_;
  alignas(64) std::atomic<std::uint64_t> summed_{0};  // slices summed and released by the caller
  alignas(64) std::atomic<bool> quit_{false};
  // Slices claimed so far: written under claim_'s lock, read without it too.
  alignas(64) std::atomic<std::uint64_t> claimed_{0};
  // Sleeping instead of spinning: helpers wait for a free slot, the caller
  // for the slice it sums next. The flags and counts are sequentially
  // consistent, so a waker that finds nobody waiting and a sleeper that
  // finds nothing changed cannot both happen; the time limit bounds a wait
  // anyway.
  struct alignas(64) SleepState {
    std::mutex mutex;
    std::condition_variable freed;
    std::condition_variable stored;
    std::atomic<int> helpers_waiting{0};
    std::atomic<bool> caller_waits{false};
  };
  SleepState sleep_;
  static constexpr std::chrono::milliseconds kSleepLimit{1};
  std::vector<std::thread> helpers_;
};

}  // namespace

double ln_gamma(double x) {
  if (x < 0.5) {
    // Reflection: Gamma(x) Gamma(1 - x) = pi / sin(pi x).
    return std::log(kPi / std::sin(kPi * x)) - ln_gamma(1.0 - x);
  }
  const double y = x - 1.0;
  const double t = y + 7.5;
  double a = kLanczos[0];
  for (int i = 1; i <= 8; ++i) a += kLanczos[i] / (y + static_cast<double>(i));
  return kLnSqrt2Pi + (y + 0.5) * std::log(t) - t + std::log(a);
}

double gamma_q(double a, double x) {
  if (a <= 0.0 || x < 0.0) return kNaN;
  if (x == 0.0) return 1.0;
  if (x < a + 1.0) {
    // Power series of the lower function: P(a, x) = prefactor * sum_k x^k /
    // (a (a + 1) ... (a + k)).
    double term = 1.0 / a;
    double sum = term;
    double d = a;
    for (int step = 0; step < kMaxGammaSteps; ++step) {
      d += 1.0;
      term = term * x / d;
      sum += term;
      if (std::fabs(sum) * 1e-16 > std::fabs(term)) break;
    }
    return 1.0 - sum * gamma_prefactor(a, x);
  }
  // Continued fraction for Q, evaluated by the modified Lentz method.
  double b = x + 1.0 - a;
  double c = kInvTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxGammaSteps; ++i) {
    const double di = static_cast<double>(i);
    const double an = -di * (di - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1.0 / d;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return gamma_prefactor(a, x) * h;
}

double chi2_sf(double x, double k) { return gamma_q(0.5 * k, 0.5 * x); }

double scaled_chi2_sf(double x, const std::vector<double>& weights) {
  double s1 = 0.0;
  double s2 = 0.0;
  for (double w : weights) {
    s1 += w;
    s2 += w * w;
  }
  if (weights.empty() || s1 <= 0.0 || s2 <= 0.0) return degenerate_sf(x);
  return gamma_q(0.5 * (s1 * s1) / s2, 0.5 * x * s1 / s2);
}

double imhof_sf(double x, const std::vector<double>& weights, const CallContext& ctx) {
  ImhofWeights w;
  for (double wj : weights) {
    if (wj > 0.0) {
      w.w.push_back(wj);
      w.w2.push_back(wj * wj);
    }
  }
  if (w.w.empty()) return degenerate_sf(x);
  double s = 0.0;
  for (double wj : w.w) s += wj;
  const double h = std::min(kPi / ((x + s) * 0.5 + 1.0) / 20.0, 0.05);
  // For x < -s - 2 the step is negative and the panels would run towards
  // -infinity, giving 1/2 - (1/pi) * integral, the complement of the answer.
  // There a sum of positive multiples of chi-square(1) variables exceeds x
  // with probability 1.
  if (h < 0.0) return 1.0;

  // Each panel's end point u + 2h is the next panel's start, where the
  // integrand is not evaluated again. The first panels run here; a long
  // integration continues on a team of threads, in chunks.
  const std::uint64_t panel_work = sat_mul(w.w.size(), 64);
  SimpsonSum sum((imhof_integrand(0.0, x, s, w)));
  double u = 0.0;
  // One panel on this thread; true once the integral has settled.
  const auto panel = [&] {
    const double f_mid = imhof_integrand(u + h, x, s, w);
    const double f_end = imhof_integrand(u + 2.0 * h, x, s, w);
    if (sum.add(f_mid, f_end, h)) return true;
    u += 2.0 * h;
    return false;
  };
  for (;;) {
    if (ctx.interrupted(panel_work)) return kNaN;
    if (panel()) return sum.probability();
    if (sum.panels == kSerialPanels) break;
  }

  const unsigned threads = imhof_threads();
  std::optional<ImhofStream> stream;
  if (threads > 1) {
    try {
      stream.emplace(x, s, h, w, u, sum.panels, threads);
    } catch (const std::system_error&) {
      stream.reset();  // no threads to be had
    }
  }
  if (!stream) {
    for (;;) {
      if (ctx.interrupted(panel_work)) return kNaN;
      if (panel()) return sum.probability();
    }
  }
  for (std::uint64_t g = 0;; ++g) {
    const double* f_mid = nullptr;
    const double* f_end = nullptr;
    stream->wait(g, &f_mid, &f_end);
    const long panels = stream->panels_in(g);
    for (long j = 0; j < panels; ++j) {
      if (ctx.interrupted(panel_work)) return kNaN;
      if (sum.add(f_mid[j], f_end[j], h)) return sum.probability();
    }
    stream->release();
  }
}

double critical_value(const CriticalValueTable& table, double level) {
  const double lo = table.front().level;
  const double hi = table.back().level;
  double l = level;
  if (l < lo) l = lo;
  if (l > hi) l = hi;
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    if (l <= table[i + 1].level) {
      const double li = table[i].level;
      const double lj = table[i + 1].level;
      const double vi = table[i].value;
      const double vj = table[i + 1].value;
      return vi + (vj - vi) * (std::log(l) - std::log(li)) / (std::log(lj) - std::log(li));
    }
  }
  // Only a NaN level gets here: no comparison holds.
  return table.back().value;
}

double kpss_critical_value(double level) { return critical_value(KPSS_LEVEL_TABLE, level); }

double adf_critical_value(double level) { return critical_value(ADF_CONST_TABLE, level); }

double default_level(std::size_t n) {
  return kDefaultLevelScale / std::max(std::log(static_cast<double>(n)), 1.0);
}

}  // namespace quindle
