// Times Q_n of the core against one std::sort of the same data, alternating
// in one process, and the robust autocorrelations at the same lengths.
// Built and run by bench/qn.R:
//   g++ -O2 -std=c++17 -ffp-contract=off -Isrc/core bench/qn_sort.cpp src/core/*.cpp
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "robust.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 3;
  std::printf("%9s %11s %11s %8s %14s\n", "n", "sort (s)", "qn (s)", "qn/sort", "robust_acf (s)");
  for (std::size_t n : {10000ul, 100000ul, 1000000ul, 10000000ul}) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> x(n);
    double prev = 0.0;
    for (double& v : x) prev = v = 0.6 * prev + normal(rng);
    std::vector<double> ts, tq, ta;
    for (int r = 0; r < reps; ++r) {
      double t0 = now();
      std::vector<double> y = x;
      std::sort(y.begin(), y.end());
      ts.push_back(now() - t0);
      t0 = now();
      const quindle::Result<double> q = quindle::qn(x);
      tq.push_back(now() - t0);
      if (!q.ok()) return 1;
      if (n <= 1000000) {
        t0 = now();
        const auto a = quindle::robust_acf(x, 10);
        ta.push_back(now() - t0);
        if (!a.ok()) return 1;
      }
    }
    std::printf("%9zu %11.4f %11.4f %8.2f", n, median(ts), median(tq), median(tq) / median(ts));
    if (!ta.empty()) std::printf(" %14.4f", median(ta));
    std::printf("\n");
  }
  return 0;
}
