# Writes tests/testthat/fixtures/svd-snapshots.rds: the results of the three
# routines built on Jacobi decompositions (the Hankel singular-value
# threshold, the Hankel rank test and the SVC canonical correlations) on a
# fixed set of series, which test-svd-snapshots.R compares with identical().
# A change to the rotations, their cut-offs or their sweep limits shows there.
#
#   Rscript tools/svd_snapshots.R [library]      (default .lib)
#
# Regenerate only for a change that is meant to move these bits, and say so
# in the commit message. The series are stored with the results, so the
# fixture does not depend on R's random number generators.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".lib"
.libPaths(c(normalizePath(lib), .libPaths()))
ns <- asNamespace("quindle")

set.seed(20261221)
sim <- function(model, n) as.numeric(stats::arima.sim(model, n))
series <- list(
  ar1_300 = sim(list(ar = 0.6), 300),
  arma21_400 = sim(list(ar = c(1.2, -0.5), ma = 0.4), 400),
  ma2_250 = sim(list(ma = c(0.8, 0.5)), 250),
  ar3_1000 = sim(list(ar = c(0.5, -0.4, 0.3)), 1000),
  noise_150 = rnorm(150),
  # Two sinusoids and a little noise: a Hankel matrix of nearly exact rank 4,
  # whose trailing singular values sit near the rounding level.
  sines_200 = sin(0.3 * (1:200)) + 0.5 * cos(1.1 * (1:200)) + 1e-6 * rnorm(200),
  lake = as.numeric(datasets::LakeHuron)
)

cases <- list()
add <- function(routine, x, ...) {
  cases[[length(cases) + 1]] <<- list(routine = routine, series = x, args = list(...))
}
for (x in names(series)) {
  for (k in list(NULL, 2L, 8L)) add("rs_hankel_svt_order", x, 1, k)
  add("rs_hankel_svt_order", x, 0.3, NULL)
  for (k in list(NULL, 3L)) add("rs_hankel_rank_order", x, NULL, k)
  add("rs_hankel_rank_order", x, 0.2, 4L)
  for (penalty in c("logt", "fplogt")) for (w in list(NULL, 5L)) {
    add("rs_svc_order", x, penalty, 2, w)
  }
}

# rs_svc_order is compared by the fields that carry its numbers.
svc_fields <- c("order", "correlations", "values")
snapshot_of <- function(routine, result) {
  if (routine == "rs_svc_order") result[svc_fields] else result
}

for (i in seq_along(cases)) {
  cs <- cases[[i]]
  f <- get(paste0("wrap__", cs$routine), envir = ns)
  res <- do.call(.Call, c(list(f, series[[cs$series]]), cs$args))
  cases[[i]]$result <- snapshot_of(cs$routine, res)
}

out <- file.path("tests", "testthat", "fixtures", "svd-snapshots.rds")
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
saveRDS(list(series = series, cases = cases, svc_fields = svc_fields), out, version = 2)
cat(length(cases), "results written to", out, "\n")
