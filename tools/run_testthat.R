# Runs tests/testthat against the package installed in .lib and writes
# "passed failed skipped" (counted by test) to the file named on the command line.
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[[1]] else "build/testthat.counts"
.libPaths(c(normalizePath(".lib"), .libPaths()))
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
