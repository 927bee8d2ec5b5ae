# Times rs_qn against robustbase::Qn (same data, same R process) at
# n = 1e3 .. 1e6, and checks that the cost of rs_qn grows like n log n.
# Run by `make bench`; needs the package installed in .lib.
.libPaths(c(normalizePath(".lib"), .libPaths()))
suppressPackageStartupMessages(library(quindle))
rs_qn <- get("wrap__rs_qn", envir = asNamespace("quindle"))
have_rb <- requireNamespace("robustbase", quietly = TRUE)
if (!have_rb) message("robustbase is not installed: timing rs_qn alone")

# Seconds per call of f(x): the median over `reps` batches, each batch long
# enough (about 0.1 s) for the clock's resolution not to matter.
per_call <- function(f, x, calls, reps) {
  t <- numeric(reps)
  for (r in seq_len(reps)) {
    t[r] <- system.time(for (i in seq_len(calls)) f(x), gcFirst = FALSE)[["elapsed"]] / calls
  }
  median(t)
}

sizes <- c(1e3, 1e4, 1e5, 1e6)
ours <- theirs <- numeric(length(sizes))
set.seed(42)
cat(sprintf("%8s %12s %12s %8s %10s\n", "n", "rs_qn (s)", "Qn (s)", "ratio", "rel.diff"))
for (s in seq_along(sizes)) {
  n <- sizes[s]
  x <- rnorm(n)
  est <- system.time(.Call(rs_qn, x))[["elapsed"]]
  calls <- max(1L, as.integer(ceiling(0.1 / max(est, 1e-4))))
  reps <- if (n >= 1e6) 5L else 9L
  ours[s] <- per_call(function(v) .Call(rs_qn, v), x, calls, reps)
  if (have_rb) {
    theirs[s] <- per_call(robustbase::Qn, x, calls, reps)
    q <- .Call(rs_qn, x)
    rel <- abs(q - robustbase::Qn(x)) / q
    cat(sprintf("%8.0e %12.6f %12.6f %8.3f %10.1e\n", n, ours[s], theirs[s], ours[s] / theirs[s], rel))
  } else {
    cat(sprintf("%8.0e %12.6f %12s %8s %10s\n", n, ours[s], "-", "-", "-"))
  }
}

# From 1e5 to 1e6 an n log n cost grows 10 * log(1e6) / log(1e5) = 12 times,
# a quadratic one 100 times; the geometric midpoint (about 35) separates them.
growth <- ours[4] / ours[3]
nlogn <- 10 * log(1e6) / log(1e5)
mid <- sqrt(nlogn * 100)
cat(sprintf("\nrs_qn time ratio 1e6 / 1e5: %.1f (n log n: %.1f, n^2: 100%s)\n", growth, nlogn,
            if (have_rb) sprintf("; robustbase::Qn: %.1f", theirs[4] / theirs[3]) else ""))
ok <- growth < mid
cat(if (ok) "growth: consistent with n log n\n" else "growth: closer to n^2 than to n log n\n")
if (have_rb) {
  faster <- ours[3:4] <= theirs[3:4]
  cat(sprintf("rs_qn at least as fast as robustbase::Qn at 1e5 and 1e6: %s\n",
              if (all(faster)) "yes" else "no"))
  ok <- ok && all(faster)
}
if (!ok) quit(status = 1)
