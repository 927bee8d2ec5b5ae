// imhof_sf splits a long integration over a team of threads. These tests hold
// it to the one-thread Simpson loop it replaces, bit for bit, for every team
// size, on short and long integrations up to the panel cap.
#include "distributions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quindle {
namespace {

// The serial composite Simpson integration of Imhof's (1961) inversion
// formula, step for step as it was written before the team existed.
double serial_imhof(double x, const std::vector<double>& weights) {
  constexpr double kPi = 3.141592653589793;
  std::vector<double> w;
  for (double wj : weights) {
    if (wj > 0.0) w.push_back(wj);
  }
  if (w.empty()) return x > 0.0 ? 0.0 : 1.0;
  double s = 0.0;
  for (double wj : w) s += wj;
  const double h = std::min(kPi / ((x + s) * 0.5 + 1.0) / 20.0, 0.05);
  if (h < 0.0) return 1.0;
  auto f = [&](double u) {
    if (u == 0.0) return (s - x) / 2.0;
    double theta = -x * u / 2.0;
    double ln_rho = 0.0;
    for (double wj : w) {
      theta += 0.5 * std::atan(wj * u);
      ln_rho += 0.25 * std::log(1.0 + wj * wj * (u * u));
    }
    return std::sin(theta) / (std::exp(ln_rho) * u);
  };
  double sum = 0.0;
  double u = 0.0;
  double f_start = f(u);
  int small_run = 0;
  for (long panel = 0; panel < 200000; ++panel) {
    const double f_mid = f(u + h);
    const double f_end = f(u + 2.0 * h);
    const double p = (f_start + 4.0 * f_mid + f_end) * h / 3.0;
    sum += p;
    small_run = std::fabs(p) < 1e-13 ? small_run + 1 : 0;
    if (small_run > 50) break;
    u += 2.0 * h;
    f_start = f_end;
  }
  double r = 0.5 + sum / kPi;
  if (r < 0.0) r = 0.0;
  if (r > 1.0) r = 1.0;
  return r;
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Sets QUINDLE_THREADS for the lifetime of the object.
class ThreadsSetting {
 public:
  explicit ThreadsSetting(const std::string& value) {
    if (const char* old = std::getenv("QUINDLE_THREADS")) saved_ = old, had_ = true;
    setenv("QUINDLE_THREADS", value.c_str(), 1);
  }
  ~ThreadsSetting() {
    if (had_) {
      setenv("QUINDLE_THREADS", saved_.c_str(), 1);
    } else {
      unsetenv("QUINDLE_THREADS");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

struct Case {
  double x;
  std::vector<double> w;
};

std::vector<Case> cases() {
  std::vector<Case> out = {
      {0.5, {1.0}},                 // the panel cap, 200000 panels
      {3.841458820694124, {4.0}},   // the panel cap
      {1.0, {2.0, 0.5}},            // tens of thousands of panels
      {5.0, {2.0, 0.5, 2.0, 0.5}},
      {-2.5, {1.0}},                // a negative point that still integrates
      {-1.0, std::vector<double>(9, 1.0)},
      {76.2654, std::vector<double>(9, 1.0)},
      {1e-3, {1e-3, 5.0, 0.2}},
      {0.0, {0.7, 0.7, 0.7}},
  };
  // Spread weights like those of the rank test (a dozen squared singular
  // values), at points below, near and far above their sum.
  std::vector<double> spread;
  for (int j = 0; j < 13; ++j) spread.push_back(3.0 * std::pow(0.7, j));
  for (double at : {0.2, 1.0, 2.0, 40.0, 400.0}) out.push_back({at * 9.6, spread});
  // Random weight vectors of 1 to 20 entries, with zeros and negatives that
  // are dropped, at random points relative to their sum.
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int c = 0; c < 24; ++c) {
    std::vector<double> w(1 + rng() % 20);
    double s = 0.0;
    for (double& v : w) {
      v = std::exp(4.0 * unit(rng) - 2.0);
      if (rng() % 7 == 0) v = (rng() % 2 == 0) ? 0.0 : -v;
      if (v > 0.0) s += v;
    }
    out.push_back({s * std::exp(5.0 * unit(rng) - 1.5), w});
  }
  return out;
}

TEST(ImhofSf, EveryTeamSizeGivesTheSerialLoopsBits) {
  const std::vector<Case> table = cases();
  std::vector<double> serial;
  for (const Case& c : table) serial.push_back(serial_imhof(c.x, c.w));
  for (const char* threads : {"1", "2", "3", "4", "8"}) {
    ThreadsSetting setting(threads);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const double p = imhof_sf(table[i].x, table[i].w);
      EXPECT_EQ(bits(p), bits(serial[i]))
          << threads << " threads, case " << i << ": x = " << table[i].x << ", "
          << table[i].w.size() << " weights, " << p << " vs " << serial[i];
    }
  }
}

// An unusable setting falls back to the default team; the bits stay.
TEST(ImhofSf, MalformedThreadSettingIsIgnored) {
  const Case c{1.0, {2.0, 0.5}};
  const double serial = serial_imhof(c.x, c.w);
  for (const char* value : {"", "0", "-3", "four", "2x"}) {
    ThreadsSetting setting(value);
    EXPECT_EQ(bits(imhof_sf(c.x, c.w)), bits(serial)) << "QUINDLE_THREADS=" << value;
  }
}

// A stop in the middle of a team's integration ends it with NaN, the team
// wound up (the test would hang or crash otherwise).
bool stop_after(void* polls) { return --*static_cast<int*>(polls) <= 0; }

TEST(ImhofSf, InterruptedTeamStopsWithNaN) {
  ThreadsSetting setting("4");
  for (int polls : {1, 2, 5, 10}) {
    int left = polls;
    const CallContext ctx(stop_after, &left, kSizeMax);
    EXPECT_TRUE(std::isnan(imhof_sf(0.5, {1.0}, ctx))) << polls << " polls";
    EXPECT_EQ(left, 0);
  }
}

}  // namespace
}  // namespace quindle
