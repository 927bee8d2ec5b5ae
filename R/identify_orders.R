#' Identify the orders of a time series by every method
#'
#' Chooses the order of integration d first, then runs the order estimators
#' of the package on the series differenced d times, and returns one object
#' whose print is a compact report: the AR order by each information
#' criterion, the Fine--Hwang threshold and Jirak orders, the ARMA orders
#' (p, q) by the extended ACF and by Hannan--Rissanen, the McMillan degree by
#' the three estimators, the order of integration by ADF and KPSS, and a
#' consensus (p, d, q). A method that fails on the series (too short for its
#' options, a singular covariance matrix) shows its message in the report
#' instead of stopping it.
#'
#' @details
#' With `d = "auto"`, d is the order of integration that `d.test` finds on
#' the series (`integration_order(x, test = d.test)` with the options of
#' `integration`), KPSS by default as in the stepwise procedure of Hyndman and
#' Khandakar (2008). `d = 0`, `1` or `2` forces it. When the test fails (a
#' series too short for it), d is 0 and the report says why.
#'
#' The AR, threshold, ARMA and McMillan estimators then run on
#' `diff(x, differences = d)`; the unit-root tests run on `x`. Each line of
#' the report ends with the series it used.
#'
#' The calls made, with `x` the series after `na.action` and `y` its d-th
#' difference: `ar_order(y, ic = ic)` for each of the seven criteria,
#' `threshold_order(y)`, `jirak_order(y)`, `eacf_order(y)`, `hr_order(y)`,
#' `svt_order(y)`, `rank_order(y)`, `svc_order(y)`,
#' `integration_order(x, test = "adf")` and
#' `integration_order(x, test = "kpss")`, each with the options given for its
#' method in the arguments `ar`, `threshold`, ..., `integration`. An `ic` in
#' `ar` (or a `test` in `integration`) runs only those criteria (tests). The
#' full result of each is kept in the element `results`, with the call that
#' reproduces it.
#'
#' The consensus is the (p, q) pair that most methods point to, with the d
#' used: each information criterion, the threshold rule and Jirak's
#' estimator vote for (p, 0), the EACF and Hannan--Rissanen for their (p, q).
#' Ties go to the smaller p + q, then the smaller p. The McMillan degree, an
#' estimate of max(p, q), does not vote.
#'
#' @inheritParams ar_order
#' @param d The number of differences: `"auto"` (chosen by `d.test`) or 0, 1
#'   or 2.
#' @param d.test The unit-root test that chooses d: `"kpss"` or `"adf"`.
#' @param methods The methods to run, any of `"ar"`, `"threshold"`,
#'   `"jirak"`, `"eacf"`, `"hr"`, `"svt"`, `"rank"`, `"svc"` and
#'   `"integration"`; by default all.
#' @param ar,threshold,jirak,eacf,hr,svt,rank,svc,integration Options of
#'   each method, as a list of arguments of [ar_order()],
#'   [threshold_order()], [jirak_order()], [eacf_order()], [hr_order()],
#'   [svt_order()], [rank_order()], [svc_order()] and [integration_order()]
#'   (for example `ar = list(method = "burg")`, `eacf = list(ar.max = 5)`).
#'
#' @return An object of class `"order_report"`, a list with `results` (a named
#'   list of the results of the calls above, `ar_aic`, `ar_aicc`, `ar_bic`,
#'   `ar_hq`, `ar_fpe`, `ar_cat`, `ar_mdl`, `fh`, `jirak`, `eacf`, `hr`,
#'   `svt`, `rank`, `svc`, `adf`, `kpss`, those of the methods run, each a
#'   result object or, for a method that failed, an object of class
#'   `"quindle_failure"` holding the message), `d` (the differences used),
#'   `d_source` (`"given"`, or the test that chose d, or the message of that
#'   test's failure), `consensus` (a list with `p`, `d`, `q`, `agree` and
#'   `votes`), `n_used`, `series`, `tsp` and `call`. `as.data.frame()` gives
#'   one row with d, every estimate, the consensus and a column `error` with
#'   the messages of the methods that failed.
#'
#'   For many series, a `"quindle_order_list"` of such reports, whose
#'   `as.data.frame()` has one row per series.
#'
#' @references
#' Hyndman, R. J. and Khandakar, Y. (2008). Automatic time series forecasting:
#' the forecast package for R. *Journal of Statistical Software*, 27(3),
#' 1--22.
#'
#' @family order estimators
#' @examples
#' identify_orders(LakeHuron)
#' identify_orders(WWWusage)                      # d = 1 by KPSS
#' identify_orders(WWWusage, d = 2, methods = c("ar", "eacf"),
#'                 ar = list(method = "burg"), eacf = list(ar.max = 4, ma.max = 6))
#' as.data.frame(identify_orders(diff(log(EuStockMarkets))))
#' @export
identify_orders <- function(x, d = "auto", d.test = c("kpss", "adf"), methods = report_methods,
                            ar = list(), threshold = list(), jirak = list(), eacf = list(),
                            hr = list(), svt = list(), rank = list(), svc = list(),
                            integration = list(), na.action = na.fail, cl = NULL, var = NULL) {
  o <- report_options(d, d.test, methods,
                      list(ar = ar, threshold = threshold, jirak = jirak, eacf = eacf, hr = hr,
                           svt = svt, rank = rank, svc = svc, integration = integration))
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_report, o, match.call(), var)
}

report_methods <- c("ar", "threshold", "jirak", "eacf", "hr", "svt", "rank", "svc", "integration")

# Each method of the report: its function, its option checker and its fit.
report_table <- list(
  ar = list(fun = "ar_order", options = function(...) ar_options(...), fit = function(s, o) fit_ar_order(s, o)),
  threshold = list(fun = "threshold_order", options = function(...) threshold_options(...),
                   fit = function(s, o) fit_threshold_order(s, o)),
  jirak = list(fun = "jirak_order", options = function(...) jirak_options(...),
               fit = function(s, o) fit_jirak_order(s, o)),
  eacf = list(fun = "eacf_order", options = function(...) eacf_options(...),
              fit = function(s, o) fit_eacf_order(s, o)),
  hr = list(fun = "hr_order", options = function(...) hr_options(...),
            fit = function(s, o) fit_hr_order(s, o)),
  svt = list(fun = "svt_order", options = function(...) svt_options(...),
             fit = function(s, o) fit_svt_order(s, o)),
  rank = list(fun = "rank_order", options = function(...) rank_options(...),
              fit = function(s, o) fit_rank_order(s, o)),
  svc = list(fun = "svc_order", options = function(...) svc_options(...),
             fit = function(s, o) fit_svc_order(s, o)),
  integration = list(fun = "integration_order", options = function(...) integration_options(...),
                     fit = function(s, o) fit_integration_order(s, o)))

report_option_names <- list(
  ar = c("ic", "method", "order.max"),
  threshold = c("statistic", "threshold", "threshold.constant", "alpha", "memory"),
  jirak = c("alpha", "memory"), eacf = c("ar.max", "ma.max", "band"),
  hr = c("ar.max", "ma.max", "rebuild.innovations"), svt = c("threshold.constant", "k"),
  rank = c("alpha", "k"), svc = c("penalty", "window.factor", "window"),
  integration = c("test", "max.d", "alpha"))

report_criteria <- c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl")

# Checks every option of the report once, before any series is fitted, and
# lays out the calls: one entry per result of the report, with its label in
# `results`, the method, the checked options and the call shown to users.
report_options <- function(d, d.test, methods, opts) {
  if (!(identical(d, "auto") || (is_whole(d) && d >= 0 && d <= 2))) {
    stop_arg("'d' must be \"auto\" or one of 0, 1, 2")
  }
  d.test <- match_option(d.test, "d.test", integration_tests)
  if (!is.character(methods) || !length(methods) || anyNA(methods) ||
      !all(methods %in% report_methods)) {
    stop_arg("'methods' must be a subset of ", paste0("\"", report_methods, "\"", collapse = ", "))
  }
  for (m in names(opts)) {
    v <- opts[[m]]
    ok <- is.list(v) && !is.object(v) &&
      (!length(v) || (!is.null(names(v)) && all(names(v) %in% report_option_names[[m]])))
    if (!ok || anyDuplicated(names(v))) {
      stop_arg("'", m, "' must be a list of arguments of ", report_table[[m]]$fun, "(): ",
               paste(report_option_names[[m]], collapse = ", "))
    }
  }
  entry <- function(label, method, args) {
    list(label = label, method = method,
         options = in_option_list(method, do.call(report_table[[method]]$options, args)),
         call = as.call(c(list(as.name(report_table[[method]]$fun),
                               if (method == "integration") quote(x) else quote(y)), args)))
  }
  entries <- list()
  for (m in intersect(report_methods, methods)) {
    args <- opts[[m]]
    if (m == "ar") {
      for (ic in option_choices(args$ic, report_criteria, "ar", "ic", ar_ics)) {
        entries[[paste0("ar_", ic)]] <- entry(paste0("ar_", ic), m, c(list(ic = ic), args[names(args) != "ic"]))
      }
    } else if (m == "integration") {
      for (t in option_choices(args$test, c("adf", "kpss"), "integration", "test", integration_tests)) {
        entries[[t]] <- entry(t, m, c(list(test = t), args[names(args) != "test"]))
      }
    } else {
      label <- if (m == "threshold") "fh" else m
      entries[[label]] <- entry(label, m, args)
    }
  }
  dargs <- opts$integration[names(opts$integration) != "test"]
  list(d = if (identical(d, "auto")) "auto" else as.integer(d), d.test = d.test,
       d_entry = entry(d.test, "integration", c(list(test = d.test), dargs)),
       entries = entries)
}

# The d-th difference of a prepared series, with its time attributes moved
# on by d periods.
difference_series <- function(s, d) {
  if (d == 0L) return(s)
  y <- diff(s$x, differences = d)
  tsp <- if (!is.null(s$tsp)) c(s$tsp[1L] + d / s$tsp[3L], s$tsp[2L], s$tsp[3L])
  list(x = y, n_used = length(y), series = s$series, tsp = tsp)
}

run_entry <- function(e, s) {
  tryCatch({
    r <- report_table[[e$method]]$fit(s, e$options)
    finish_result(r, s, e$call)
  }, error = function(err) new_failure(s$series, conditionMessage(err)))
}

fit_report <- function(s, o) {
  results <- list()
  if (identical(o$d, "auto")) {
    dres <- if (!is.null(o$entries[[o$d.test]]) &&
                identical(o$entries[[o$d.test]]$options, o$d_entry$options)) {
      results[[o$d.test]] <- run_entry(o$entries[[o$d.test]], s)
    } else run_entry(o$d_entry, s)
    if (is_failure(dres)) {
      d <- 0L
      d_source <- sprintf("%s failed: %s", toupper(o$d.test), dres$message)
    } else {
      d <- dres$d
      d_source <- o$d.test
    }
  } else {
    d <- o$d
    d_source <- "given"
    dres <- NULL
  }
  y <- difference_series(s, d)
  for (label in names(o$entries)) {
    if (!is.null(results[[label]])) next
    e <- o$entries[[label]]
    results[[label]] <- run_entry(e, if (e$method == "integration") s else y)
  }
  results <- results[names(o$entries)]
  structure(list(results = results, d = d, d_source = d_source, d_result = dres,
                 consensus = report_consensus(results, d)),
            class = "order_report")
}

# The (p, q) most methods point to: every AR estimate votes for (p, 0), the
# EACF and Hannan-Rissanen for their pair.
report_consensus <- function(results, d) {
  votes <- list()
  for (label in names(results)) {
    r <- results[[label]]
    if (is_failure(r)) next
    pq <- if (inherits(r, c("ar_order", "threshold_order", "jirak_order"))) c(r$order, 0L)
      else if (inherits(r, c("eacf_order", "hr_order")) && !is.na(r$p)) c(r$p, r$q)
    if (!is.null(pq)) votes[[label]] <- as.integer(pq)
  }
  if (!length(votes)) {
    return(list(p = NA_integer_, d = d, q = NA_integer_, agree = 0L, votes = 0L))
  }
  keys <- vapply(votes, paste, "", collapse = ",")
  counts <- table(keys)
  cand <- do.call(rbind, lapply(strsplit(names(counts), ","), as.integer))
  best <- order(-as.integer(counts), cand[, 1L] + cand[, 2L], cand[, 1L])[1L]
  list(p = cand[best, 1L], d = d, q = cand[best, 2L], agree = as.integer(counts[best]),
       votes = length(votes))
}

is_failure <- function(r) inherits(r, "quindle_failure")

report_entry <- function(label, r, value) {
  if (is.null(r)) return(NULL)
  if (is_failure(r)) sprintf("%s failed: %s", label, r$message) else sprintf("%s %s", label, value(r))
}

pq_text <- function(r) if (is.na(r$p)) "none found" else sprintf("(%d, %d)", r$p, r$q)

diff_label <- function(d) {
  switch(as.character(d), "0" = "x", "1" = "diff(x)", sprintf("diff(x, differences = %d)", d))
}

report_lines <- function(x) {
  res <- x$results
  on <- sprintf("[on %s]", diff_label(x$d))
  line <- function(label, parts, series = on) {
    parts <- unlist(parts)
    if (!length(parts)) return(NULL)
    paste0(formatC(label, width = -22), paste(parts, collapse = ", "), "  ", series)
  }
  ar <- res[intersect(paste0("ar_", report_criteria), names(res))]
  ar_line <- if (length(ar)) {
    ar_fail <- vapply(ar, is_failure, logical(1))
    text <- if (all(ar_fail) && length(unique(vapply(ar, `[[`, "", "message"))) == 1L) {
      sprintf("failed: %s", ar[[1L]]$message)
    } else {
      ok <- if (any(!ar_fail)) ar[!ar_fail][[1L]]
      paste0(paste(mapply(function(label, r) report_entry(sub("^ar_", "", label), r, function(r) r$order),
                          names(ar), ar), collapse = ", "),
             if (!is.null(ok)) sprintf(" (%s, orders 0 to %d)", ar_method_labels[[ok$method]], ok$order_max))
    }
    line("AR order", text)
  }
  ur <- function(label, r) {
    report_entry(label, r, function(r) sprintf("%d (alpha = %s)", r$d, fmt(r$alpha)))
  }
  cons <- x$consensus
  c(ar_line,
    line("AR order, thresholds",
         list(report_entry("Fine-Hwang", res$fh, function(r) {
           sprintf("%d (%s, %s rule)", r$order, r$statistic, r$threshold)
         }), report_entry("Jirak", res$jirak, function(r) sprintf("%d (alpha = %s)", r$order, fmt(r$alpha))))),
    line("ARMA (p, q)", list(report_entry("EACF", res$eacf, pq_text),
                             report_entry("Hannan-Rissanen", res$hr, pq_text))),
    line("McMillan degree", list(report_entry("Hankel SVT", res$svt, function(r) r$order),
                                 report_entry("rank test", res$rank, function(r) r$order),
                                 report_entry("SVC", res$svc, function(r) r$order))),
    line("Integration order d", list(ur("ADF", res$adf), ur("KPSS", res$kpss)), "[on x]"),
    "",
    if (cons$votes) {
      sprintf("Consensus (p, d, q): (%d, %d, %d), pointed to by %d of %d methods", cons$p, cons$d,
              cons$q, cons$agree, cons$votes)
    } else sprintf("Consensus (p, d, q): none (no AR or ARMA estimate); d = %d", cons$d))
}

d_line <- function(x) {
  src <- if (identical(x$d_source, "given")) "given"
    else if (x$d_source %in% integration_tests) {
      r <- x$d_result
      sprintf("by %s%s", toupper(x$d_source), if (!is.null(r) && !is_failure(r)) sprintf(" (alpha = %s)", fmt(r$alpha)) else "")
    } else sprintf("as %s", x$d_source)
  sprintf("Differences: d = %d, %s; the estimates below use %s", x$d, src, diff_label(x$d))
}

#' Methods for the report of identify_orders()
#'
#' `print()` shows the differences used, one line per family of methods
#' (with the series it used) and the consensus; `format()` gives these lines,
#' and `as.data.frame()` one row with d, every estimate (`NA` where a method
#' failed, was not run or, for the EACF, found no pair), the consensus `p`,
#' `q`, the number of methods that `agree` with it out of `votes`, and a
#' column `error` with the messages of the methods that failed.
#'
#' @param x A result of [identify_orders()].
#' @param row.names,optional Ignored; present for consistency with the
#'   generic.
#' @param ... Ignored.
#' @return `format()` a character vector; `print()` its argument, invisibly;
#'   `as.data.frame()` a data frame with one row.
#' @examples
#' r <- identify_orders(LakeHuron)
#' r
#' as.data.frame(r)
#' @name order_report
NULL

#' @rdname order_report
#' @export
format.order_report <- function(x, ...) {
  c(sprintf("Orders identified for %s", sub("^Series: ", "", series_line(x))), d_line(x), "",
    report_lines(x))
}

#' @rdname order_report
#' @export
print.order_report <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname order_report
#' @export
as.data.frame.order_report <- function(x, row.names = NULL, optional = FALSE, ...) {
  res <- x$results
  get <- function(name, field) {
    r <- res[[name]]
    if (is.null(r) || is_failure(r)) NA_integer_ else r[[field]]
  }
  cons <- x$consensus
  row <- c(list(series = x$series, n_used = x$n_used, d = x$d),
           stats::setNames(lapply(paste0("ar_", report_criteria), get, "order"),
                           paste0("ar_", report_criteria)),
           list(fh = get("fh", "order"), jirak = get("jirak", "order"), eacf_p = get("eacf", "p"),
                eacf_q = get("eacf", "q"), hr_p = get("hr", "p"), hr_q = get("hr", "q"),
                svt = get("svt", "order"), rank = get("rank", "order"), svc = get("svc", "order"),
                d_adf = get("adf", "d"), d_kpss = get("kpss", "d"), p = cons$p, q = cons$q,
                agree = cons$agree, votes = cons$votes))
  failed <- names(res)[vapply(res, is_failure, logical(1))]
  row$error <- if (length(failed)) {
    paste(sprintf("%s: %s", failed, vapply(res[failed], `[[`, "", "message")), collapse = "; ")
  } else NA_character_
  as.data.frame(row, stringsAsFactors = FALSE)
}

#' @export
order_title.order_report <- function(x) "Orders identified"

#' Order estimates as features of a series
#'
#' `feat_orders()` runs [identify_orders()] on one series and returns its
#' estimates as a named numeric vector, the form that the `features()`
#' function of the \pkg{fabletools} package expects of a feature function:
#' `fabletools::features(tsbl, value, feat_orders)` gives one row per key of
#' a tsibble with one column per estimate. A method that fails gives `NA`.
#'
#' @param x A numeric vector or univariate time series.
#' @param ... Arguments of [identify_orders()], such as `d`, `methods` or the
#'   options of a method.
#' @return A named numeric vector: `d`, the consensus `p` and `q`, the number
#'   of methods that `agree` with it, and every estimate of
#'   `as.data.frame(identify_orders(x, ...))`.
#' @examples
#' feat_orders(LakeHuron)
#' @export
feat_orders <- function(x, ...) {
  row <- as.data.frame(identify_orders(as.numeric(x), ...))
  cols <- c("d", "p", "q", "agree", setdiff(names(row), c("series", "n_used", "d", "p", "q", "agree",
                                                            "votes", "error")))
  vapply(row[cols], function(v) as.double(v[[1L]]), 1)
}
