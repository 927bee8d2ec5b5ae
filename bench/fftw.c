/* The FFTW pipeline that computes the same autocovariances as quindle's FFT
 * path: the centred series zero-padded to N (the next power of two above
 * n + lags), a real-to-complex transform, the power spectrum, a
 * complex-to-real transform. Built and run by bench/fftw.R; not part of the
 * package. Prints the seconds of each repeat (plan made once, outside). */
#include <fftw3.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 10000000;
  long lags = argc > 2 ? atol(argv[2]) : 70;
  int reps = argc > 3 ? atoi(argv[3]) : 3;
  long big = 1;
  while (big < n + lags + 1) big <<= 1;
  double* x = malloc(sizeof(double) * n);
  double prev = 0.0;
  srand(1);
  for (long t = 0; t < n; ++t) x[t] = prev = 0.6 * prev + (rand() / (double)RAND_MAX - 0.5);
  double* buf = fftw_malloc(sizeof(double) * big);
  fftw_complex* power = fftw_malloc(sizeof(fftw_complex) * (big / 2 + 1));
  fftw_plan fwd = fftw_plan_dft_r2c_1d((int)big, buf, power, FFTW_ESTIMATE);
  fftw_plan inv = fftw_plan_dft_c2r_1d((int)big, power, buf, FFTW_ESTIMATE);
  for (int r = 0; r < reps; ++r) {
    double t0 = now();
    double m = 0.0;
    for (long t = 0; t < n; ++t) m += x[t];
    m /= (double)n;
    for (long t = 0; t < n; ++t) buf[t] = x[t] - m;
    for (long t = n; t < big; ++t) buf[t] = 0.0;
    fftw_execute(fwd);
    for (long j = 0; j <= big / 2; ++j) {
      power[j][0] = power[j][0] * power[j][0] + power[j][1] * power[j][1];
      power[j][1] = 0.0;
    }
    fftw_execute(inv);
    double g0 = buf[0] / ((double)n * (double)big);
    printf("%.6f %.17g\n", now() - t0, g0);
  }
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(inv);
  fftw_free(buf);
  fftw_free(power);
  free(x);
  return 0;
}
