# Runs tests/testthat against the installed package and writes
# "passed failed skipped" (counted by test) to the file named first on the
# command line. The second argument is the library to test (default .lib).
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1) args[[1]] else "build/testthat.counts"
lib <- if (length(args) >= 2) args[[2]] else ".lib"
.libPaths(c(normalizePath(lib), .libPaths()))
suppressPackageStartupMessages(library(testthat))
res <- testthat::test_dir("tests/testthat", package = "quindle",
                          load_package = "installed",
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
skipped <- !bad & df$skipped
passed <- !bad & !skipped

# No test may leave a connection open or a process running: the connections
# still open, those that only the garbage collector closes ("closing unused
# connection"), and the live child processes of this session are each a
# failure of the suite.
closed_by_gc <- character(0)
withCallingHandlers(invisible(gc()), warning = function(w) {
  closed_by_gc <<- c(closed_by_gc, conditionMessage(w))
  invokeRestart("muffleWarning")
})
open_cons <- showConnections(all = FALSE)
children <- if (.Platform$OS.type == "unix" && nzchar(Sys.which("ps"))) {
  # Without LD_PRELOAD: the sanitizer builds preload a runtime that deadlocks ps.
  ps <- suppressWarnings(system2("env", c("-u", "LD_PRELOAD", "ps", "-o", "pid=,stat=,args=",
                                          "--ppid", Sys.getpid()), stdout = TRUE))
  ps[!grepl("^\\s*[0-9]+\\s+Z", ps) & !grepl("--ppid", ps, fixed = TRUE)]
} else character(0)
leftovers <- c(closed_by_gc,
               if (nrow(open_cons)) paste("connection left open:", open_cons[, "description"]),
               if (length(children)) paste("process left running:", trimws(children)))
cat(sprintf("Left behind by the tests: %d connection(s), %d process(es)\n",
            length(closed_by_gc) + nrow(open_cons), length(children)))
if (length(leftovers)) cat(paste0("  ", leftovers, "\n"), sep = "")
failed <- sum(bad) + length(leftovers)
writeLines(sprintf("%d %d %d", sum(passed), failed, sum(skipped)), out)
quit(status = if (failed) 1L else 0L)
