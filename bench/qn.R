# Times rs_qn against robustbase::Qn (same data, same R process) at
# n = 1e3 .. 1e6, and checks that the cost of rs_qn grows like n log n; then
# times the core's Q_n against one std::sort of the same data (a small C++
# program, bench/qn_sort.cpp, built with the core sources when g++ is there).
# With QUINDLE_REFERENCE_LIB set to the library of another build, it also
# checks that both builds give the same bits on adversarial series of 2 to
# 1e7 values (ties, two values, sorted and reversed, Cauchy, values near
# overflow), and times rs_qn, qn_scale and rs_robust_acf against it,
# alternating in this process. Run by `make bench`; needs the package
# installed in .lib.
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

# Q_n against std::sort, in one process.
if (nzchar(Sys.which("g++"))) {
  exe <- tempfile("qn_sort")
  src <- c("bench/qn_sort.cpp", Sys.glob("src/core/*.cpp"))
  built <- system2("g++", c("-O2", "-std=c++17", "-ffp-contract=off", "-Isrc/core", src, "-o", exe,
                            "-lpthread"))
  if (built == 0) {
    cat("\nQ_n against one std::sort of the same data (medians of 3):\n")
    system2(exe, "3")
  }
}

# Bits against a reference build, in a second R process.
ref_lib <- Sys.getenv("QUINDLE_REFERENCE_LIB")
if (nzchar(ref_lib)) {
  series <- function() {
    set.seed(7)
    out <- list()
    for (n in c(2, 3, 4, 5, 13, 64, 65, 1000, 1e4, 1e5, 1e6, 1e7)) {
      m <- as.integer(n)
      out[[paste("normal", n)]] <- rnorm(m)
      out[[paste("all equal but one", n)]] <- replace(rep(1, m), max(1, m %/% 3), 2)
      out[[paste("two values", n)]] <- as.numeric(runif(m) < 0.3)
      out[[paste("many ties", n)]] <- floor(runif(m) * 12) / 4
      out[[paste("sorted", n)]] <- sort(rnorm(m))
      out[[paste("reversed", n)]] <- rev(sort(rnorm(m)))
      out[[paste("cauchy", n)]] <- rcauchy(m)
      out[[paste("near overflow", n)]] <- 1e308 * tanh(rnorm(m))
    }
    out
  }
  run <- function(lib, file) {
    code <- sprintf(paste0(".libPaths(c('%s', .libPaths())); series <- %s; s <- series(); ",
                           "f <- get('wrap__rs_qn', envir = asNamespace('quindle')); ",
                           "saveRDS(vapply(s, function(x) .Call(f, x), 0), '%s')"),
                    lib, paste(deparse(series), collapse = "\n"), file)
    script <- tempfile(fileext = ".R")
    writeLines(code, script)
    stopifnot(system2("Rscript", script) == 0)
    readRDS(file)
  }
  ours_q <- run(normalizePath(".lib"), tempfile(fileext = ".rds"))
  ref_q <- run(ref_lib, tempfile(fileext = ".rds"))
  same <- identical(ours_q, ref_q)
  cat(sprintf("\nQ_n bits against %s: %d of %d series identical\n", ref_lib,
              sum(mapply(identical, ours_q, ref_q)), length(ours_q)))
  if (!same) print(names(ours_q)[!mapply(identical, ours_q, ref_q)])
  ok <- ok && same

  # Times against the reference build in this process, alternating: its
  # routines through its own shared library, and its qn_scale() as it was
  # (the median absolute deviation always computed, then rs_qn).
  ref_dll <- dyn.load(file.path(ref_lib, "quindle", "libs", paste0("quindle", .Platform$dynlib.ext)))
  ref_rs_qn <- getNativeSymbolInfo("wrap__rs_qn", PACKAGE = ref_dll)
  ref_rs_acf <- getNativeSymbolInfo("wrap__rs_robust_acf", PACKAGE = ref_dll)
  rs_acf <- get("wrap__rs_robust_acf", envir = asNamespace("quindle"))
  ref_qn_scale <- function(x) {
    spread <- stats::median(abs(x - stats::median(x)))
    k <- if (spread > 0 && (spread > 2^500 || spread < 2^-500)) floor(log2(spread)) else 0
    k <- as.integer(max(k, ceiling(log2(max(abs(x)))) - 1021))
    .Call(ref_rs_qn, if (k) x * 2^-k else x) * 2^k
  }
  alternate <- function(fs, reps) {
    t <- matrix(0, reps, length(fs), dimnames = list(NULL, names(fs)))
    for (r in seq_len(reps)) {
      for (j in seq_along(fs)) t[r, j] <- system.time(fs[[j]](), gcFirst = FALSE)[["elapsed"]]
    }
    apply(t, 2, stats::median)
  }
  cat("\nAgainst the reference build, alternating (median seconds):\n")
  cat(sprintf("%8s %-34s %10s %10s %8s\n", "n", "call", "this", "reference", "ratio"))
  set.seed(3)
  for (n in c(1e4, 1e5, 1e6, 1e7)) {
    x <- as.numeric(stats::filter(rnorm(n), 0.6, method = "recursive"))
    reps <- if (n >= 1e7) 3L else if (n >= 1e6) 7L else 15L
    pairs <- list(
      "rs_qn" = list(function() .Call(rs_qn, x), function() .Call(ref_rs_qn, x)),
      "qn_scale" = list(function() qn_scale(x), function() ref_qn_scale(x)))
    if (n <= 1e6) {
      pairs[["rs_robust_acf, 10 lags"]] <- list(function() .Call(rs_acf, x, 10L),
                                                 function() .Call(ref_rs_acf, x, 10L))
    }
    for (nm in names(pairs)) {
      m <- alternate(list(this = pairs[[nm]][[1]], reference = pairs[[nm]][[2]]),
                     if (grepl("acf", nm)) max(3L, reps %/% 3L) else reps)
      cat(sprintf("%8.0e %-34s %10.4f %10.4f %8.3f\n", n, nm, m[["this"]], m[["reference"]],
                  m[["this"]] / m[["reference"]]))
    }
  }
}
if (!ok) quit(status = 1)
