# quindle against the R functions users reach for today, on the same series
# in the same process.
#
#   Rscript bench/peers.R            n = 1e4, 1e5, 1e6, 1e7
#   QUICK=1 Rscript bench/peers.R    n = 1e3, 1e4, 1e5, fewer many-series runs, memory at 1e5
#   BENCH_CAP=SECONDS                the longest one measurement may take (default 30, QUICK 10)
#   BENCH_OUT=FILE                   where the Markdown table goes (default build/bench.md)
#
# Each line gives the median (and the minimum) time of quindle and of the
# peer, measured alternately (A, B, A, B, ...) on the same series, at least
# three times each, and the ratio of the medians. A peer
# whose next size is expected to take longer than the cap is skipped with a
# message, and so is a peer that is not installed. Then each quindle routine's
# peak memory beyond the series at n = 1e6, read from the kernel's high-water
# mark of resident memory in a fresh R process (so C++ allocations count),
# at n = 1e6 and 1e7. Many short series: identify_orders on lists of series
# of length 100, 500 and 2000, serial, on 4 workers and on all cores, against
# auto.arima the same ways, with the parallel efficiency t_1 / (workers t_w).
.libPaths(c(normalizePath(".lib"), .libPaths()))
suppressPackageStartupMessages(library(quindle))

quick <- nzchar(Sys.getenv("QUICK")) && Sys.getenv("QUICK") != "0"
cap <- as.numeric(Sys.getenv("BENCH_CAP", if (quick) "10" else "30"))
sizes <- if (quick) c(1e3, 1e4, 1e5) else c(1e4, 1e5, 1e6, 1e7)
mem_n <- if (quick) 1e5 else c(1e6, 1e7)
many_len <- c(100, 500, 2000)
many_k <- if (quick) 16L else 64L
out_md <- Sys.getenv("BENCH_OUT", file.path("build", "bench.md"))
dir.create(dirname(out_md), recursive = TRUE, showWarnings = FALSE)

have <- function(p) requireNamespace(p, quietly = TRUE)
peer_pkgs <- c("forecast", "TSA", "robustbase")
for (p in peer_pkgs) if (!have(p)) message("bench: ", p, " is not installed; its pairs are skipped")

# A stationary ARMA(1,1) and its cumulated sum, reproducible from the seed.
make_series <- function(n, integrated = FALSE, seed = 1) {
  set.seed(seed)
  e <- rnorm(n + 1)
  x <- as.numeric(stats::filter(e[-1] + 0.4 * e[-(n + 1)], 0.6, method = "recursive"))
  if (integrated) cumsum(x) else x
}

# Robust autocorrelations in R by the definition (Ma and Genton, 2000):
# rho(h) = (Q+^2 - Q-^2) / (Q+^2 + Q-^2), with Q+- the Q_n scale of
# x[t + h] +- x[t].
robust_acf_r <- function(x, lag.max) {
  n <- length(x)
  vapply(seq_len(lag.max), function(h) {
    a <- x[(1 + h):n]; b <- x[1:(n - h)]
    p <- robustbase::Qn(a + b)^2; m <- robustbase::Qn(a - b)^2
    (p - m) / (p + m)
  }, numeric(1))
}

eacf_quiet <- function(x) {
  out <- NULL
  utils::capture.output(out <- TSA::eacf(x, ar.max = 7, ma.max = 13))
  out
}

lag_max <- function(n) as.integer(min(n - 1, floor(10 * log10(n))))

# The pairs: a label, the quindle call, the peer call, the packages the peer
# needs and the series it runs on.
pairs <- list(
  list("ar_order yw / ar.yw (aic)", function(x) ar_order(x, "aic", "yule-walker", lag_max(length(x))),
       function(x) stats::ar.yw(x, aic = TRUE, order.max = lag_max(length(x))), character()),
  list("ar_order burg / ar.burg (aic)", function(x) ar_order(x, "aic", "burg", lag_max(length(x))),
       function(x) stats::ar.burg(x, aic = TRUE, order.max = lag_max(length(x))), character()),
  list("ar_order ols / ar.ols (aic)", function(x) ar_order(x, "aic", "ols", lag_max(length(x))),
       function(x) stats::ar.ols(x, aic = TRUE, order.max = lag_max(length(x)), demean = TRUE,
                                 intercept = FALSE), character()),
  list("pacf_levinson / pacf", function(x) pacf_levinson(x),
       function(x) stats::pacf(x, plot = FALSE), character()),
  list("integration_order kpss / ndiffs kpss", function(x) integration_order(x, "kpss"),
       function(x) forecast::ndiffs(x, test = "kpss", max.d = 2), "forecast", TRUE),
  list("integration_order adf / ndiffs adf", function(x) integration_order(x, "adf"),
       function(x) forecast::ndiffs(x, test = "adf", max.d = 2), "forecast", TRUE),
  list("eacf_order / TSA::eacf", function(x) eacf_order(x, 7, 13), eacf_quiet, "TSA"),
  list("qn_scale / robustbase::Qn", function(x) qn_scale(x), function(x) robustbase::Qn(x),
       "robustbase"),
  list("robust_acf (10 lags) / Qn of sums and differences", function(x) robust_acf(x, 10),
       function(x) robust_acf_r(x, 10), "robustbase"),
  list("identify_orders / auto.arima", function(x) identify_orders(x),
       function(x) forecast::auto.arima(x), "forecast")
)

# Runs f(x) once under an elapsed-time limit; returns seconds, or NA when the
# limit was hit or the call failed.
time_once <- function(f, x, limit) {
  setTimeLimit(elapsed = limit, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf))
  t0 <- proc.time()[["elapsed"]]
  tryCatch({ f(x); proc.time()[["elapsed"]] - t0 },
           error = function(e) structure(NA_real_, why = conditionMessage(e)))
}

# Alternate A and B `reps` times (more for fast calls), medians of each.
measure_pair <- function(fa, fb, x) {
  ta <- time_once(fa, x, cap); tb <- time_once(fb, x, cap)
  if (is.na(ta) || is.na(tb)) return(c(ta, tb))
  reps <- if (max(ta, tb) < 0.05) 15L else if (max(ta, tb) < 1) 5L else 3L
  # Very fast calls are timed in batches so the clock's resolution does not matter.
  batch <- max(1L, as.integer(ceiling(0.02 / max(min(ta, tb), 1e-5))))
  fa_b <- function(x) for (i in seq_len(batch)) fa(x)
  fb_b <- function(x) for (i in seq_len(batch)) fb(x)
  a <- b <- numeric(reps)
  for (r in seq_len(reps)) {
    a[r] <- time_once(fa_b, x, cap * batch) / batch
    b[r] <- time_once(fb_b, x, cap * batch) / batch
  }
  c(stats::median(a), stats::median(b), min(a), min(b))
}

fmt_s <- function(t) {
  if (is.na(t)) "-" else if (t < 1e-3) sprintf("%.1f us", t * 1e6)
  else if (t < 1) sprintf("%.2f ms", t * 1e3) else sprintf("%.2f s", t)
}
fmt_n <- function(n) formatC(n, format = "d", big.mark = ",")
fmt_mm <- function(med, mn) if (is.na(med)) "-" else sprintf("%s (%s)", fmt_s(med), fmt_s(mn))

rows <- list()
cat(sprintf("%-52s %12s %20s %20s %8s\n", "pair", "n", "quindle", "peer", "ratio"))
for (p in pairs) {
  label <- p[[1]]; fa <- p[[2]]; fb <- p[[3]]; need <- p[[4]]
  integrated <- length(p) >= 5 && isTRUE(p[[5]])
  if (length(need) && !all(vapply(need, have, logical(1)))) {
    cat(sprintf("%-52s skipped: %s not installed\n", label, paste(need, collapse = ", ")))
    next
  }
  prev <- NULL
  for (n in sizes) {
    # Skip a size when either side, grown from the last size at least
    # linearly, would exceed the cap.
    if (!is.null(prev) && max(prev) * (n / prev_n) > cap) {
      slow <- c("quindle", "peer")[prev * (n / prev_n) > cap]
      msg <- sprintf("skipped: %s expected over %s s per call", paste(slow, collapse = " and "), cap)
      cat(sprintf("%-52s %12s %s\n", label, fmt_n(n), msg))
      rows[[length(rows) + 1]] <- c(label, fmt_n(n), "-", "-", msg)
      break
    }
    x <- make_series(n, integrated)
    t <- measure_pair(fa, fb, x)
    if (anyNA(t[1:2])) {
      msg <- sprintf("skipped: %s over %s s or failed", if (is.na(t[1])) "quindle" else "peer", cap)
      cat(sprintf("%-52s %12s %s\n", label, fmt_n(n), msg))
      rows[[length(rows) + 1]] <- c(label, fmt_n(n), fmt_s(t[1]), fmt_s(t[2]), msg)
      break
    }
    ratio <- t[1] / t[2]
    cat(sprintf("%-52s %12s %20s %20s %8.3f\n", label, fmt_n(n), fmt_mm(t[1], t[3]),
                fmt_mm(t[2], t[4]), ratio))
    rows[[length(rows) + 1]] <- c(label, fmt_n(n), fmt_mm(t[1], t[3]), fmt_mm(t[2], t[4]),
                                  sprintf("%.3f", ratio))
    prev <- t[1:2]; prev_n <- n
  }
}

# Many short series: identify_orders on a list against lapply / mclapply of
# auto.arima, serial, on 4 workers and on all cores; the parallel efficiency
# of w workers is t_serial / (w t_w).
if (have("forecast")) {
  cores <- parallel::detectCores()
  workers <- unique(c(1L, 4L, cores))
  for (len in many_len) {
    xs <- lapply(seq_len(many_k), function(i) make_series(len, seed = i))
    tq <- tp <- numeric(length(workers))
    for (w in seq_along(workers)) {
      cl <- workers[w]
      fq <- if (cl == 1L) function(xs) identify_orders(xs) else function(xs) identify_orders(xs, cl = cl)
      fp <- if (cl == 1L) function(xs) lapply(xs, forecast::auto.arima)
            else function(xs) parallel::mclapply(xs, forecast::auto.arima, mc.cores = cl)
      a <- c(time_once(fq, xs, 10 * cap), NA); b <- time_once(fp, xs, 10 * cap)
      a[2] <- time_once(fq, xs, 10 * cap)
      tq[w] <- min(a); tp[w] <- b
      eff <- if (w == 1L) "" else sprintf(", efficiency %.2f / %.2f", tq[1] / (cl * tq[w]), tp[1] / (cl * tp[w]))
      label <- sprintf("identify_orders %d x %d, %s / auto.arima%s", many_k, len,
                       if (cl == 1L) "serial" else sprintf("cl = %d", cl), eff)
      ratio <- if (anyNA(c(tq[w], tp[w]))) "-" else sprintf("%.3f", tq[w] / tp[w])
      cat(sprintf("%-52s %12s %12s %12s %8s\n", label, fmt_n(many_k * len), fmt_s(tq[w]),
                  fmt_s(tp[w]), ratio))
      rows[[length(rows) + 1]] <- c(label, fmt_n(many_k * len), fmt_s(tq[w]), fmt_s(tp[w]), ratio)
    }
  }
} else {
  cat("many series: skipped, forecast not installed\n")
}

# Peak memory beyond the series, one fresh process per routine.
mem_calls <- c(
  ar_order_yw = "ar_order(x, 'aic', 'yule-walker')",
  ar_order_burg = "ar_order(x, 'aic', 'burg')",
  ar_order_ols = "ar_order(x, 'aic', 'ols')",
  pacf_levinson = "pacf_levinson(x)",
  integration_order_kpss = "integration_order(cumsum(x), 'kpss')",
  integration_order_adf = "integration_order(cumsum(x), 'adf')",
  eacf_order = "eacf_order(x, 7, 13)",
  qn_scale = "qn_scale(x)",
  robust_acf = "robust_acf(x, 10)",
  identify_orders = "identify_orders(x)",
  threshold_order = "threshold_order(x)",
  jirak_order = "jirak_order(x)",
  hr_order = "hr_order(x)",
  svt_order = "svt_order(x)",
  rank_order = "rank_order(x)",
  svc_order = "svc_order(x)")
child <- '
.libPaths(c(normalizePath(".lib"), .libPaths()))
suppressPackageStartupMessages(library(quindle))
status <- function(key) {
  l <- grep(paste0("^", key, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", l)) * 1024
}
set.seed(1)
x <- as.numeric(stats::filter(rnorm(@N@), 0.6, method = "recursive"))
invisible(gc())
# Writing 5 to clear_refs resets the high-water mark to the current RSS.
cat("5", file = "/proc/self/clear_refs")
before <- status("VmRSS")
invisible(@CALL@)
cat(status("VmHWM") - before, "\n")
'
rscript <- file.path(R.home("bin"), "Rscript")
mem_rows <- list()
for (nm in names(mem_calls)) mem_rows[[nm]] <- nm
for (mn in mem_n) {
  cat(sprintf("\npeak memory beyond the series (%s values, %.0f MB) at n = %s:\n", fmt_n(mn),
              mn * 8 / 2^20, fmt_n(mn)))
  for (nm in names(mem_calls)) {
    f <- tempfile(fileext = ".R")
    writeLines(sub("@CALL@", mem_calls[[nm]], sub("@N@", format(mn, scientific = FALSE), child,
                                                fixed = TRUE), fixed = TRUE), f)
    res <- suppressWarnings(system2("timeout", c(10 * cap, rscript, f), stdout = TRUE, stderr = FALSE))
    mb <- suppressWarnings(as.numeric(utils::tail(res, 1)) / 2^20)
    txt <- if (length(mb) && !is.na(mb)) sprintf("%.1f MB (%.2f x)", mb, mb / (mn * 8 / 2^20))
           else "failed or over the cap"
    cat(sprintf("  %-24s %s\n", nm, txt))
    mem_rows[[nm]] <- c(mem_rows[[nm]], txt)
  }
}

# The same results as a Markdown table, for the README.
commit <- suppressWarnings(tryCatch(system2("git", c("rev-parse", "--short", "HEAD"),
                                            stdout = TRUE, stderr = FALSE),
                                    error = function(e) character()))
md <- c(sprintf("Measured %s on %d cores (%s, R %s%s)%s.", format(Sys.time(), "%Y-%m-%d", tz = "UTC"),
                parallel::detectCores(), R.version$platform, getRversion(),
                if (length(commit) == 1) paste0(", commit ", commit) else "",
                if (quick) ", QUICK mode" else ""),
        "", "| pair | n | quindle, median (min) | peer, median (min) | quindle / peer |", "| --- | ---: | ---: | ---: | ---: |",
        vapply(rows, function(r) sprintf("| %s | %s | %s | %s | %s |", r[1], r[2], r[3], r[4], r[5]), ""),
        "", "Peak memory beyond the series (and as a multiple of the series' size):", "",
        paste0("| routine | ", paste(sprintf("n = %s", fmt_n(mem_n)), collapse = " | "), " |"),
        paste0("| --- |", strrep(" ---: |", length(mem_n))),
        vapply(mem_rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"), ""))
writeLines(md, out_md)
cat("\nMarkdown table written to", out_md, "\n")
