# print, format, summary and as.data.frame for the result objects. Every class
# supplies order_lines() (what was selected and by which rule), order_row()
# (one row of as.data.frame(), and so of glance()) and order_table() (the
# table the choice was made from: one row per candidate order, lag, rank or
# cell). order_table() is the one place where a class's rows are built:
# tidy() returns it as it is, and summary() shows it through the class's
# summary_table(), which only renames, selects and reshapes its columns (and
# adds those that summary() alone shows) for reading.

fmt <- function(v, digits = 4L) {
  out <- formatC(v, digits = digits, format = "g")
  out[is.na(v)] <- "NA"
  trimws(out)
}

fmt_time <- function(t, freq) {
  if (freq == 1) return(format(round(t)))
  year <- floor(t + 1e-8)
  sprintf("%d(%d)", as.integer(year), as.integer(round((t - year) * freq)) + 1L)
}

series_line <- function(x) {
  span <- if (is.null(x$tsp)) "" else {
    sprintf(", %s to %s", fmt_time(x$tsp[1L], x$tsp[3L]), fmt_time(x$tsp[2L], x$tsp[3L]))
  }
  sprintf("Series: %s (n = %d%s)", x$series, x$n_used, span)
}

order_title <- function(x) UseMethod("order_title")
order_lines <- function(x) UseMethod("order_lines")
order_row <- function(x) UseMethod("order_row")
order_table <- function(x) UseMethod("order_table")
summary_table <- function(x, tab) UseMethod("summary_table")

#' Methods for the results of the order estimators
#'
#' Every estimator returns a list of class `c("<kind>_order",
#' "quindle_order")` of fixed shape: its elements are always present whatever
#' the options. `print()` shows what was selected and by which rule (like
#' `print.ar`), `summary()` the table the choice was made from, `format()` the
#' printed lines, `as.data.frame()` one row holding the series, the selected
#' order(s) and the options, and `plot()` the table as a graph with the choice
#' marked and the lines the decision rests on (+/- tau, xi, alpha, the
#' critical values). With \pkg{ggplot2} installed, `ggplot2::autoplot()` draws
#' the same graphs.
#'
#' In the EACF picture (of `plot()` and of `summary()`), "X" marks a
#' strongly significant cell (beyond
#' \eqn{\min(3 \cdot band \cdot se, 0.2)}{min(3 * band * se, 0.2)}: a
#' triangle must be free of these), "x" a cell beyond `band` standard errors only, "*" a cell beyond
#' 0.2 but within `band` standard errors (strong for the triangle rule, on
#' short series) and "o" the rest. The Hannan-Rissanen heat map prints each
#' pair's criterion with as many decimals as tell the pairs apart, and colours
#' its excess over the minimum, capped at the median excess. The rank test is
#' drawn as its p-values on a log scale against alpha, for every rank tested.
#'
#' The results for many series (class `"quindle_order_list"`) print as a
#' table and give one row per series with `as.data.frame()`; the `error`
#' column holds the message of a series on which the method failed. Their
#' `plot()` shows the percentage of the series at each selected order: bars
#' for one estimate per series, and for several (such as the reports of
#' [identify_orders()]) a grid with the estimates grouped by what they
#' estimate (d, AR order, MA order, McMillan degree, the answer).
#'
#' @param x,object A result of [ar_order()], [threshold_order()],
#'   [jirak_order()], [eacf_order()], [hr_order()], [svt_order()],
#'   [rank_order()], [svc_order()] or [integration_order()], or of
#'   [identify_orders()] on many series.
#' @param row.names,optional Ignored; present for consistency with the
#'   generic.
#' @param ... Passed on to [graphics::plot()] by `plot()`; ignored otherwise.
#'
#' @return `format()` a character vector of lines; `print()` its argument,
#'   invisibly; `summary()` an object of class `"summary.quindle_order"`
#'   whose element `table` is a data frame (for many series, class
#'   `"summary.quindle_order_list"`: how many series reached each estimate,
#'   or each answer of [identify_orders()], with their share, and how many
#'   failed); `as.data.frame()` a data frame;
#'   `plot()`, invisibly, what it drew: the graph's description (points,
#'   reference lines, labels), or the cells of the EACF and Hannan-Rissanen
#'   pictures with their marks, or for many series the matrix of percentages
#'   (orders by estimates).
#'
#' @examples
#' fit <- ar_order(LakeHuron, ic = "bic")
#' fit
#' format(fit)
#' summary(fit)
#' as.data.frame(fit)
#' plot(fit)
#' @name quindle_order
NULL

#' @rdname quindle_order
#' @export
format.quindle_order <- function(x, ...) {
  c(order_title(x), "", paste("Call:", deparse1(x$call)), series_line(x), order_lines(x))
}

#' @rdname quindle_order
#' @export
print.quindle_order <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname quindle_order
#' @export
summary.quindle_order <- function(object, ...) {
  structure(list(head = format(object), table = summary_table(object, order_table(object))),
            class = "summary.quindle_order")
}

#' @export
print.summary.quindle_order <- function(x, ...) {
  cat(x$head, "", sep = "\n")
  print(x$table, row.names = FALSE, digits = 4L)
  invisible(x)
}

#' @rdname quindle_order
#' @export
as.data.frame.quindle_order <- function(x, row.names = NULL, optional = FALSE, ...) {
  as.data.frame(c(list(series = x$series, n_used = x$n_used), order_row(x)),
                stringsAsFactors = FALSE)
}

# The choice as summary() shows it: "*" on the chosen row.
selected_mark <- function(selected) ifelse(selected, "*", "")

ar_method_labels <- c(yule_walker = "Yule-Walker", burg = "Burg", ols = "least-squares")

## ar_order ------------------------------------------------------------------

#' @export
order_title.ar_order <- function(x) "AR order by information criterion"

#' @export
order_lines.ar_order <- function(x) {
  c(sprintf("Criterion %s on %s fits of orders 0 to %d", x$ic, ar_method_labels[[x$method]],
            x$order_max),
    sprintf("Order selected: %d", x$order))
}

#' @export
order_row.ar_order <- function(x) {
  list(order = x$order, ic = x$ic, method = x$method, order_max = x$order_max)
}

#' @export
order_table.ar_order <- function(x) {
  k <- seq_along(x$values) - 1L
  data.frame(order = k, statistic = x$values, sigma2 = x$sigma2, selected = k == x$order)
}

#' @export
summary_table.ar_order <- function(x, tab) {
  out <- data.frame(order = tab$order, value = tab$statistic, sigma2 = tab$sigma2,
                    selected = selected_mark(tab$selected))
  names(out)[2L] <- x$ic
  out
}

## threshold_order -----------------------------------------------------------

#' @export
order_title.threshold_order <- function(x) "AR order by a threshold rule (Fine-Hwang)"

threshold_rule_text <- function(x) {
  if (x$threshold == "gumbel") sprintf("gumbel rule, alpha = %s", fmt(x$alpha))
  else sprintf("%s rule, c = %s", x$threshold, fmt(x$threshold_constant))
}

#' @export
order_lines.threshold_order <- function(x) {
  c(sprintf("Statistic %s at lags 1 to %d; %s, tau = %s", x$statistic, x$memory,
            threshold_rule_text(x), fmt(x$tau)),
    sprintf("Order selected: %d (the largest lag with |studentized| > tau)", x$order))
}

#' @export
order_row.threshold_order <- function(x) {
  list(order = x$order, statistic = x$statistic, threshold = x$threshold,
       threshold_constant = x$threshold_constant,
       alpha = x$alpha, memory = x$memory, tau = x$tau)
}

#' @export
order_table.threshold_order <- function(x) {
  lag <- seq_along(x$values)
  data.frame(lag = lag, estimate = x$values, statistic = x$studentized,
             significant = !is.na(x$studentized) & abs(x$studentized) > x$tau,
             selected = lag == x$order)
}

#' @export
summary_table.threshold_order <- function(x, tab) {
  data.frame(lag = tab$lag, value = tab$estimate, studentized = tab$statistic,
             significant = tab$significant)
}

## jirak_order ---------------------------------------------------------------

#' @export
order_title.jirak_order <- function(x) "AR order by Jirak's refitted estimator"

#' @export
order_lines.jirak_order <- function(x) {
  c(sprintf("Yule-Walker refits of dimensions 1 to %d; Gumbel threshold, alpha = %s, tau = %s",
            x$memory, fmt(x$alpha), fmt(x$tau)),
    sprintf("Order selected: %d (the largest last significant coefficient of any refit)",
            x$order))
}

#' @export
order_row.jirak_order <- function(x) {
  list(order = x$order, alpha = x$alpha, memory = x$memory, tau = x$tau)
}

#' @export
order_table.jirak_order <- function(x) {
  data.frame(dimension = seq_along(x$per_dimension), statistic = x$per_dimension,
             selected = x$order > 0L & x$per_dimension == x$order)
}

#' @export
summary_table.jirak_order <- function(x, tab) {
  data.frame(dimension = tab$dimension, last_significant = tab$statistic)
}

## eacf_order ----------------------------------------------------------------

#' @export
order_title.eacf_order <- function(x) "ARMA orders by the extended sample ACF"

#' @export
order_lines.eacf_order <- function(x) {
  c(sprintf("Table of AR orders 0 to %d and MA orders 0 to %d, marked", x$ar_max, x$ma_max),
    paste0("  ", eacf_key(x)),
    if (x$found) {
      sprintf("Orders selected: p = %d, q = %d (the vertex of a triangle free of strong cells)",
              x$p, x$q)
    } else sprintf("No orders selected: %s (?eacf_order)", eacf_none_text))
}

# Why no (p, q) was selected: no vertex meets all conditions of the rule
# (a triangle free of strong cells is not enough; see ?eacf_order).
eacf_none_text <- "no (p, q) meets the triangle rule"

#' @export
order_row.eacf_order <- function(x) {
  list(p = x$p, q = x$q, found = x$found, ar_max = x$ar_max, ma_max = x$ma_max, band = x$band)
}

# The cells by AR order, then MA order.
#' @export
order_table.eacf_order <- function(x) {
  g <- expand.grid(p = 0:x$ar_max, q = 0:x$ma_max)
  g <- g[order(g$p, g$q), , drop = FALSE]
  idx <- cbind(g$p + 1L, g$q + 1L)
  out <- data.frame(p = g$p, q = g$q, statistic = x$table[idx], significant = x$significant[idx],
                    strong = eacf_strong(x)[idx], selected = !is.na(x$p) & g$p == x$p & g$q == x$q)
  rownames(out) <- NULL
  out
}

# The marks of the EACF picture: "X" strongly significant and significant,
# "x" significant only, "*" strong only (beyond 0.2 but within band standard
# errors, on short series), "o" neither. The selection needs a triangle free
# of strong cells, so the strong marks are what the eye must find.
eacf_mark <- function(significant, strong) {
  ifelse(strong & significant, "X", ifelse(significant, "x", ifelse(strong, "*", "o")))
}

# The table as a picture: a row per AR order, a column per MA order.
#' @export
summary_table.eacf_order <- function(x, tab) {
  marks <- matrix(eacf_mark(tab$significant, tab$strong), nrow = x$ar_max + 1L, byrow = TRUE,
                  dimnames = dimnames(x$significant))
  out <- data.frame(AR = 0:x$ar_max, marks, check.names = FALSE)
  names(out)[-1L] <- colnames(x$table)
  out
}

## hr_order ------------------------------------------------------------------

#' @export
order_title.hr_order <- function(x) "ARMA orders by Hannan-Rissanen regressions"

#' @export
order_lines.hr_order <- function(x) {
  coefs <- c(x$phi, x$theta)
  c(sprintf("Long autoregression of order %d; pairs p = 0 to %d, q = 0 to %d by BIC%s",
            x$long_ar, x$ar_max, x$ma_max, if (x$rebuild_innovations) ", second pass" else ""),
    sprintf("Orders selected: p = %d, q = %d; sigma^2 estimated as %s", x$p, x$q, fmt(x$sigma2)),
    if (length(coefs)) paste("Initial estimates:", paste(names(coefs), fmt(coefs), collapse = ", ")))
}

#' @export
order_row.hr_order <- function(x) {
  list(p = x$p, q = x$q, sigma2 = x$sigma2, long_ar = x$long_ar, ar_max = x$ar_max,
       ma_max = x$ma_max, rebuild_innovations = x$rebuild_innovations)
}

# The pairs by AR order, then MA order.
#' @export
order_table.hr_order <- function(x) {
  g <- expand.grid(q = seq_len(ncol(x$criterion)) - 1L, p = seq_len(nrow(x$criterion)) - 1L)
  data.frame(p = g$p, q = g$q, statistic = x$criterion[cbind(g$p + 1L, g$q + 1L)],
             selected = g$p == x$p & g$q == x$q)
}

#' @export
summary_table.hr_order <- function(x, tab) {
  data.frame(p = tab$p, q = tab$q, bic = tab$statistic, selected = selected_mark(tab$selected))
}

`%||%` <- function(a, b) if (is.null(a)) b else a

## svt_order -----------------------------------------------------------------

#' @export
order_title.svt_order <- function(x) "McMillan degree by Hankel singular-value thresholding"

#' @export
order_lines.svt_order <- function(x) {
  c(sprintf("Hankel matrix of size %d; threshold xi = %s (c = %s)", x$k, fmt(x$xi), fmt(x$threshold_constant)),
    sprintf("Degree selected: %d (the leading singular values above xi)", x$order))
}

#' @export
order_row.svt_order <- function(x) {
  list(order = x$order, threshold_constant = x$threshold_constant, k = x$k, xi = x$xi)
}

#' @export
order_table.svt_order <- function(x) {
  i <- seq_along(x$singular_values)
  data.frame(index = i, statistic = x$singular_values, selected = i <= x$order)
}

#' @export
summary_table.svt_order <- function(x, tab) {
  data.frame(index = tab$index, singular_value = tab$statistic, counted = tab$selected)
}

## rank_order ----------------------------------------------------------------

#' @export
order_title.rank_order <- function(x) "McMillan degree by a sequential rank test"

#' @export
order_lines.rank_order <- function(x) {
  c(sprintf("Hankel matrix of size %d; tests of rank 0, 1, ... at level alpha = %s", x$k,
            fmt(x$alpha)),
    sprintf("Degree selected: %d (%s)", x$order,
            if (x$order < x$k) "the first rank not rejected" else "every rank below the size rejected"))
}

#' @export
order_row.rank_order <- function(x) list(order = x$order, alpha = x$alpha, k = x$k)

#' @export
order_table.rank_order <- function(x) {
  r <- seq_along(x$pvalues) - 1L
  data.frame(rank = r, statistic = x$pvalues, selected = r == x$order)
}

#' @export
summary_table.rank_order <- function(x, tab) {
  data.frame(rank = tab$rank, pvalue = tab$statistic,
             rejected = is.na(tab$statistic) | tab$statistic < x$alpha)
}

## svc_order -----------------------------------------------------------------

#' @export
order_title.svc_order <- function(x) "McMillan degree by Bauer's singular-value criterion"

#' @export
order_lines.svc_order <- function(x) {
  c(sprintf("Canonical correlations of windows of length %d; penalty %s", x$window,
            if (x$penalty == "log_t") "log T" else "f p log T"),
    sprintf("Degree selected: %d", x$order))
}

#' @export
order_row.svc_order <- function(x) {
  list(order = x$order, penalty = x$penalty, window_factor = x$window_factor, window = x$window)
}

#' @export
order_table.svc_order <- function(x) {
  k <- seq_along(x$values) - 1L
  data.frame(order = k, statistic = x$values, selected = k == x$order)
}

# Beside the criterion of order k, the first canonical correlation that it
# leaves out, rho_(k + 1) (0 at the largest order).
#' @export
summary_table.svc_order <- function(x, tab) {
  data.frame(order = tab$order, svc = tab$statistic, neglected_correlation = c(x$correlations, 0),
             selected = selected_mark(tab$selected))
}

## integration_order ---------------------------------------------------------

#' @export
order_title.integration_order <- function(x) "Order of integration by sequential unit-root tests"

#' @export
order_lines.integration_order <- function(x) {
  c(sprintf("%s test at level alpha = %s, at most %d differences", toupper(x$test), fmt(x$alpha),
            x$max_d),
    sprintf("Order of integration: %d", x$d))
}

#' @export
order_row.integration_order <- function(x) {
  list(d = x$d, test = x$test, alpha = x$alpha, max_d = x$max_d)
}

#' @export
order_table.integration_order <- function(x) {
  k <- seq_along(x$stats) - 1L
  data.frame(differences = k, statistic = x$stats, lag = x$lag, p.value = x$pvalues,
             critical = x$crits, selected = k == x$d)
}

# The unit root is kept at ADF statistics at or above the critical value
# (the test rejects in the left tail) and at KPSS statistics above it (its
# null is stationarity).
unit_root_kept <- function(test, statistic, critical) {
  if (test == "adf") !is.na(statistic) & statistic >= critical
  else !is.na(statistic) & statistic > critical
}

#' @export
summary_table.integration_order <- function(x, tab) {
  data.frame(differences = tab$differences, statistic = tab$statistic, lag = tab$lag,
             p.value = tab$p.value, critical = tab$critical,
             verdict = ifelse(unit_root_kept(x$test, tab$statistic, tab$critical),
                              "not stationary", "stationary"))
}

## many series ---------------------------------------------------------------

#' @rdname quindle_order
#' @export
as.data.frame.quindle_order_list <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- lapply(x, function(r) {
    if (inherits(r, "quindle_failure")) list(series = r$series, error = r$message)
    else {
      row <- as.list(as.data.frame(r))
      # A report's own row has an error column already (its failed methods).
      if (is.null(row$error)) row$error <- NA_character_
      row
    }
  })
  df <- bind_rows_fill(rows)
  keys <- attr(x, "keys")
  if (!is.null(keys) && nrow(keys) == nrow(df)) df <- with_keys(keys, df, seq_len(nrow(df)))
  df
}

# rbind of named lists whose names may differ (a failed series has only
# `series` and `error`): missing entries become NA.
bind_rows_fill <- function(rows) {
  cols <- unique(unlist(lapply(rows, names)))
  cols <- c(setdiff(cols, "error"), if ("error" %in% cols) "error")
  out <- lapply(cols, function(col) {
    vals <- lapply(rows, function(r) if (is.null(r[[col]])) NA else r[[col]])
    unlist(vals, use.names = FALSE)
  })
  names(out) <- cols
  as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
}

list_title <- function(x) {
  ok <- Filter(function(r) !inherits(r, "quindle_failure"), x)
  if (length(ok)) order_title(ok[[1L]]) else "Order estimates"
}

#' @rdname quindle_order
#' @export
format.quindle_order_list <- function(x, ...) {
  failed <- sum(vapply(x, inherits, logical(1), what = "quindle_failure"))
  df <- as.data.frame(x)
  if (!failed && all(is.na(df$error))) df$error <- NULL
  # Messages are shown in full by as.data.frame(); here they are cut short.
  for (col in intersect("error", names(df))) {
    long <- !is.na(df[[col]]) & nchar(df[[col]]) > 40L
    df[[col]][long] <- paste0(substr(df[[col]][long], 1L, 37L), "...")
  }
  shown <- min(nrow(df), 20L)
  c(sprintf("%s: %d series%s", list_title(x), length(x),
            if (failed) sprintf(", %d failed", failed) else ""),
    "", utils::capture.output(print(df[seq_len(shown), , drop = FALSE], row.names = FALSE, digits = 4L)),
    if (nrow(df) > shown) sprintf("... and %d more series; as.data.frame() gives them all", nrow(df) - shown))
}

#' @rdname quindle_order
#' @export
print.quindle_order_list <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

# The estimate columns that summary() counts, by the columns glance() gives:
# the answer's model for reports, else the orders each method reports.
list_estimate <- function(df) {
  if (all(c("p", "d", "q", "P", "Q") %in% names(df))) {
    ok <- !is.na(df$p)
    out <- rep(NA_character_, nrow(df))
    out[ok] <- vapply(which(ok), function(i) {
      r <- df[i, ]
      paste0("ARIMA", model_text(r$p, r$d, r$q, r$P, r$D, r$Q, r$period),
             if (isTRUE(r$drift)) " with drift" else "")
    }, character(1))
    return(list(label = "answer", value = out))
  }
  cols <- intersect(c("order", "p", "q", "d"), names(df))
  if (!length(cols)) return(list(label = "estimate", value = rep(NA_character_, nrow(df))))
  vals <- do.call(paste, c(lapply(df[cols], function(v) ifelse(is.na(v), "NA", v)), sep = ", "))
  none <- Reduce(`&`, lapply(df[cols], is.na))
  vals[none] <- NA_character_
  list(label = if (length(cols) > 1L) sprintf("(%s)", paste(cols, collapse = ", ")) else cols,
       value = if (length(cols) > 1L) ifelse(is.na(vals), NA, sprintf("(%s)", vals)) else vals)
}

#' @rdname quindle_order
#' @export
summary.quindle_order_list <- function(object, ...) {
  df <- as.data.frame(object)
  est <- list_estimate(df)
  failed <- if ("error" %in% names(df)) !is.na(df$error) else rep(FALSE, nrow(df))
  v <- est$value[!failed]
  v[is.na(v)] <- "none found"
  counts <- sort(table(v), decreasing = TRUE)
  tab <- data.frame(x = names(counts), series = as.integer(counts),
                    share = as.numeric(counts) / max(1L, sum(!failed)), stringsAsFactors = FALSE)
  names(tab)[1L] <- est$label
  structure(list(title = list_title(object), n = length(object), failed = sum(failed), table = tab,
                 confidence = if ("confidence" %in% names(df)) table(df$confidence[!failed])),
            class = "summary.quindle_order_list")
}

#' @rdname quindle_order
#' @export
print.summary.quindle_order_list <- function(x, ...) {
  cat(sprintf("%s: %d series%s\n\n", x$title, x$n,
              if (x$failed) sprintf(", %d failed", x$failed) else ""))
  tab <- x$table
  tab$share <- sprintf("%.1f%%", 100 * tab$share)
  print(tab, row.names = FALSE)
  if (!is.null(x$confidence) && length(x$confidence)) {
    cat("\nConfidence: ", paste(sprintf("%s %d", names(x$confidence), as.integer(x$confidence)),
                                collapse = ", "), "\n", sep = "")
  }
  invisible(x)
}
