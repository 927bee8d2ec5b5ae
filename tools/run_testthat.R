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
writeLines(sprintf("%d %d %d", sum(passed), sum(bad), sum(skipped)), out)
quit(status = if (any(bad)) 1L else 0L)
