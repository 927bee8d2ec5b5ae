# The text of a report of identify_orders(): its lines (the seasonal period
# and D, the differences, one line per family of methods, the candidates of
# the likelihood step and the answer) and its format, summary, print and
# as.data.frame methods. The report itself is built in identify_orders.R.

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
  on <- sprintf("[on %s]", x$on)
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
    line("Integration order d", list(ur("ADF", res$adf), ur("KPSS", res$kpss)), sprintf("[on %s]", x$on_d)),
    "", choice_lines(x))
}

model_text <- function(p, d, q, P, D, Q, s) {
  if (s > 1L) sprintf("(%d, %d, %d)(%d, %d, %d)[%d]", p, d, q, P, D, Q, s)
  else sprintf("(%d, %d, %d)", p, d, q)
}

answer_text <- function(a) {
  if (is.na(a$p)) return("none")
  paste0("ARIMA", model_text(a$p, a$d, a$q, a$P, a$D, a$Q, a$period),
         if (a$include.drift) " with drift" else if (a$include.mean) " with mean" else "")
}

# The candidates of the likelihood step (those fitted first, by criterion,
# then those screened out, by their value at the initial estimates) and the
# answer.
choice_lines <- function(x, max_rows = 8L) {
  ch <- x$choice
  a <- x$answer
  crit <- toupper(a$criterion)
  tab <- ch$table
  out <- character(0)
  if (!is.null(tab) && nrow(tab)) {
    ord <- order(!tab$fitted, ifelse(tab$fitted, tab$value, tab$screen), na.last = TRUE)
    shown <- utils::head(ord, max_rows)
    val <- ifelse(!is.na(tab$value), sprintf("%.2f", tab$value),
                  ifelse(is.na(tab$screen), "NA", sprintf("(%.2f)", tab$screen)))
    by <- ifelse(is.na(tab$note), tab$proposed_by, paste0(tab$proposed_by, "; ", tab$note))
    cols <- list(c("", ifelse(seq_len(nrow(tab)) == ch$best, "*", " ")[shown]),
                 c("model", model_text(tab$p, tab$d, tab$q, tab$P, a$D, tab$Q, a$period)[shown]),
                 c(crit, val[shown]),
                 c("weight", ifelse(is.na(tab$weight), "", sprintf("%.3f", tab$weight))[shown]),
                 c("support", tab$support[shown]), c("proposed by", by[shown]))
    width <- vapply(cols, function(v) max(nchar(v)), 1L)
    k <- length(cols)
    rows <- do.call(paste, c(Map(function(v, w) formatC(v, width = -w), cols[-k], width[-k]),
                             list(cols[[k]]), sep = "  "))
    out <- c(sprintf("Candidates: exact Gaussian likelihood, %s on %d values (in parentheses: at the initial estimates, not fitted)",
                     crit, ch$n),
             trimws(rows, "right"),
             if (nrow(tab) > max_rows) sprintf("... and %d more candidates (x$choice$table)", nrow(tab) - max_rows),
             "")
  }
  c(out,
    sprintf("Answer: %s%s", answer_text(a),
            if (!is.na(a$weight)) sprintf("; %s weight %s, confidence %s", crit, fmt(a$weight, 3L), a$confidence)
            else if (!is.na(a$p)) sprintf("; confidence %s", a$confidence) else ""),
    if (length(a$note)) paste0("  (", a$note, ")"))
}

d_line <- function(x) {
  src <- switch(x$d_source,
    given = "given",
    constant = sprintf("as %s", x$d_note),
    fallback = sprintf("by fallback: %s", x$d_note),
    {
      r <- x$d_result
      paste0(sprintf("by %s", toupper(x$d_source)),
             if (!is.null(r)) sprintf(" (alpha = %s)", fmt(r$alpha)),
             if (!is.null(x$d_note)) sprintf(", as %s", x$d_note))
    })
  sprintf("Differences: d = %d, %s; the estimates below use %s", x$d, src, x$on)
}

seasonal_line <- function(x) {
  se <- x$seasonal
  if (se$period <= 1L) return(sprintf("Seasonal: none (%s)", se$period_source))
  paste0(sprintf("Seasonal: period %d (%s); D = %d, %s", se$period, se$period_source, se$D,
                 if (identical(se$D_source, "given")) "given" else sub("^D = [01]: ", "", se$D_source)),
         if (se$period > max_seasonal_period) {
           sprintf("; no seasonal (P, Q) above period %d", max_seasonal_period)
         })
}


#' Methods for the report of identify_orders()
#'
#' `print()` shows the seasonal period and D, the differences d, one line
#' per family of methods (with the series it used), the candidates of the
#' likelihood step and the answer; `format()` gives these lines. The
#' candidates show their model, criterion (after the maximum-likelihood fit,
#' or in parentheses at the initial estimates for those not fitted), BIC
#' weight, support and the methods that proposed them, the answer marked
#' `*`; at most eight are printed, `x$choice$table` has them all.
#' `as.data.frame()` gives one row with `period`, `D`, `d`, every estimate
#' (`NA` where a method failed, was not run or, for the EACF, found no pair),
#' the answer's `p`, `q`, `P`, `Q`, `drift`, `support` (out of `votes`),
#' `weight` and `confidence`, and a column `error` with the messages of the
#' methods that failed.
#'
#' `summary()` gives the report's lines and every candidate in a table.
#' `plot()` (and `ggplot2::autoplot()`) draws the series, the ACF and PACF
#' of the series the estimates use (to two seasonal periods at least, the
#' seasonal lags in red, with the band +/- 1.96 / sqrt(n)), then one panel
#' per family (the first criterion that ran, the threshold rule, the EACF,
#' the Hankel singular values, the test that chose d) and the candidates by
#' their criterion weight, three panels to a row. `tidy()` gives one row per
#' method and `glance()` the row of `as.data.frame()` ([tidy.quindle_order]).
#'
#' @param x A result of [identify_orders()].
#' @param row.names,optional Ignored; present for consistency with the
#'   generic.
#' @param ... Ignored.
#'
#' @return `format()` a character vector; `print()` its argument, invisibly;
#'   `summary()` an object of class `"summary.quindle_order"` whose `table`
#'   is the data frame of all candidates;
#'   `as.data.frame()` a data frame with one row.
#' @examples
#' r <- identify_orders(LakeHuron)
#' r
#' summary(r)
#' as.data.frame(r)
#' @order 1
#' @name order_report
NULL

#' @rdname order_report
#' @order 2
#' @export
format.order_report <- function(x, ...) {
  c(sprintf("Orders identified for %s", sub("^Series: ", "", series_line(x))), seasonal_line(x),
    d_line(x), "", report_lines(x))
}

#' @rdname order_report
#' @param object A result of [identify_orders()].
#' @order 3
#' @export
summary.order_report <- function(object, ...) {
  tab <- object$choice$table
  if (!is.null(tab)) {
    tab <- tab[order(!tab$fitted, ifelse(tab$fitted, tab$value, tab$screen)), , drop = FALSE]
    tab <- tab[c("p", "d", "q", "P", "Q", "value", "screen", "weight", "support", "proposed_by",
                 "fitted", "note")]
    names(tab)[names(tab) == "value"] <- object$answer$criterion
    rownames(tab) <- NULL
  }
  structure(list(head = format(object), table = tab %||% data.frame()), class = "summary.quindle_order")
}

#' @rdname order_report
#' @order 4
#' @export
print.order_report <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname order_report
#' @order 5
#' @export
as.data.frame.order_report <- function(x, row.names = NULL, optional = FALSE, ...) {
  as.data.frame(brief_of(x))
}

#' @export
order_title.order_report <- function(x) "Orders identified"
