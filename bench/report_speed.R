# Per-series time of identify_orders() against forecast::auto.arima on the
# same series, the two alternated in one process: simulated ARMA(1, 1)
# series of each length, and the monthly SARIMA series of the accuracy study
# (bench/accuracy-gen.R, seed 20: one series of each of its 64 cells per
# length).
# Usage: Rscript bench/report_speed.R [--lib PATH] [--n 100,300,500,2000] [--series 30]
#        [--monthly 144,240] [--many 200] (also time 200 series of n = 300 with cl = 4)
# QUINDLE_THREADS sets the threads of the rank test (by default the
# hardware's, up to eight); the load average is printed with the table. The
# cpu columns are the process's CPU time (user + system) per series: with
# QUINDLE_THREADS=1 both sides run on one thread, and their ratio hardly
# moves with the load of a shared machine, where the elapsed times do.
args <- commandArgs(TRUE)
opt <- function(name, default) {
  i <- match(name, args)
  if (is.na(i)) default else args[i + 1L]
}
lib <- opt("--lib", ".lib")
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({ library(quindle); library(forecast) })
ints <- function(v) if (nzchar(v)) as.integer(strsplit(v, ",")[[1]]) else integer(0)
ns <- ints(opt("--n", "100,300,500,2000"))
monthly <- ints(opt("--monthly", ""))
k <- as.integer(opt("--series", "30"))
many <- as.integer(opt("--many", "0"))
el <- function(f) { t0 <- proc.time()[["elapsed"]]; f(); proc.time()[["elapsed"]] - t0 }
cpu <- function() { p <- proc.time(); p[["user.self"]] + p[["sys.self"]] }
timed <- function(f) {
  c0 <- cpu()
  t0 <- proc.time()[["elapsed"]]
  f()
  c(proc.time()[["elapsed"]] - t0, cpu() - c0)
}
time_pairs <- function(label, xs) {
  invisible(identify_orders(xs[[1]])); invisible(auto.arima(xs[[1]]))
  m <- length(xs)
  tq <- ta <- cq <- ca <- numeric(m)
  for (i in seq_len(m)) {
    q <- function() { r <- timed(function() identify_orders(xs[[i]])); tq[i] <<- r[1L]; cq[i] <<- r[2L] }
    a <- function() { r <- timed(function() auto.arima(xs[[i]])); ta[i] <<- r[1L]; ca[i] <<- r[2L] }
    if (i %% 2L) { q(); a() } else { a(); q() }
  }
  data.frame(series = label, count = m, quindle_ms = 1000 * median(tq), auto.arima_ms = 1000 * median(ta),
             ratio = median(ta) / median(tq), ratio_of_pairs = median(ta / tq),
             quindle_cpu_ms = 1000 * median(cq), auto.arima_cpu_ms = 1000 * median(ca),
             cpu_ratio = median(ca) / median(cq))
}
set.seed(1)
rows <- lapply(ns, function(n) {
  xs <- lapply(seq_len(k), function(i) as.numeric(arima.sim(list(ar = 0.6, ma = 0.4), n)))
  time_pairs(sprintf("ARMA(1,1) n = %d", n), xs)
})
if (length(monthly)) {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  source(file.path(if (length(f)) dirname(normalizePath(f[1L])) else "bench", "accuracy-gen.R"))
  cases <- accuracy_cases(20L, integer(0), monthly, reps = 0L, seasonal_reps = 1L)
  for (n in monthly) {
    cs <- cases[cases$n == n, ]
    xs <- lapply(seq_len(nrow(cs)), function(i) case_series(cs[i, ])$x)
    rows[[length(rows) + 1L]] <- time_pairs(sprintf("monthly SARIMA n = %d", n), xs)
  }
}
cat(sprintf("QUINDLE_THREADS = %s; load average %s\n", Sys.getenv("QUINDLE_THREADS", "(unset)"),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
if (many > 0L) {
  xs <- lapply(seq_len(many), function(i) as.numeric(arima.sim(list(ar = 0.6, ma = 0.4), 300)))
  t1 <- el(function() identify_orders(xs))
  t4 <- el(function() identify_orders(xs, cl = 4))
  cat(sprintf("%d series n = 300: serial %.1f ms/series, cl = 4 %.1f ms/series\n",
              many, 1000 * t1 / many, 1000 * t4 / many))
}
