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
  add("eacf none", "rs_eacf", s$ar2_200, 0L, 0L, 2)
  out
}

record <- function(lib, file) {
  .libPaths(c(lib, .libPaths()))
  ns <- asNamespace("quindle")
  res <- lapply(cases(), function(cs) {
    f <- get(paste0("wrap__", cs$routine), envir = ns)
    r <- tryCatch(do.call(.Call, c(list(f), cs$args)),
                  error = function(e) structure(conditionMessage(e), class = "failure"))
    if (!inherits(r, "failure")) attr(r, "r_level") <- r_level(ns, cs)
    r
  })
  saveRDS(res, file)
  cat(length(res), "results recorded in", file, "\n")
}

# The fields the R functions compute on top of a routine's result, where the
# library's R code does so (none in a build whose routines return them).
r_level <- function(ns, cs) {
  a <- cs$args
  if (cs$routine == "rs_integration_order" && exists("unit_root_table", envir = ns)) {
    fit <- suppressWarnings(ns$integration_order(a[[1]], test = a[[4]], max.d = a[[2]], alpha = a[[3]]))
    return(list(lag = fit$lag, pvalues = fit$pvalues, critical_values = unname(fit$critical_values)))
  }
  if (cs$routine == "rs_hannan_rissanen" && exists("hr_criterion_grid", envir = ns)) {
    fit <- ns$hr_order(a[[1]], ar.max = a[[2]], ma.max = a[[3]], rebuild.innovations = a[[4]])
    return(list(criterion = fit$criterion))
  }
  NULL
}

# before-name -> after-name, for fields renamed since the baseline.
renamed <- c(memory = "p_n", window = "f")

comparable <- function(b, a) {
  attr(b, "r_level") <- NULL
  attr(a, "r_level") <- NULL
  if (inherits(b, "failure") || !is.list(b)) return(list(b = b, a = a))
  nb <- names(b)
  na <- ifelse(nb %in% names(renamed) & !(nb %in% names(a)), renamed[nb], nb)
  keep <- na %in% names(a)
  list(b = stats::setNames(b[keep], na[keep]), a = a[na[keep]],
       only_before = nb[!keep], only_after = setdiff(names(a), na))
}

# The size of the two terms of each Hannan-Rissanen criterion,
# (p + q) log N / N and log sigma^2: the criterion is their sum, and where
# they nearly cancel its rounding is relative to them, not to the sum.
hr_term_scale <- function(grid, n, long_ar) {
  big_n <- n - long_ar - max(dim(grid) - 1L)
  penalty <- outer(seq_len(nrow(grid)) - 1L, seq_len(ncol(grid)) - 1L, "+") * log(big_n) / big_n
  abs(penalty) + abs(grid - penalty)
}

compare <- function(before, after) {
  b <- readRDS(before)
  a <- readRDS(after)
  cs_args <- lapply(cases(), `[[`, "args")
  # Cases added since the baseline are reported, not compared.
  stopifnot(all(names(b) %in% names(a)))
  added <- setdiff(names(a), names(b))
  bad <- 0L
  fields_only <- list()
  r_checked <- list()
  renames_used <- list()
  converted <- character(0)
  p_checked <- 0L
  for (nm in names(b)) {
    cmp <- comparable(b[[nm]], a[[nm]])
    same <- vapply(names(cmp$b) %||% "", function(f) {
      x <- if (is.null(names(cmp$b))) cmp$b else cmp$b[[f]]
      y <- if (is.null(names(cmp$a))) cmp$a else cmp$a[[f]]
      # A baseline that reported no EACF vertex as NA and the marks as
      # logicals: the routine's -1 and 0/1 doubles carry the same values.
      if ((is.logical(x) || anyNA(x)) && is.numeric(y)) {
        converted <<- c(converted, paste(nm, f))
        x[is.na(x)] <- -1L
        storage.mode(x) <- storage.mode(y)
      }
      identical(x, y)
    }, logical(1))
    if (!all(same)) {
      bad <- bad + 1L
      cat("DIFFERENT:", nm, "fields", paste(names(cmp$b)[!same], collapse = ", "), "\n")
    }
    # Fields the routine no longer returns, against the R functions' values:
    # the same bits, or for the Hannan-Rissanen grid (recomputed in R with
    # its sums in another order) 1e-12 relative to the size of its terms.
    lvl <- attr(a[[nm]], "r_level")
    for (f in intersect(cmp$only_before, names(lvl))) {
      x <- b[[nm]][[f]]
      y <- lvl[[f]]
      ok <- if (f == "criterion") {
        identical(is.na(x), is.na(y)) &&
          all(abs(x - y) <= 1e-12 * hr_term_scale(x, length(cs_args[[nm]][[1]]), a[[nm]]$long_ar),
              na.rm = TRUE)
      } else identical(x, y)
      r_checked[[f]] <- c(r_checked[[f]], ok)
      if (!ok) {
        bad <- bad + 1L
        cat("DIFFERENT:", nm, "field", f, "of the R function\n")
      }
      cmp$only_before <- setdiff(cmp$only_before, f)
    }
    # The past window is the future one.
    if ("p" %in% cmp$only_after && !is.null(a[[nm]]$f)) {
      if (!identical(a[[nm]]$p, a[[nm]]$f)) {
        bad <- bad + 1L
        cat("DIFFERENT:", nm, "p differs from f\n")
      }
      p_checked <- p_checked + 1L
      cmp$only_after <- setdiff(cmp$only_after, "p")
    }
    renames <- intersect(names(b[[nm]]), names(renamed))
    renames <- renames[!renames %in% names(a[[nm]])]
    for (r in renames) renames_used[[r]] <- c(renames_used[[r]], nm)
    if (length(cmp$only_before) || length(cmp$only_after)) {
      only <- paste(c(if (length(cmp$only_before)) paste("before only:", paste(cmp$only_before, collapse = ", ")),
                      if (length(cmp$only_after)) paste("after only:", paste(cmp$only_after, collapse = ", "))),
                    collapse = "; ")
      fields_only[[only]] <- c(fields_only[[only]], nm)
    }
  }
  for (r in names(renames_used)) {
    cat(sprintf("field %s compared as %s in %d cases: %s\n", r, renamed[[r]], length(renames_used[[r]]),
                paste(unique(sub(" .*", "", renames_used[[r]])), collapse = ", ")))
  }
  if (p_checked) cat(sprintf("field p (new) equal to f in %d cases\n", p_checked))
  if (length(converted)) {
    cat(sprintf("logical or NA fields compared as the routine's 0/1 and -1 in %d fields: %s\n",
                length(converted), paste(converted, collapse = ", ")))
  }
  for (f in names(r_checked)) {
    cat(sprintf("field %s, now computed by the R function: %d of %d cases %s\n", f,
                sum(r_checked[[f]]), length(r_checked[[f]]),
                if (f == "criterion") "equal to 1e-12 relative (of the terms)" else "identical"))
  }
  for (only in names(fields_only)) {
    cases <- fields_only[[only]]
    cat(sprintf("fields not compared (%s) in %d cases: %s\n", only, length(cases),
                paste(unique(sub(" .*", "", cases)), collapse = ", ")))
  }
  if (length(added)) cat("cases not in the baseline:", paste(added, collapse = ", "), "\n")
  cat(length(b) - bad, "of", length(b), "cases identical in every field both have\n")
  quit(status = if (bad == 0L) 0L else 1L)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

switch(args[1],
       record = record(args[2], args[3]),
       compare = compare(args[2], args[3]),
       stop("usage: compare_results.R record <library> <file> | compare <before> <after>"))
