// The radix-2 fast Fourier transform, and the periodogram route to the sample
// autocovariances at many lags that is built on it.
#ifndef QUINDLE_CORE_FFT_H
#define QUINDLE_CORE_FFT_H

#include <cstddef>
#include <optional>
#include <vector>

#include "core.h"

namespace quindle {

// In-place iterative radix-2 Cooley-Tukey (1965) transform of re + i*im, whose
// common length must be a power of two (lengths below 2 are left unchanged).
// No scaling in either direction. Returns Interrupted (the arrays then hold a
// partial transform) when the context says stop, nothing otherwise.
std::optional<CoreError> fft_radix2(std::vector<double>& re, std::vector<double>& im, bool inverse,
                                    const CallContext& ctx = CallContext());

// sums[k], k = 0 .. max_lag: element k of the unnormalised inverse transform of
// the power spectrum of r_0 .. r_{n-1} zero-padded to length big_n, where
// r_t = x_t - mean (or exactly 0 for every t when `zero` is set). The values
// are those of the full-length route (forward fft_radix2 of the padded series
// with zero imaginary parts, real_j <- imag_j^2 + real_j^2 and imag_j <- 0,
// inverse fft_radix2) bit for bit; only the work and the memory are less.
// big_n must be a power of two (at least 32) with big_n > n + max_lag, and
// n >= max_lag + 2 >= 67. Uses 1.5 big_n doubles: two buffers of big_n / 2
// and a twiddle table of big_n / 2.
std::optional<CoreError> periodogram_autocorrelation(const double* x, std::size_t n, double mean,
                                                     bool zero, std::size_t max_lag,
                                                     std::size_t big_n, double* sums,
                                                     const CallContext& ctx);

}  // namespace quindle

#endif  // QUINDLE_CORE_FFT_H
