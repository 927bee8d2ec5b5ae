#include "hankel.h"

#include <algorithm>
#include <cmath>

#include "acov.h"
#include "linalg.h"

namespace quindle {

namespace {

// ceil(v) as a count: saturates at the largest count, and a NaN or negative
// value gives 0.
std::uint64_t saturating_ceil(double v) {
  const double c = std::ceil(v);
  if (!(c > 0.0)) return 0;
  if (c >= 18446744073709551616.0) return kSizeMax;
  return static_cast<std::uint64_t>(c);
}

// The K x K Hankel matrix H[i][j] = gamma(i + j + 1), row-major.
std::vector<double> hankel_matrix(const std::vector<double>& gamma, std::size_t k) {
  std::vector<double> h(k * k);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) h[i * k + j] = gamma[i + j + 1];
  }
  return h;
}

}  // namespace

std::size_t hankel_svt_default_size(std::size_t n) {
  const double ln_n = std::log(static_cast<double>(std::max<std::size_t>(n, 3)));
  const std::uint64_t k0 = std::min<std::uint64_t>(saturating_ceil(2.0 * ln_n), n / 4);
  return std::max<std::uint64_t>(2, k0);
}

std::size_t hankel_rank_default_size(std::size_t n) {
  const double ln_n = std::log(static_cast<double>(std::max<std::size_t>(n, 3)));
  const std::uint64_t k0 = std::min<std::uint64_t>(saturating_ceil(ln_n), n / 4);
  return std::max<std::uint64_t>(3, k0);
}

Result<HankelSvtResult> hankel_svt_order(const std::vector<double>& x,
                                         std::optional<std::size_t> k, double c) {
  const std::size_t n = x.size();
  const std::size_t size = std::max<std::size_t>(k ? *k : hankel_svt_default_size(n), 2);
  const std::uint64_t max_lag = sat_mul(2, size);

  // sample_acov checks the length (2K + 2, saturated) before it allocates.
  Result<std::vector<double>> acov = sample_acov(x, max_lag);
  if (!acov.ok()) return acov.error();
  const std::vector<double>& gamma = acov.value();

  HankelSvtResult out;
  out.k = size;
  out.singular_values = singular_values(hankel_matrix(gamma, size), size, size);

  double ss = 0.0;
  for (double g : gamma) ss += g * g;
  const double dn = static_cast<double>(n);
  const double dk = static_cast<double>(size);
  out.xi = c * std::sqrt(2.0 * ss) * std::sqrt(dk * std::log(dn) / dn);

  // A NaN threshold qualifies no singular value.
  while (out.order < size && out.singular_values[out.order] > out.xi) ++out.order;
  return out;
}

}  // namespace quindle
