# Records every routine's result on a fixed set of series, or compares two
# such records with identical(): the check that a change kept every result
# bit-identical.
#
#   Rscript tools/compare_results.R record <library> <file.rds>
#   Rscript tools/compare_results.R compare <before.rds> <after.rds>
#
# The record calls the registered routines through .Call, so it works on any
# build of the package. Fields renamed since a record was made are matched by
# the table `renamed`; fields that only one side has are listed, not compared.
args <- commandArgs(trailingOnly = TRUE)

cases <- function() {
  set.seed(20261221)
  ar2 <- function(n) as.numeric(arima.sim(list(ar = c(0.5, -0.3)), n))
  arma11 <- function(n) as.numeric(arima.sim(list(ar = 0.6, ma = 0.4), n))
  s <- list(ar2_200 = ar2(200), ar2_2000 = ar2(2000), ar2_1e5 = ar2(1e5),
            arma_500 = arma11(500), arma_5000 = arma11(5000),
            wn_1e6 = rnorm(1e6), rw_1e4 = cumsum(rnorm(1e4)),
            i2_500 = cumsum(cumsum(rnorm(500))), lake = as.numeric(LakeHuron),
            www = as.numeric(WWWusage), ties = c(1, 2, 2, 3, 3, 3, 5, 8, 8, 13))
  out <- list()
  add <- function(name, routine, ...) out[[name]] <<- list(routine = routine, args = list(...))
  for (m in c("yw", "burg", "ols")) for (ic in c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl"))
    for (x in c("ar2_200", "ar2_2000")) add(paste("ic", m, ic, x), "rs_ic_order", s[[x]], ic, m, NULL)
  add("ic ols 1e5", "rs_ic_order", s$ar2_1e5, "aic", "ols", 20L)
  add("ic yw 1e5", "rs_ic_order", s$ar2_1e5, "bic", "yw", NULL)
  stats <- c("pacf", "long_ar_yw", "long_ar_ols", "acf", "acf_bartlett", "inverse_pacf",
             "jirak_band", "pacf_robust", "acf_robust")
  for (st in stats) for (th in c("bic", "lil", "maxk", "fixed", "gumbel")) {
    add(paste("fh", st, th), "rs_fh_order", s$ar2_200, st, th, 0.5, 0.05, NULL)
  }
  for (st in stats) add(paste("fh", st, "memory 10, 2000"), "rs_fh_order", s$ar2_2000, st, "bic", 0.5, 0.05, 10L)
  for (x in c("arma_500", "ar2_2000")) for (m in list(NULL, 8L))
    add(paste("jirak", x, length(m)), "rs_jirak_order", s[[x]], 0.05, m)
  for (x in c("arma_500", "arma_5000")) for (p in c("logt", "fplogt")) for (w in list(NULL, 4L))
    add(paste("svc", x, p, length(w)), "rs_svc_order", s[[x]], p, 2, w)
  for (x in c("arma_500", "ar2_1e5")) for (k in list(NULL, 10L))
    add(paste("svt", x, length(k)), "rs_hankel_svt_order", s[[x]], 1, k)
  for (x in c("arma_500", "arma_5000", "lake")) for (a in list(NULL, 0.01)) for (k in list(NULL, 6L))
    add(paste("rank", x, length(a), length(k)), "rs_hankel_rank_order", s[[x]], a, k)
  add("eacf 500", "rs_eacf", s$arma_500, 7L, 13L, 2)
  add("eacf 200", "rs_eacf", s$ar2_200, 3L, 3L, 2)
  add("eacf 5000", "rs_eacf", s$arma_5000, 7L, 13L, 2)
  for (x in c("arma_500", "ar2_2000", "lake")) for (e in c(FALSE, TRUE))
    add(paste("hr", x, e), "rs_hannan_rissanen", s[[x]], 4L, 4L, e)
  for (x in c("rw_1e4", "i2_500", "www", "lake")) for (t in c("adf", "kpss")) for (a in list(NULL, 0.05))
    add(paste("int", x, t, length(a)), "rs_integration_order", s[[x]], 2L, a, t)
  add("int adf 1e5", "rs_integration_order", s$ar2_1e5, 2L, NULL, "adf")
  for (x in c("ar2_1e5", "ar2_200", "ties", "lake")) add(paste("qn", x), "rs_qn", s[[x]])
  add("qn 5", "rs_qn", c(1, 2, 3, 4, 5))
  add("racf 2000", "rs_robust_acf", s$ar2_2000, 10L)
  add("racf 1e4", "rs_robust_acf", s$rw_1e4, 5L)
  for (k in c(20L, 64L, 65L, 100L)) add(paste("lev 1e5", k), "rs_levinson", s$ar2_1e5, k)
  add("lev 1e6 70", "rs_levinson", s$wn_1e6, 70L)
  add("lev 200", "rs_levinson", s$ar2_200, 20L)
  add("lev short", "rs_levinson", c(1, 2, 3), 5L)
  add("eacf constant", "rs_eacf", rep(4.2, 40), 2L, 2L, 2)
  out
}

record <- function(lib, file) {
  .libPaths(c(lib, .libPaths()))
  ns <- asNamespace("quindle")
  res <- lapply(cases(), function(cs) {
    f <- get(paste0("wrap__", cs$routine), envir = ns)
    tryCatch(do.call(.Call, c(list(f), cs$args)),
             error = function(e) structure(conditionMessage(e), class = "failure"))
  })
  saveRDS(res, file)
  cat(length(res), "results recorded in", file, "\n")
}

# before-name -> after-name, for fields renamed since the baseline.
renamed <- c(p_n = "memory", f = "window")

comparable <- function(b, a) {
  if (inherits(b, "failure") || !is.list(b)) return(list(b = b, a = a))
  nb <- names(b)
  na <- ifelse(nb %in% names(renamed) & !(nb %in% names(a)), renamed[nb], nb)
  keep <- na %in% names(a)
  list(b = stats::setNames(b[keep], na[keep]), a = a[na[keep]],
       only_before = nb[!keep], only_after = setdiff(names(a), na))
}

compare <- function(before, after) {
  b <- readRDS(before)
  a <- readRDS(after)
  stopifnot(identical(names(a), names(b)))
  bad <- 0L
  for (nm in names(b)) {
    cmp <- comparable(b[[nm]], a[[nm]])
    same <- vapply(names(cmp$b) %||% "", function(f) {
      x <- if (is.null(names(cmp$b))) cmp$b else cmp$b[[f]]
      y <- if (is.null(names(cmp$a))) cmp$a else cmp$a[[f]]
      # The no-vertex sentinel -1 became NA, and 0/1 marks became logicals.
      if (is.numeric(x) && (is.logical(y) || anyNA(y))) {
        x[x == -1] <- NA
        storage.mode(x) <- storage.mode(y)
        if (!is.null(dim(y))) dim(x) <- dim(y)
      }
      identical(x, y)
    }, logical(1))
    if (!all(same)) {
      bad <- bad + 1L
      cat("DIFFERENT:", nm, "fields", paste(names(cmp$b)[!same], collapse = ", "), "\n")
    }
  }
  cat(length(b) - bad, "of", length(b), "cases identical\n")
  quit(status = if (bad == 0L) 0L else 1L)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

switch(args[1],
       record = record(args[2], args[3]),
       compare = compare(args[2], args[3]),
       stop("usage: compare_results.R record <library> <file> | compare <before> <after>"))
