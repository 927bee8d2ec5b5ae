# Records the answer of identify_orders() on a fixed set of series, or
# compares two such records with identical(): the check that a change made
# for speed kept every answer.
#
#   Rscript bench/report_answers.R record [--lib PATH] <file.rds>   (default library ./.lib)
#   Rscript bench/report_answers.R compare <before.rds> <after.rds>
#
# The series: the study's generator (bench/accuracy-gen.R, seed 20), five
# series of every non-seasonal cell at n = 100, 300 and 1000 (270), one of
# every monthly cell at n = 144 and 240 (64), and nine familiar series. Per
# series the record keeps the answer (orders, period, mean and drift, the
# criterion's value and weight, confidence, support, coefficients and notes),
# d and how it was chosen, D and the period, and the candidate table (orders,
# support, proposers, the criterion at the initial estimates and after the
# fit, the log-likelihood, the fitted flag, the notes, the weights).
args <- commandArgs(TRUE)
script_dir <- function() {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1L])) else "bench"
}

answer_series <- function() {
  source(file.path(script_dir(), "accuracy-gen.R"), local = TRUE)
  cases <- accuracy_cases(20L, c(100L, 300L, 1000L), c(144L, 240L), reps = 5L, seasonal_reps = 1L)
  xs <- lapply(seq_len(nrow(cases)), function(i) case_series(cases[i, ])$x)
  names(xs) <- cases$key
  set.seed(20)
  yearly <- ts(cumsum(rnorm(20, 0.5)), start = 2001)
  c(xs, list(AirPassengers = AirPassengers, USAccDeaths = USAccDeaths, UKgas = UKgas,
             WWWusage = WWWusage, LakeHuron = LakeHuron, lynx = lynx, Nile = Nile,
             `1:100` = 1:100, yearly20 = yearly))
}

answer_record <- function(r) {
  tab <- r$choice$table
  if (!is.null(tab)) tab <- as.list(tab)
  list(answer = r$answer, d = r$d, d_source = r$d_source, d_note = r$d_note,
       seasonal = r$seasonal, table = tab, best = r$choice$best)
}

if (length(args) >= 2L && args[1L] == "record") {
  i <- match("--lib", args)
  lib <- if (is.na(i)) ".lib" else args[i + 1L]
  if (!is.na(i)) args <- args[-c(i, i + 1L)]
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages(library(quindle))
  xs <- answer_series()
  t0 <- proc.time()[["elapsed"]]
  rec <- lapply(xs, function(x) answer_record(identify_orders(x)))
  cat(sprintf("%d series recorded in %.1f s with the build in %s\n", length(rec),
              proc.time()[["elapsed"]] - t0, find.package("quindle")))
  saveRDS(rec, args[2L])
} else if (length(args) == 3L && args[1L] == "compare") {
  a <- readRDS(args[2L])
  b <- readRDS(args[3L])
  common <- intersect(names(a), names(b))
  same <- vapply(common, function(k) identical(a[[k]], b[[k]]), logical(1))
  for (k in common[!same]) {
    parts <- names(a[[k]])
    diff <- parts[!vapply(parts, function(p) identical(a[[k]][[p]], b[[k]][[p]]), logical(1))]
    cat(sprintf("differs: %s (%s)\n", k, paste(diff, collapse = ", ")))
  }
  only <- setdiff(union(names(a), names(b)), common)
  if (length(only)) cat("in one record only:", paste(only, collapse = ", "), "\n")
  cat(sprintf("%d of %d series identical\n", sum(same), length(common)))
  quit(status = if (all(same) && !length(only)) 0L else 1L)
} else {
  cat("usage: Rscript bench/report_answers.R record [--lib PATH] <file.rds>\n",
      "       Rscript bench/report_answers.R compare <before.rds> <after.rds>\n", sep = "")
  quit(status = 2L)
}
