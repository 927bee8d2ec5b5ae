# Measures how long each long-running call takes to give control back to R
# after a SIGINT, and prints a table.
#
#   Rscript tools/interrupt_latency.R [library] [delay]
#
# library: where quindle is installed (default .lib, as `make install` does);
# delay: seconds from the start of a call to the signal (default 1). Each call
# runs in its own R process, which sends itself SIGINT from a background shell
# that records the moment it signals; the latency is from that moment to the
# return of tryCatch(..., interrupt = ). A call that finishes or fails before
# the signal is reported with its outcome and no latency.
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(if (length(args) >= 1) args[[1]] else ".lib")
delay <- if (length(args) >= 2) as.numeric(args[[2]]) else 1

calls <- c(
  "robust_acf(rnorm(1e7), lag.max = 5)",
  "jirak_order(rnorm(2002), memory = 400)",
  "qn_scale(rnorm(3e7))",
  "eacf_order(rnorm(1e5), 20000, 20000)",
  "eacf_order(rnorm(1e5), 150, 150)",
  "hr_order(rnorm(1e5), 4000, 4000)"
)

child <- function(call) {
  stamp <- tempfile()
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(stamp, script)))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
    "suppressPackageStartupMessages(library(quindle))",
    "set.seed(1)",
    sprintf("expr <- quote(%s)", call),
    # The arguments are evaluated before the clock starts and passed by name,
    # so the series is not deparsed into the call (as do.call would).
    "args <- lapply(as.list(expr)[-1], eval)",
    "for (i in seq_along(args)) assign(paste0('a', i), args[[i]])",
    "call <- as.call(c(expr[[1]], lapply(paste0('a', seq_along(args)), as.name)))",
    "names(call) <- names(expr)",
    sprintf("system(sprintf('(sleep %s; date +%%%%s.%%%%N > %s; kill -INT %%d) >/dev/null 2>&1 &', Sys.getpid()))",
            delay, stamp),
    "t0 <- as.numeric(Sys.time())",
    "outcome <- tryCatch({ eval(call); 'finished' },",
    "                    interrupt = function(e) 'interrupted',",
    "                    error = function(e) paste('error:', conditionMessage(e)))",
    "t1 <- as.numeric(Sys.time())",
    # A call that ended before the signal: absorb the signal when it comes.
    sprintf("invisible(tryCatch(Sys.sleep(%s), interrupt = function(e) NULL))", delay + 0.5),
    sprintf("signalled <- if (file.exists('%s')) as.numeric(readLines('%s')) else NA", stamp, stamp),
    "cat(outcome, '\\n', t1 - t0, '\\n', if (outcome == 'interrupted') t1 - signalled else NA, '\\n', sep = '')"
  ), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                 stdout = TRUE, stderr = FALSE)
  if (length(out) < 3) return(c("no result (the R process ended)", NA, NA))
  out[1:3]
}

cat(sprintf("SIGINT %g s after each call started; latency from the signal to control back in R\n\n",
            delay))
line <- function(call, outcome, after, latency) {
  cat(sprintf("%-40s %-14s %10s %12s\n", call, outcome, after, latency))
}
line("call", "outcome", "returned (s)", "latency (ms)")
for (call in calls) {
  r <- child(call)
  num <- suppressWarnings(as.numeric(r[2:3]))
  line(call, substr(r[1], 1, 14), if (is.na(num[1])) "-" else sprintf("%.3f", num[1]),
       if (is.na(num[2])) "-" else sprintf("%.1f", 1000 * num[2]))
  if (nchar(r[1]) > 14) cat("    ", r[1], "\n")
}
