// Q_n's sampled selection on inputs chosen against it: heavy ties that make
// both pivots equal or the target equal to a pivot, values whose distances
// overflow, heavy tails that put the target far from the sample's bulk, and
// lengths on either side of the switch to the final enumeration. Each result
// is compared bitwise with the k-th smallest distance found by an independent
// method: bisection over the non-negative doubles with a two-pointer count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interrupt_cases.h"
#include "qn_work.h"
#include "reference.h"
#include "robust.h"

namespace quindle {
namespace {

using testing_support::counted_raw;
using testing_support::factor;

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct Input {
  std::string name;
  std::vector<double> x;
};

std::vector<Input> adversarial(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::cauchy_distribution<double> cauchy(0.0, 1.0);
  std::vector<Input> out;
  auto add = [&](const std::string& name, auto fill) {
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = fill(t);
    out.push_back({name, std::move(x)});
  };
  add("all equal but one", [&](std::size_t t) { return t == n / 3 ? 2.5 : -1.0; });
  add("two values", [&](std::size_t) { return (rng() % 3 == 0) ? 1.0 : 0.0; });
  add("two values, even split", [&](std::size_t t) { return static_cast<double>(t % 2); });
  add("many ties", [&](std::size_t) { return static_cast<double>(rng() % 12) * 0.25; });
  add("integers", [&](std::size_t) { return std::floor(50.0 * normal(rng)); });
  add("sorted", [&](std::size_t t) { return static_cast<double>(t) * 0.5 + 1e-3 * normal(rng); });
  add("reversed", [&](std::size_t t) { return -std::pow(static_cast<double>(t), 1.5); });
  add("cauchy", [&](std::size_t) { return cauchy(rng); });
  // Distances beyond the largest double are +inf cells (at most half of them,
  // so the result stays finite).
  add("near overflow", [&](std::size_t) { return 1e308 * std::tanh(normal(rng)); });
  add("huge and tiny",
      [&](std::size_t t) { return t % 5 == 0 ? 1e300 * normal(rng) : 1e-300 * normal(rng); });
  add("signed zeros", [&](std::size_t t) { return t % 3 == 0 ? 1.0 : (t % 2 == 0 ? 0.0 : -0.0); });
  add("one outlier cluster",
      [&](std::size_t t) { return t < n / 2 + 1 ? 0.0 : 1e6 + normal(rng); });
  return out;
}

TEST(QnSelection, AdversarialInputsGiveTheOrderStatistic) {
  // Up to 64 values the distances are enumerated at once; from 130 on the
  // rounds are sampled (the minimum sample up to 256 values, a quarter of the
  // length up to 262144).
  for (std::size_t n : {2, 3, 4, 5, 17, 130, 1001, 4096, 30001, 250000}) {
    for (const Input& in : adversarial(n, 31 * n + 7)) {
      const Result<double> q = qn(in.x);
      ASSERT_TRUE(q.ok()) << in.name << ", n " << n;
      const double expected = counted_raw(in.x) * factor(n);
      EXPECT_EQ(bits(q.value()), bits(expected))
          << in.name << ", n " << n << ": " << q.value() << " vs " << expected;
    }
  }
}

// Narrow brackets make most rounds miss the target below lo or above hi, or
// hit a pivot equal to it, so every branch of a round is taken; the result
// stays the order statistic.
TEST(QnSelection, RoundsThatMissTheTargetStillSelectIt) {
  for (double sd : {0.0, 0.3, 1.0}) {
    for (std::size_t n : {130, 1001, 30001}) {
      for (const Input& in : adversarial(n, 7 * n + 1)) {
        const Result<double> q = detail::qn_bracketed(in.x, sd);
        ASSERT_TRUE(q.ok()) << in.name << ", n " << n;
        EXPECT_EQ(bits(q.value()), bits(counted_raw(in.x) * factor(n)))
            << in.name << ", n " << n << ", bracket " << sd;
      }
    }
  }
}

// On the lattice 0 .. n-1 the distances <= d number sum_{e <= d} (n - e); for
// these n that sum is exactly k at some d, so the target is the last cell of
// its tie block and a pivot equal to it has exactly knew cells up to it.
TEST(QnSelection, TargetClosingItsTieBlock) {
  for (std::size_t n : {572, 1231, 2132, 7954}) {
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = static_cast<double>(n - t);
    for (double sd : {0.0, 0.3, 1.0, 3.5}) {
      const Result<double> q = detail::qn_bracketed(x, sd);
      ASSERT_TRUE(q.ok()) << "n " << n;
      EXPECT_EQ(bits(q.value()), bits(counted_raw(x) * factor(n)))
          << "n " << n << ", bracket " << sd;
    }
  }
}

// The final selection among the listed cells, on its own: for every rank and
// bracket the value std::nth_element finds, to the bit, on lengths on either
// side of the switch to std::nth_element (2^15) and inputs whose pivots tie
// or miss.
TEST(QnSelection, FinalSelectionFindsTheRankedValue) {
  std::mt19937_64 rng(99);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t len : {1, 2, 1000, 32768, 32769, 100000, 400000}) {
    std::vector<std::pair<std::string, std::vector<double>>> inputs;
    auto add = [&](const std::string& name, auto fill) {
      std::vector<double> a(len);
      for (std::size_t t = 0; t < len; ++t) a[t] = fill(t);
      inputs.emplace_back(name, std::move(a));
    };
    add("normal", [&](std::size_t) { return std::fabs(normal(rng)); });
    add("twelve values", [&](std::size_t) { return static_cast<double>(rng() % 12); });
    add("all equal", [&](std::size_t) { return 2.0; });
    add("sorted", [&](std::size_t t) { return static_cast<double>(t); });
    add("reversed", [&](std::size_t t) { return static_cast<double>(len - t); });
    add("infinite cells", [&](std::size_t t) { return t % 3 == 0 ? inf : std::fabs(normal(rng)); });
    // Blocks of three equal values in random order, ranked at the end of a
    // block: a pivot equal to the target then has exactly rank values up to it.
    add("blocks of three", [&](std::size_t t) { return static_cast<double>(t / 3); });
    std::shuffle(inputs.back().second.begin(), inputs.back().second.end(), rng);
    for (const auto& [name, a] : inputs) {
      std::vector<std::uint64_t> ranks = {1, len, (len + 1) / 2, 1 + rng() % len};
      for (int r = 0; r < 8 && len >= 3; ++r) ranks.push_back(3 * (1 + rng() % (len / 3)));
      for (std::uint64_t rank : ranks) {
        std::vector<double> expect = a;
        std::nth_element(expect.begin(), expect.begin() + (rank - 1), expect.end());
        for (double sd : {0.0, 0.3, 3.5}) {
          std::vector<double> work = a;
          std::vector<double> sample;
          const std::optional<double> got =
              robust_detail::kth_smallest(work.data(), len, rank, sample, sd, CallContext());
          ASSERT_TRUE(got.has_value());
          EXPECT_EQ(bits(*got), bits(expect[rank - 1]))
              << name << ", length " << len << ", rank " << rank << ", bracket " << sd;
        }
      }
    }
  }
  std::vector<double> a(1000000);
  for (double& v : a) v = std::fabs(normal(rng));
  testing_support::expect_interruptible(
      {"kth_smallest", [&](const CallContext& ctx) -> Result<std::vector<double>> {
         std::vector<double> work = a;
         std::vector<double> sample;
         const std::optional<double> got =
             robust_detail::kth_smallest(work.data(), work.size(), 12345, sample, 3.5, ctx);
         if (!got) return CoreError::interrupted();
         return std::vector<double>{*got};
       }});
}

}  // namespace
}  // namespace quindle
