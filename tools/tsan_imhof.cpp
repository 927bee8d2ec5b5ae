// ThreadSanitizer check of the Imhof integration's team of threads: every
// team size gives the one-thread bits on a few weight sets and points, and
// a team stopped by its context after 1 to 10 polls ends with NaN. Built and
// run by tools/tsan.sh (not part of `make test`: the core test binary built
// with ThreadSanitizer does not start on every kernel).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "distributions.h"

using quindle::CallContext;
using quindle::imhof_sf;

int main() {
  std::vector<double> spread;
  for (int j = 0; j < 13; ++j) spread.push_back(3.0 * std::pow(0.7, j));
  const std::vector<std::vector<double>> weight_sets = {spread, {1.0}, {2.0, 0.5, 0.1}};
  int bad = 0;
  for (const auto& w : weight_sets) {
    for (double x : {0.5, 2.0, 9.6, 40.0, 400.0}) {
      setenv("QUINDLE_THREADS", "1", 1);
      const double one = imhof_sf(x, w);
      for (const char* threads : {"2", "4", "8"}) {
        setenv("QUINDLE_THREADS", threads, 1);
        for (int rep = 0; rep < 3; ++rep) {
          const double p = imhof_sf(x, w);
          if (std::memcmp(&p, &one, sizeof p) != 0) {
            ++bad;
            std::printf("x = %g, %zu weights, %s threads: %.17g against %.17g\n", x, w.size(), threads,
                        p, one);
          }
        }
      }
    }
  }
  setenv("QUINDLE_THREADS", "4", 1);
  for (int polls : {1, 2, 5, 10}) {
    int left = polls;
    const CallContext ctx([](void* d) { return --*static_cast<int*>(d) <= 0; }, &left,
                          ~std::uint64_t{0});
    if (!std::isnan(imhof_sf(0.5, {1.0}, ctx))) {
      ++bad;
      std::printf("a team stopped after %d polls did not end with NaN\n", polls);
    }
  }
  std::printf("tsan_imhof: %d failures\n", bad);
  return bad == 0 ? 0 : 1;
}
