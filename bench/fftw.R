# The FFT path of quindle's autocovariances (more than 64 lags) against the
# FFTW r2c + c2r pipeline for the same transform length, on one machine:
# bench/fftw.c is built here with the system's libfftw3 (not a package
# dependency) and run in a child process; quindle's path is timed through
# pacf_levinson (the autocovariances, then an O(p^2) recursion).
#
#   Rscript bench/fftw.R             n = 1e7, 70 lags, 5 repeats each
#   FFTW_N=1e6 FFTW_LAGS=100 Rscript bench/fftw.R
.libPaths(c(normalizePath(".lib"), .libPaths()))
suppressPackageStartupMessages(library(quindle))

n <- as.numeric(Sys.getenv("FFTW_N", "1e7"))
lags <- as.integer(Sys.getenv("FFTW_LAGS", "70"))
reps <- as.integer(Sys.getenv("FFTW_REPS", "5"))
dir.create("build", showWarnings = FALSE)
exe <- file.path("build", "fftw_pipeline")
cc <- Sys.getenv("CC", "cc")
status <- suppressWarnings(system2(cc, c("-O2", "-o", exe, file.path("bench", "fftw.c"), "-lfftw3", "-lm"),
                                   stdout = FALSE, stderr = FALSE))
if (status != 0) {
  message("bench/fftw.R: skipped, bench/fftw.c does not build against libfftw3 (install libfftw3-dev)")
  quit(status = 0)
}

set.seed(1)
x <- as.numeric(stats::filter(rnorm(n), 0.6, method = "recursive"))
invisible(pacf_levinson(x, lags))
q <- numeric(reps)
f <- numeric(reps)
for (r in seq_len(reps)) {
  # Alternate the two: one quindle call, then one FFTW run in a fresh process
  # (its plan is made once per process, outside the timed part).
  q[r] <- system.time(pacf_levinson(x, lags))[["elapsed"]]
  out <- system2(exe, c(format(n, scientific = FALSE), lags, 1), stdout = TRUE)
  f[r] <- as.numeric(strsplit(out[1], " ")[[1]][1])
}
cat(sprintf("n = %s, %d lags: quindle FFT path median %.3f s (min %.3f), FFTW r2c + c2r median %.3f s (min %.3f), ratio of medians %.2f\n",
            format(n, big.mark = ","), lags, stats::median(q), min(q), stats::median(f), min(f),
            stats::median(q) / stats::median(f)))
