# tidy() and glance() for every result class, through the generics package
# (whose generics broom re-exports): tidy() gives one row per candidate order
# or lag with its statistic and whether it was chosen (the class's
# order_table(), methods.R), glance() one row per result (its
# as.data.frame()).

#' @importFrom generics tidy glance
#' @export
generics::tidy

#' @export
generics::glance

#' Tidy data frames of the results
#'
#' `tidy()` turns a result into a data frame with one row per candidate
#' order, lag or cell: the candidate, its `statistic` (the criterion, the
#' studentized statistic, the EACF value, the singular value, the p-value or
#' the test statistic the choice was made from) and `selected`, whether it is
#' the choice. `glance()` gives one row per result: the series, the number of
#' observations used, the estimate and the options, as `as.data.frame()`.
#'
#' For many series, `tidy()` binds the rows of every series: the keys of a
#' tsibble first, then `series` (once), then the columns of the class, so the
#' table goes through dplyr and tibble as it is (a key whose name is one of
#' these columns becomes `key_<name>`). `glance()` gives one row per series,
#' with the column `error` holding the message of a series on which the method
#' failed. For the report of [identify_orders()], `tidy()` gives one row per
#' method: `method`, `input` (the series the method ran on, such as `"x"`
#' or `"diff(diff(x, lag = 12))"`), its estimate `p`, `q` or `order` (the
#' degree or d), `error` and `agrees` (its (p, q) is the answer's);
#' `glance()` gives the row of
#' `as.data.frame()`.
#'
#' The columns by class:
#' * `ar_order`: `order`, `statistic` (the criterion), `sigma2`, `selected`.
#' * `threshold_order`: `lag`, `estimate` (the lag statistic), `statistic`
#'   (studentized), `significant` (beyond tau), `selected` (the lag chosen).
#' * `jirak_order`: `dimension`, `statistic` (the last significant index of
#'   the refit), `selected` (the refits that attain the order).
#' * `eacf_order`: `p`, `q`, `statistic` (the EACF value), `significant`
#'   (beyond `band` standard errors), `strong` (beyond the bound of the
#'   triangle rule), `selected` (the vertex).
#' * `hr_order`: `p`, `q`, `statistic` (the criterion of the pair, `NA`
#'   where its regression was left out), `selected`.
#' * `svt_order`: `index`, `statistic` (singular value), `selected` (counted
#'   in the degree).
#' * `rank_order`: `rank`, `statistic` (the p-value of the test of that
#'   rank), `selected` (the degree).
#' * `svc_order`: `order`, `statistic` (the criterion), `selected`.
#' * `integration_order`: `differences`, `statistic`, `lag` (ADF lag or KPSS
#'   bandwidth), `p.value`, `critical`, `selected` (the order of
#'   integration).
#' * the `"acf"` objects of [pacf_levinson()] and [robust_acf()]: `lag`,
#'   `statistic` (the (partial) autocorrelation).
#'
#' @param x A result of one of the order estimators, of [identify_orders()],
#'   of [pacf_levinson()] or [robust_acf()], or their results for many series.
#' @param ... Ignored.
#' @return A data frame.
#' @examples
#' fit <- ar_order(LakeHuron, ic = "bic")
#' tidy(fit)
#' glance(fit)
#' glance(ar_order(EuStockMarkets))
#' tidy(identify_orders(LakeHuron))
#' @name tidy.quindle_order
NULL

#' @rdname tidy.quindle_order
#' @method tidy quindle_order
#' @export
tidy.quindle_order <- function(x, ...) order_table(x)

#' @rdname tidy.quindle_order
#' @method glance quindle_order
#' @export
glance.quindle_order <- function(x, ...) as.data.frame(x)

#' @rdname tidy.quindle_order
#' @method tidy acf
#' @export
tidy.acf <- function(x, ...) {
  if (!inherits(x, c("levinson_pacf", "robust_acf"))) {
    stop_arg("tidy() here handles the results of pacf_levinson() and robust_acf()")
  }
  data.frame(lag = drop(x$lag), statistic = drop(x$acf))
}

#' @rdname tidy.quindle_order
#' @method glance acf
#' @export
glance.acf <- function(x, ...) {
  if (!inherits(x, c("levinson_pacf", "robust_acf"))) {
    stop_arg("glance() here handles the results of pacf_levinson() and robust_acf()")
  }
  lags <- length(x$acf) - if (inherits(x, "robust_acf")) 1L else 0L
  data.frame(series = x$series, n_used = x$n.used, type = x$type, lag_max = lags)
}

#' @rdname tidy.quindle_order
#' @method tidy order_report
#' @export
tidy.order_report <- function(x, ...) tidy(brief_of(x))

#' @rdname tidy.quindle_order
#' @method glance order_report
#' @export
glance.order_report <- function(x, ...) as.data.frame(x)

#' @rdname tidy.quindle_order
#' @method tidy quindle_order_list
#' @export
tidy.quindle_order_list <- function(x, ...) {
  ok <- Filter(Negate(is_failure), x)
  rows <- lapply(names(ok), function(nm) {
    t <- tidy(ok[[nm]])
    if (!nrow(t)) return(NULL)
    cbind(data.frame(series = nm, stringsAsFactors = FALSE), t)
  })
  rows <- Filter(Negate(is.null), rows)
  if (!length(rows)) return(data.frame(series = character(0)))
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  with_keys(attr(x, "keys"), out, match(out$series, names(x)))
}

# The keys of a tsibble (one row per series) put in front of a table whose
# rows belong to the series `rows`. dplyr and tibble refuse duplicated column
# names, so a key whose name a column of the table already has (`series`,
# `order`, ...) is renamed key_<name>.
with_keys <- function(keys, df, rows) {
  if (is.null(keys)) return(df)
  k <- keys[rows, , drop = FALSE]
  rownames(k) <- NULL
  nm <- names(k)
  while (any(clash <- nm %in% names(df) | duplicated(nm))) nm[clash] <- paste0("key_", nm[clash])
  names(k) <- nm
  cbind(k, df)
}

#' @rdname tidy.quindle_order
#' @method glance quindle_order_list
#' @export
glance.quindle_order_list <- function(x, ...) as.data.frame(x)
