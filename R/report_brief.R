# The compact form of a report. A many-series result of identify_orders()
# keeps, per series, its analysed series and the estimates that the
# many-series print, as.data.frame(), glance(), tidy() and plots read, in
# unnamed atomic vectors (their names are the constants below, held once).
# Everything else is recomputed on demand by full_report(): the routines
# are deterministic, so the recomputed report is identical to the one the
# run made. A 200-value series costs a few kilobytes here, where its full
# report (every method's result with its tables and call) costs about 60.

# The estimates of a report, in the order of the columns of as.data.frame().
# `d_on` is the d of the series the families used (the answer's d may be
# one less); it is not a column.
brief_int_names <- c("period", "D", "d", paste0("ar_", report_criteria), "fh", "jirak", "eacf_p",
                     "eacf_q", "hr_p", "hr_q", "svt", "rank", "svc", "d_adf", "d_kpss", "p", "q", "P",
                     "Q", "support", "votes", "d_on")

# Every label a report's results can have.
brief_labels <- c(paste0("ar_", report_criteria), "fh", "jirak", "eacf", "hr", "svt", "rank", "svc",
                  "adf", "kpss")

# The estimate of each label: its p and q (an AR order is (p, 0)), or its
# order (a McMillan degree, or d for a unit-root test).
brief_estimate_of <- c(stats::setNames(paste0("ar_", report_criteria), paste0("ar_", report_criteria)),
                       fh = "fh", jirak = "jirak", eacf = "eacf_p", hr = "hr_p", svt = "svt",
                       rank = "rank", svc = "svc", adf = "d_adf", kpss = "d_kpss")

# The analysed series of a prepared series, with its time attributes.
series_value <- function(s) {
  v <- s$x
  if (!is.null(s$tsp)) {
    attr(v, "tsp") <- s$tsp
    class(v) <- "ts"
  }
  v
}

# The prepared series of a stored one: the inverse of series_value().
series_prepared <- function(x, series) {
  values <- as.double(x)
  attributes(values) <- NULL
  list(x = values, n_used = length(values), series = series, tsp = stats::tsp(x))
}

brief_of <- function(r) {
  res <- r$results
  get <- function(name, field) {
    v <- res[[name]]
    if (is.null(v) || is_failure(v)) NA_integer_ else as.integer(v[[field]])
  }
  a <- r$answer
  est <- c(a$period, a$D, a$d, vapply(paste0("ar_", report_criteria), get, 1L, "order"),
           get("fh", "order"), get("jirak", "order"), get("eacf", "p"), get("eacf", "q"),
           get("hr", "p"), get("hr", "q"), get("svt", "order"), get("rank", "order"),
           get("svc", "order"), get("adf", "d"), get("kpss", "d"), a$p, a$q, a$P, a$Q, a$support,
           a$votes, r$d)
  failed <- vapply(res, is_failure, logical(1))
  structure(list(x = r$x, series = r$series, est = as.integer(unname(est)),
                 weight = a$weight, drift = a$include.drift, confidence = a$confidence,
                 ran = match(names(res), brief_labels),
                 failed = if (any(failed)) vapply(res[failed], `[[`, "", "message")),
            class = "order_brief")
}

brief_ints <- function(b) stats::setNames(as.list(b$est), brief_int_names)

#' @export
as.data.frame.order_brief <- function(x, row.names = NULL, optional = FALSE, ...) {
  e <- brief_ints(x)
  row <- c(list(series = x$series, n_used = length(x$x)), e[seq_len(length(e) - 3L)],
           list(drift = x$drift, support = e$support, votes = e$votes, weight = x$weight,
                confidence = x$confidence))
  row$error <- if (length(x$failed)) {
    paste(sprintf("%s: %s", names(x$failed), x$failed), collapse = "; ")
  } else NA_character_
  as.data.frame(row, stringsAsFactors = FALSE)
}

#' @method glance order_brief
#' @export
glance.order_brief <- function(x, ...) as.data.frame(x)

#' @method tidy order_brief
#' @export
tidy.order_brief <- function(x, ...) {
  e <- brief_ints(x)
  labels <- brief_labels[x$ran]
  on <- series_label_of(e$period, e$D, e$d_on)
  on_d <- series_label_of(e$period, e$D, 0L)
  est <- function(label) {
    if (label %in% names(x$failed)) return(list(p = NA_integer_, q = NA_integer_, order = NA_integer_))
    v <- e[[brief_estimate_of[[label]]]]
    if (label %in% c("eacf", "hr")) list(p = v, q = e[[paste0(label, "_q")]], order = NA_integer_)
    else if (label %in% c("svt", "rank", "svc", "adf", "kpss")) list(p = NA_integer_, q = NA_integer_, order = v)
    else list(p = v, q = 0L, order = NA_integer_)
  }
  rows <- lapply(labels, function(label) {
    v <- est(label)
    data.frame(method = label, input = if (label %in% c("adf", "kpss")) on_d else on,
               p = v$p, q = v$q, order = v$order,
               error = if (label %in% names(x$failed)) x$failed[[label]] else NA_character_,
               stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows)
  out$agrees <- !is.na(out$p) & !is.na(out$q) & out$p %in% e$p & out$q %in% e$q
  out
}

#' @export
order_title.order_brief <- function(x) "Orders identified"

#' @export
format.order_brief <- function(x, ...) {
  e <- brief_ints(x)
  a <- list(p = e$p, d = e$d, q = e$q, P = e$P, D = e$D, Q = e$Q, period = e$period,
            include.drift = x$drift, include.mean = e$d + e$D == 0L)
  c(sprintf("Orders identified for %s (n = %d): answer %s%s", x$series, length(x$x), answer_text(a),
            if (!is.na(x$weight)) sprintf(", weight %s, confidence %s", fmt(x$weight, 3L), x$confidence)
            else ""),
    if (length(x$failed)) sprintf("  %d of %d methods failed", length(x$failed), length(x$ran)),
    "  the full report: full_report(result, i) or full_report(result[[i]])")
}

#' @export
print.order_brief <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @export
plot.order_brief <- function(x, ...) plot(full_report(x), ...)

#' @exportS3Method ggplot2::autoplot
autoplot.order_brief <- function(object, ...) ggplot2::autoplot(full_report(object), ...)

#' @export
summary.order_brief <- function(object, ...) summary(full_report(object), ...)

#' The full report of one series of a many-series result
#'
#' A result of [identify_orders()] on many series keeps, per series, the
#' analysed series and the estimates that its print, `as.data.frame()`,
#' `tidy()`, `glance()` and plots show (an object of class `"order_brief"`),
#' so that it stays small: a few times the size of the series itself.
#' `full_report()` recomputes the full report of one series, with every
#' method's result, the candidates of the likelihood step and the answer's
#' coefficients, from that series and the options of the call. The methods
#' are deterministic: the report is identical to the one the run computed.
#' `plot()`, `autoplot()` and `summary()` of an element, and [arima_order()],
#' [fit_orders()] and [fable_model()], call it themselves.
#'
#' @param x A result of [identify_orders()] on many series, or one element
#'   of it (`result[[i]]`).
#' @param i The series: a position or a name (needed when `x` is the whole
#'   result).
#' @return An object of class `"order_report"`, as [identify_orders()] gives
#'   for one series.
#' @examples
#' res <- identify_orders(list(a = lh, b = LakeHuron))
#' res
#' full_report(res, "b")
#' @export
full_report <- function(x, i = NULL) {
  if (inherits(x, "quindle_order_list")) {
    if (is.null(i)) stop_arg("'i' must give the series: a position or a name")
    if (!(is.numeric(i) || is.character(i)) || length(i) != 1L || is.na(i) ||
        (is.character(i) && !(i %in% names(x))) || (is.numeric(i) && (i < 1 || i > length(x)))) {
      stop_arg("'i' must be one position (1 to ", length(x), ") or one name of the series")
    }
    x <- unclass(x)[[i]]
  }
  if (inherits(x, "order_report")) return(x)
  if (is_failure(x)) stop_arg("series ", x$series, " failed: ", x$message)
  if (!inherits(x, "order_brief")) stop_arg("'x' must be a result of identify_orders()")
  s <- series_prepared(x$x, x$series)
  finish_result(fit_report(s, x$origin$options), s, x$origin$call)
}
