# Per-series time of identify_orders() against forecast::auto.arima on the
# same simulated ARMA(1, 1) series, the two alternated in one process.
# Usage: Rscript bench/report_speed.R [--lib PATH] [--n 100,300,500,2000] [--series 30]
#        [--many 200] (also time 200 series of n = 300 with cl = 4)
args <- commandArgs(TRUE)
opt <- function(name, default) {
  i <- match(name, args)
  if (is.na(i)) default else args[i + 1L]
}
lib <- opt("--lib", ".lib")
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({ library(quindle); library(forecast) })
ns <- as.integer(strsplit(opt("--n", "100,300,500,2000"), ",")[[1]])
k <- as.integer(opt("--series", "30"))
many <- as.integer(opt("--many", "0"))
set.seed(1)
el <- function(f) { t0 <- proc.time()[["elapsed"]]; f(); proc.time()[["elapsed"]] - t0 }
rows <- lapply(ns, function(n) {
  xs <- lapply(seq_len(k), function(i) as.numeric(arima.sim(list(ar = 0.6, ma = 0.4), n)))
  invisible(identify_orders(xs[[1]])); invisible(auto.arima(xs[[1]]))
  tq <- ta <- numeric(k)
  for (i in seq_len(k)) {
    if (i %% 2L) {
      tq[i] <- el(function() identify_orders(xs[[i]]))
      ta[i] <- el(function() auto.arima(xs[[i]]))
    } else {
      ta[i] <- el(function() auto.arima(xs[[i]]))
      tq[i] <- el(function() identify_orders(xs[[i]]))
    }
  }
  data.frame(n = n, quindle_ms = 1000 * median(tq), auto.arima_ms = 1000 * median(ta),
             ratio = median(ta) / median(tq), ratio_of_pairs = median(ta / tq))
})
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
if (many > 0L) {
  xs <- lapply(seq_len(many), function(i) as.numeric(arima.sim(list(ar = 0.6, ma = 0.4), 300)))
  t1 <- el(function() identify_orders(xs))
  t4 <- el(function() identify_orders(xs, cl = 4))
  cat(sprintf("%d series n = 300: serial %.1f ms/series, cl = 4 %.1f ms/series\n",
              many, 1000 * t1 / many, 1000 * t4 / many))
}
