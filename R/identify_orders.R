#' Identify the orders of a time series by every method
#'
#' Runs every order estimator of the package with its defaults on a series and
#' returns one object whose print is a compact report: the AR order by each
#' information criterion, the Fine--Hwang threshold and Jirak orders, the ARMA
#' orders (p, q) by the extended ACF and by Hannan--Rissanen, the McMillan
#' degree by the three estimators, and the order of integration by ADF and
#' KPSS. A method that fails on the series (too short for its defaults, a
#' singular covariance matrix) shows its message in the report instead of
#' stopping it.
#'
#' @details
#' The calls made, with `x` the series after `na.action`:
#' `ar_order(x, ic = ic)` for each of the seven criteria,
#' `threshold_order(x)`, `jirak_order(x)`, `eacf_order(x)`, `hr_order(x)`,
#' `svt_order(x)`, `rank_order(x)`, `svc_order(x)`,
#' `integration_order(x, test = "adf")` and
#' `integration_order(x, test = "kpss")`. Their defaults are documented on
#' their help pages; the full result of each is kept in the element
#' `results`. The estimates of the McMillan degree and of (p, q) describe the
#' stationary series: for a series that needs differencing, run the report on
#' `diff(x, differences = d)`.
#'
#' @inheritParams ar_order
#'
#' @return An object of class `"order_report"`, a list with `results` (a named
#'   list of the results of the calls above, `ar_aic`, `ar_aicc`, `ar_bic`,
#'   `ar_hq`, `ar_fpe`, `ar_cat`, `ar_mdl`, `fh`, `jirak`, `eacf`, `hr`,
#'   `svt`, `rank`, `svc`, `adf`, `kpss`, each a result object or, for a
#'   method that failed, an object of class `"quindle_failure"` holding the
#'   message), `n.used`, `series`, `tsp` and `call`. `as.data.frame()` gives
#'   one row with every estimate and a column `failures` with the messages of
#'   the methods that failed.
#'
#'   For many series, a `"quindle_order_list"` of such reports, whose
#'   `as.data.frame()` has one row per series.
#'
#' @family order estimators
#' @examples
#' identify_orders(LakeHuron)
#' identify_orders(lh)
#' as.data.frame(identify_orders(diff(log(EuStockMarkets))))
#' @export
identify_orders <- function(x, na.action = na.fail, cl = NULL) {
  fit_series(x, deparse1(substitute(x)), na.action, cl, fit_report, list(), match.call())
}

report_criteria <- c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl")

report_calls <- c(
  stats::setNames(lapply(report_criteria, function(ic) call("ar_order", quote(x), ic = ic)),
                  paste0("ar_", report_criteria)),
  list(fh = quote(threshold_order(x)), jirak = quote(jirak_order(x)),
       eacf = quote(eacf_order(x)), hr = quote(hr_order(x)), svt = quote(svt_order(x)),
       rank = quote(rank_order(x)), svc = quote(svc_order(x)),
       adf = quote(integration_order(x, test = "adf")),
       kpss = quote(integration_order(x, test = "kpss"))))

fit_report <- function(s, o) {
  ns <- topenv(environment(fit_report))
  results <- lapply(report_calls, function(cl) {
    tryCatch({
      r <- eval(cl, list(x = s$x), ns)
      r["series"] <- list(s$series)
      r["tsp"] <- list(s$tsp)
      r["call"] <- list(cl)
      r
    }, error = function(e) new_failure(s$series, conditionMessage(e)))
  })
  structure(list(results = results), class = "order_report")
}

is_failure <- function(r) inherits(r, "quindle_failure")

report_entry <- function(label, r, value) {
  if (is_failure(r)) sprintf("%s failed: %s", label, r$message) else sprintf("%s %s", label, value(r))
}

pq_text <- function(r) if (is.na(r$p)) "none found" else sprintf("(%d, %d)", r$p, r$q)

report_lines <- function(x) {
  res <- x$results
  ar <- res[paste0("ar_", report_criteria)]
  ar_fail <- vapply(ar, is_failure, logical(1))
  ar_text <- if (all(ar_fail) && length(unique(vapply(ar, `[[`, "", "message"))) == 1L) {
    sprintf("failed: %s", ar[[1L]]$message)
  } else {
    ok <- if (any(!ar_fail)) ar[!ar_fail][[1L]]
    paste0(paste(mapply(function(ic, r) report_entry(ic, r, function(r) r$order), report_criteria, ar),
                 collapse = ", "),
           if (!is.null(ok)) sprintf(" (Yule-Walker, orders 0 to %d)", ok$order.max))
  }
  ur_alpha <- Filter(Negate(is_failure), res[c("adf", "kpss")])
  line <- function(label, text) paste0(formatC(label, width = -22), text)
  c(line("AR order", ar_text),
    line("AR order, thresholds",
         paste(report_entry("Fine-Hwang", res$fh, function(r) {
           sprintf("%d (%s, %s rule)", r$order, r$statistic, r$threshold)
         }), report_entry("Jirak", res$jirak, function(r) sprintf("%d (alpha = %s)", r$order, fmt(r$alpha))),
         sep = ", ")),
    line("ARMA (p, q)", paste(report_entry("EACF", res$eacf, pq_text),
                              report_entry("Hannan-Rissanen", res$hr, pq_text), sep = ", ")),
    line("McMillan degree", paste(report_entry("Hankel SVT", res$svt, function(r) r$order),
                                  report_entry("rank test", res$rank, function(r) r$order),
                                  report_entry("SVC", res$svc, function(r) r$order), sep = ", ")),
    line("Integration order d",
         paste0(paste(report_entry("ADF", res$adf, function(r) r$d),
                      report_entry("KPSS", res$kpss, function(r) r$d), sep = ", "),
                if (length(ur_alpha)) sprintf(" (alpha = %s)", fmt(ur_alpha[[1L]]$alpha)))))
}

#' Methods for the report of identify_orders()
#'
#' `print()` shows one line per family of methods, `format()` gives these
#' lines, and `as.data.frame()` one row with every estimate (`NA` where a
#' method failed or, for the EACF, found no pair) and a column `failures`
#' with the messages of the methods that failed.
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
  c(sprintf("Orders identified for %s", sub("^Series: ", "", series_line(x))), "",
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
  get <- function(name, field) if (is_failure(res[[name]])) NA_integer_ else res[[name]][[field]]
  row <- c(list(series = x$series, n.used = x$n.used),
           stats::setNames(lapply(paste0("ar_", report_criteria), get, "order"),
                           paste0("ar_", report_criteria)),
           list(fh = get("fh", "order"), jirak = get("jirak", "order"), eacf_p = get("eacf", "p"),
                eacf_q = get("eacf", "q"), hr_p = get("hr", "p"), hr_q = get("hr", "q"),
                svt = get("svt", "order"), rank = get("rank", "order"), svc = get("svc", "order"),
                d_adf = get("adf", "d"), d_kpss = get("kpss", "d")))
  failed <- names(res)[vapply(res, is_failure, logical(1))]
  row$failures <- if (length(failed)) {
    paste(sprintf("%s: %s", failed, vapply(res[failed], `[[`, "", "message")), collapse = "; ")
  } else NA_character_
  as.data.frame(row, stringsAsFactors = FALSE)
}

#' @export
order_title.order_report <- function(x) "Orders identified"
