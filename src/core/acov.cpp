#include "acov.h"

#include <cmath>

namespace quindle {

Result<std::vector<double>> sample_acov(const std::vector<double>& x, std::size_t max_lag) {
  const std::uint64_t n = x.size();
  const std::uint64_t need = sat_add(max_lag, 2);
  if (n < need) return CoreError::too_short(n, need);
  if (!all_finite(x)) return CoreError::non_finite();

  const std::vector<double> r = centre(x);
  const double dn = static_cast<double>(n);
  std::vector<double> gamma(max_lag + 1, 0.0);

  if (max_lag <= kDirectAcovMaxLag) {
    for (std::size_t k = 0; k <= max_lag; ++k) {
      double s = 0.0;
      for (std::size_t t = 0; t + k < n; ++t) s += r[t] * r[t + k];
      gamma[k] = s / dn;
    }
    return gamma;
  }

  // Zero-padding to N > n + max_lag makes the circular correlation equal the
  // linear one at lags 0..max_lag (Wiener-Khinchin through the periodogram).
  std::size_t big_n = 1;
  while (big_n < n + max_lag + 1) big_n <<= 1;
  std::vector<double> re(big_n, 0.0);
  std::vector<double> im(big_n, 0.0);
  for (std::size_t t = 0; t < n; ++t) re[t] = r[t];
  fft_radix2(re, im, false);
  for (std::size_t j = 0; j < big_n; ++j) {
    re[j] = im[j] * im[j] + re[j] * re[j];
    im[j] = 0.0;
  }
  fft_radix2(re, im, true);
  const double scale = 1.0 / (dn * static_cast<double>(big_n));
  for (std::size_t k = 0; k <= max_lag; ++k) gamma[k] = re[k] * scale;
  return gamma;
}

Result<std::vector<double>> sample_acf(const std::vector<double>& x, std::size_t max_lag) {
  Result<std::vector<double>> acov = sample_acov(x, max_lag);
  if (!acov.ok()) return acov.error();
  std::vector<double> gamma = std::move(acov).value();
  const double g0 = gamma[0];
  if (!(g0 > 0.0)) return CoreError::singular();
  for (double& g : gamma) g = g / g0;
  return gamma;
}

std::vector<double> bartlett_se(const std::vector<double>& r, std::size_t n) {
  std::vector<double> se(r.size(), 0.0);
  const double dn = static_cast<double>(n);
  double s = 0.0;  // r(1)^2 + ... + r(k-1)^2
  for (std::size_t k = 1; k < r.size(); ++k) {
    se[k] = std::sqrt((2.0 * s + 1.0) / dn);
    s += r[k] * r[k];
  }
  return se;
}

std::vector<double> filter_acov(const std::vector<double>& phi) {
  const std::size_t p = phi.size();
  std::vector<double> c(p + 1, 0.0);
  double s = 0.0;
  for (double f : phi) s += f * f;
  c[0] = s + 1.0;
  for (std::size_t k = 1; k <= p; ++k) {
    double v = -phi[k - 1];
    for (std::size_t j = 1; j + k <= p; ++j) v += phi[j - 1] * phi[j + k - 1];
    c[k] = v;
  }
  return c;
}

void fft_radix2(std::vector<double>& re, std::vector<double>& im, bool inverse) {
  const std::size_t n = re.size();
  QUINDLE_CHECK(im.size() == n, "fft_radix2: real and imaginary arrays differ in length");
  if (n < 2) return;
  QUINDLE_CHECK((n & (n - 1)) == 0, "fft_radix2: length is not a power of two");

  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t mask = n >> 1;
    while (j & mask) {
      j &= ~mask;
      mask >>= 1;
    }
    j |= mask;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }

  const double two_pi = 6.283185307179586;
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t m = 2; m <= n; m <<= 1) {
    const double theta = sign * two_pi / static_cast<double>(m);
    const std::size_t half = m / 2;
    for (std::size_t b = 0; b < n; b += m) {
      for (std::size_t k = 0; k < half; ++k) {
        const double angle = static_cast<double>(k) * theta;
        const double sn = std::sin(angle);
        const double cs = std::cos(angle);
        const std::size_t p = b + k + half;
        const std::size_t q = b + k;
        const double t_re = cs * re[p] - sn * im[p];
        const double t_im = sn * re[p] + cs * im[p];
        re[p] = re[q] - t_re;
        im[p] = im[q] - t_im;
        re[q] = re[q] + t_re;
        im[q] = im[q] + t_im;
      }
    }
  }
}

}  // namespace quindle
