# Plots. Each class describes its graph once, in plot_spec(): the points
# (x, y), how to join them ("b" points and lines, "h" bars from zero), the
# reference lines (thresholds, levels, critical values), the points to mark
# (the choice) and an optional second series. plot() draws the description
# with base graphics and autoplot() with ggplot2. The EACF table is drawn as
# an x/o picture by its own methods.

plot_spec <- function(x) UseMethod("plot_spec")

# The name of a series for titles: the last name of an expression such as
# S$LakeHuron, S[["LakeHuron"]] or datasets::LakeHuron.
series_label <- function(series) {
  if (is.null(series) || !length(series)) return("")
  out <- sub('^.*(\\$|::)`?([^`$]+)`?$', "\\2", series)
  sub('^.*\\[\\[\"([^"]+)\"\\]\\]$', "\\1", out)
}

new_spec <- function(main, xlab, ylab, x, y, type = "b", ref = NULL, ref_label = NULL, mark = NULL,
                     y2 = NULL, y2_label = NULL, labels = NULL, ylim = NULL, note = NULL,
                     integer_y = FALSE) {
  list(main = main, xlab = xlab, ylab = ylab, x = x, y = y, type = type, ref = ref,
       ref_label = ref_label, mark = mark, y2 = y2, y2_label = y2_label, labels = labels,
       ylim = ylim, note = note, integer_y = integer_y)
}

#' @export
plot_spec.ar_order <- function(x) {
  v <- x$values
  rest <- v[-1L]
  # The order-0 value is often far above the others (the variance of the
  # series itself); it is then left off the scale so the minimum can be seen.
  off <- length(rest) > 1L && all(is.finite(rest)) && is.finite(v[1L]) &&
    v[1L] > max(rest) + diff(range(rest))
  new_spec(sprintf("%s: AR order by %s", series_label(x$series), toupper(x$ic)), "order", x$ic,
           seq_along(v) - 1L, v, mark = x$order + 1L,
           ylim = if (off) range(rest) + c(-0.05, 0.05) * diff(range(rest)),
           note = if (off) sprintf("order 0 off the scale (%s)", fmt(v[1L])))
}

#' @export
plot_spec.threshold_order <- function(x) {
  new_spec(sprintf("%s: %s against +/- tau", series_label(x$series), x$statistic), "lag", "studentized statistic",
           seq_along(x$studentized), x$studentized, type = "h", ref = c(-x$tau, x$tau),
           ref_label = sprintf("+/- tau = %s", fmt(x$tau)),
           mark = if (x$order > 0L) x$order)
}

#' @export
plot_spec.jirak_order <- function(x) {
  v <- seq_along(x$per_dimension)
  new_spec(sprintf("%s: Jirak's refits, order %d", series_label(x$series), x$order), "dimension v",
           "last significant coefficient q_v", v, x$per_dimension, ref = x$order,
           ref_label = sprintf("order = %d", x$order),
           mark = which(x$per_dimension == x$order)[1L], ylim = c(0, max(1, length(v))),
           integer_y = TRUE)
}

#' @export
plot_spec.hr_order <- function(x) {
  coefs <- c(x$phi, x$theta)
  new_spec(sprintf("%s: Hannan-Rissanen ARMA(%d, %d) initial estimates", series_label(x$series), x$p, x$q), "",
           "estimate", seq_along(coefs), unname(coefs), type = "h", labels = names(coefs))
}

#' @export
plot_spec.svt_order <- function(x) {
  new_spec(sprintf("%s: Hankel singular values, degree %d", series_label(x$series), x$order), "index",
           "singular value", seq_along(x$singular_values), x$singular_values, ref = x$xi,
           ref_label = sprintf("xi = %s", fmt(x$xi)), mark = seq_len(x$order))
}

#' @export
plot_spec.rank_order <- function(x) {
  r <- seq_along(x$pvalues) - 1L
  new_spec(sprintf("%s: sequential rank tests, degree %d", series_label(x$series), x$order), "rank r",
           "p-value", r, x$pvalues, ref = x$alpha, ref_label = sprintf("alpha = %s", fmt(x$alpha)),
           mark = if (x$order < x$k) length(r), ylim = c(0, 1))
}

#' @export
plot_spec.svc_order <- function(x) {
  new_spec(sprintf("%s: singular-value criterion, degree %d", series_label(x$series), x$order), "order",
           "criterion", seq_along(x$values) - 1L, x$values, mark = x$order + 1L,
           y2 = c(x$correlations, 0)^2, y2_label = "squared first neglected correlation")
}

#' @export
plot_spec.integration_order <- function(x) {
  side <- if (x$test == "adf") "stationary below the critical value (unit root rejected)"
    else "stationary below the critical value (stationarity not rejected)"
  new_spec(sprintf("%s: %s statistics, d = %d", series_label(x$series), toupper(x$test), x$d),
           "number of differences", "statistic", seq_along(x$stats) - 1L, x$stats,
           mark = x$d + 1L, y2 = x$crits,
           y2_label = sprintf("critical value at alpha = %s", fmt(x$alpha)), note = side)
}

# Ticks at whole numbers within a range.
integer_breaks <- function(r) {
  b <- pretty(r)
  b <- unique(round(b))
  b[b >= floor(r[1L]) & b <= ceiling(r[2L])]
}

# The x axes count orders, lags or dimensions: ticks at whole numbers only.
x_breaks <- function(x) {
  if (length(x) <= 25L) return(x)
  b <- pretty(x)
  b[b == round(b)]
}

draw_spec <- function(sp, ...) {
  if (!length(sp$y)) {
    graphics::plot.new()
    graphics::title(main = sp$main)
    graphics::text(0.5, 0.5, "no coefficients: the selected model is white noise")
    return(invisible(NULL))
  }
  ylim <- sp$ylim %||% range(c(sp$y, sp$y2, sp$ref, if (sp$type == "h") 0), finite = TRUE)
  if (!all(is.finite(ylim))) ylim <- c(0, 1)
  graphics::plot(sp$x, sp$y, type = sp$type, main = sp$main, xlab = sp$xlab, ylab = sp$ylab,
                 xlim = range(sp$x) + c(-0.5, 0.5), ylim = ylim, xaxt = "n",
                 yaxt = if (sp$integer_y) "n" else "s", lwd = if (sp$type == "h") 3 else 1, ...)
  graphics::axis(1, at = x_breaks(sp$x), labels = sp$labels %||% x_breaks(sp$x))
  if (sp$integer_y) graphics::axis(2, at = integer_breaks(ylim), las = 1)
  if (!is.null(sp$note)) graphics::mtext(sp$note, side = 3, line = 0.2, cex = 0.75)
  if (sp$type == "h") graphics::abline(h = 0, col = "grey50")
  if (!is.null(sp$y2)) graphics::lines(sp$x, sp$y2, type = "b", lty = 2, pch = 2, col = "grey30")
  if (!is.null(sp$ref)) graphics::abline(h = sp$ref, lty = 2, col = "blue")
  if (length(sp$mark)) {
    graphics::points(sp$x[sp$mark], sp$y[sp$mark], pch = 19, col = "red", cex = 1.4)
  }
  labels <- c(sp$y2_label, sp$ref_label)
  if (length(labels)) {
    graphics::legend("topright", legend = labels, bty = "n",
                     lty = c(if (!is.null(sp$y2_label)) 2, if (!is.null(sp$ref_label)) 2),
                     col = c(if (!is.null(sp$y2_label)) "grey30", if (!is.null(sp$ref_label)) "blue"))
  }
  invisible(NULL)
}

#' @rdname quindle_order
#' @export
plot.quindle_order <- function(x, ...) draw_spec(plot_spec(x), ...)

# The EACF picture: rows AR order 0 (top) to ar.max, columns MA order 0 to
# ma.max, "x" for a significant cell, "o" otherwise, the selected vertex
# circled.
eacf_grid <- function(x) {
  g <- expand.grid(ar = 0:x$ar_max, ma = 0:x$ma_max)
  g$mark <- ifelse(x$significant[cbind(g$ar + 1L, g$ma + 1L)], "x", "o")
  g
}

# The cells of the triangle of insignificant values with its vertex at the
# selected (p, q): (p + i, j) with q + i <= j.
eacf_triangle <- function(x) {
  if (!x$found) return(data.frame(ar = integer(0), ma = integer(0)))
  g <- expand.grid(ar = x$p:x$ar_max, ma = 0:x$ma_max)
  g[g$ma >= x$q + (g$ar - x$p), , drop = FALSE]
}

eacf_title <- function(x) {
  sprintf("%s: extended ACF, x beyond %s standard errors; %s", series_label(x$series), fmt(x$band),
          if (x$found) sprintf("vertex (p, q) = (%d, %d)", x$p, x$q) else "no vertex found")
}

#' @rdname quindle_order
#' @export
plot.eacf_order <- function(x, ...) {
  g <- eacf_grid(x)
  graphics::plot(g$ma, g$ar, type = "n", xlim = c(-0.5, x$ma_max + 0.5),
                 ylim = c(x$ar_max + 0.5, -0.5), xlab = "MA order q", ylab = "AR order p",
                 main = eacf_title(x), xaxt = "n", yaxt = "n", ...)
  tri <- eacf_triangle(x)
  if (nrow(tri)) {
    graphics::rect(tri$ma - 0.5, tri$ar - 0.5, tri$ma + 0.5, tri$ar + 0.5, col = "#FDE2C8",
                   border = NA)
  }
  graphics::axis(1, at = 0:x$ma_max)
  graphics::axis(2, at = 0:x$ar_max, las = 1)
  graphics::text(g$ma, g$ar, g$mark, col = ifelse(g$mark == "x", "black", "grey50"))
  if (x$found) graphics::points(x$q, x$p, cex = 3.5, col = "red", lwd = 2)
  else graphics::mtext("no triangle of insignificant cells: no (p, q) selected", side = 3,
                       line = 0.2, cex = 0.75, col = "red")
  invisible(NULL)
}

# The Hannan-Rissanen criterion of every candidate (p, q), rows AR order p,
# columns MA order q; NA where a candidate's regression was left out.
hr_grid <- function(x) {
  g <- expand.grid(ar = seq_len(nrow(x$criterion)) - 1L, ma = seq_len(ncol(x$criterion)) - 1L)
  g$criterion <- x$criterion[cbind(g$ar + 1L, g$ma + 1L)]
  g
}

hr_title <- function(x) {
  sprintf("%s: Hannan-Rissanen criterion, ARMA(%d, %d) selected", series_label(x$series), x$p, x$q)
}

#' @rdname quindle_order
#' @export
plot.hr_order <- function(x, ...) {
  if (is.null(x$criterion)) return(draw_spec(plot_spec(x), ...))
  cr <- x$criterion
  rng <- range(cr, finite = TRUE)
  if (!all(is.finite(rng))) rng <- c(0, 1)
  # Low criterion (preferred) dark, high light.
  graphics::image(x = seq_len(ncol(cr)) - 1L, y = seq_len(nrow(cr)) - 1L, z = t(cr),
                  col = grDevices::hcl.colors(64, "YlGnBu"), zlim = rng, xlab = "MA order q",
                  ylab = "AR order p", main = hr_title(x), xaxt = "n", yaxt = "n",
                  ylim = c(nrow(cr) - 0.5, -0.5), ...)
  graphics::axis(1, at = seq_len(ncol(cr)) - 1L)
  graphics::axis(2, at = seq_len(nrow(cr)) - 1L, las = 1)
  g <- hr_grid(x)
  # White labels on the darker (lower) half of the scale.
  dark <- !is.na(g$criterion) & g$criterion < mean(rng)
  graphics::text(g$ma, g$ar, ifelse(is.na(g$criterion), "-", formatC(g$criterion, digits = 3,
                                                                   format = "f")),
                 cex = 0.8, col = ifelse(dark, "white", "black"))
  graphics::points(x$q, x$p, cex = 4, col = "red", lwd = 2)
  graphics::mtext("lower is better; red circle: the selected (p, q)", side = 3, line = 0.2,
                  cex = 0.75)
  invisible(NULL)
}

#' @rdname quindle_order
#' @export
plot.robust_acf <- function(x, ...) {
  # The robust autocorrelations have about 1.15 times the Bartlett standard
  # errors of the ordinary ones at the normal distribution (Ma and Genton,
  # 2000), so the band is Bartlett's, widened by that factor.
  r <- drop(x$acf)
  lag <- drop(x$lag)
  n <- x$n.used
  h <- seq_along(r) - 1L
  se <- 1.15 * sqrt(vapply(h, function(k) (1 + 2 * sum(r[seq_len(k)][-1L]^2)) / n, 1))
  se[1L] <- NA
  graphics::plot(lag, r, type = "h", ylim = range(c(r, 1.96 * se, -1.96 * se, 0), na.rm = TRUE),
                 xlab = "Lag", ylab = "robust ACF", main = sprintf("Series %s: Q_n robust autocorrelations",
                                                                  series_label(x$series)), ...)
  graphics::abline(h = 0)
  graphics::lines(lag[-1L], 1.96 * se[-1L], lty = 2, col = "blue")
  graphics::lines(lag[-1L], -1.96 * se[-1L], lty = 2, col = "blue")
  graphics::mtext("dashed: +/- 1.96 x 1.15 x Bartlett standard error", side = 3, line = 0.2, cex = 0.75)
  invisible(NULL)
}

#' @rdname order_report
#' @export
plot.order_report <- function(x, ...) {
  panels <- report_panels(x)
  if (!length(panels)) {
    graphics::plot.new()
    graphics::title(main = sprintf("%s: every method failed", series_label(x$series)))
    return(invisible(NULL))
  }
  old <- graphics::par(mfrow = c(ceiling(length(panels) / 2), min(2L, length(panels))),
                       mar = c(4, 4, 3.5, 1), oma = c(0, 0, 2, 0))
  on.exit(graphics::par(old))
  for (r in panels) plot(r, ...)
  graphics::mtext(sprintf("%s: answer %s", series_label(x$series), answer_text(x$answer)),
                  outer = TRUE, cex = 1.1, font = 2)
  invisible(NULL)
}

# One result per family for the report's figure: the first criterion that
# ran, the threshold rule, the EACF, the Hankel singular values and the test
# that chose d (or the first test run).
report_panels <- function(x) {
  res <- Filter(Negate(is_failure), x$results)
  ar <- res[startsWith(names(res), "ar_")]
  ur <- if (!is.null(x$d_result) && !is_failure(x$d_result)) x$d_result else (res$kpss %||% res$adf)
  Filter(Negate(is.null), list(if (length(ar)) ar[[1L]], res$fh, res$eacf, res$svt, ur))
}

# The estimates of many reports, one column per method.
list_estimates <- function(x) {
  df <- as.data.frame(x)
  cols <- intersect(c("d", paste0("ar_", report_criteria), "fh", "jirak", "eacf_p", "eacf_q", "hr_p",
                      "hr_q", "svt", "rank", "svc", "order", "p", "q"), names(df))
  df[cols]
}

#' @rdname quindle_order
#' @export
plot.quindle_order_list <- function(x, ...) {
  est <- list_estimates(x)
  est <- est[vapply(est, function(v) any(!is.na(v)), logical(1))]
  if (!length(est)) {
    graphics::plot.new()
    graphics::title(main = "no estimates: every series failed")
    return(invisible(NULL))
  }
  reports <- any(vapply(x, inherits, logical(1), what = "order_report"))
  if (reports) {
    old <- graphics::par(mfrow = c(1L, 2L), mar = c(6, 5, 3, 1))
    on.exit(graphics::par(old))
  }
  # The distribution of the selected orders per method: the share of the
  # series at each order, as a grey scale.
  top <- max(unlist(est), na.rm = TRUE)
  share <- vapply(est, function(v) tabulate(v[!is.na(v)] + 1L, top + 1L) / max(1, sum(!is.na(v))),
                  numeric(top + 1L))
  share <- matrix(share, nrow = top + 1L)
  graphics::image(seq_len(ncol(share)), 0:top, t(share), col = grDevices::grey.colors(20, 0.95, 0.1),
                  xaxt = "n", yaxt = "n", xlab = "", ylab = "selected order", zlim = c(0, 1),
                  main = sprintf("Selected orders of %d series (share)", length(x)), ...)
  graphics::axis(1, at = seq_len(ncol(share)), labels = names(est), las = 2)
  graphics::axis(2, at = integer_breaks(c(0, top)), las = 1)
  txt <- ifelse(t(share) > 0, sprintf("%.0f", 100 * t(share)), "")
  graphics::text(rep(seq_len(ncol(share)), top + 1L), rep(0:top, each = ncol(share)), txt,
                 col = ifelse(t(share) > 0.5, "white", "black"), cex = 0.7)
  if (reports) {
    # Agreement: the share of series on which two methods give the same p
    # (the AR estimates and the AR parts of the ARMA pairs).
    pcols <- intersect(c(paste0("ar_", report_criteria), "fh", "jirak", "eacf_p", "hr_p"), names(est))
    if (length(pcols) >= 2L) {
      a <- outer(seq_along(pcols), seq_along(pcols), Vectorize(function(i, j) {
        u <- est[[pcols[i]]]
        v <- est[[pcols[j]]]
        ok <- !is.na(u) & !is.na(v)
        if (any(ok)) mean(u[ok] == v[ok]) else NA_real_
      }))
      k <- length(pcols)
      graphics::image(seq_len(k), seq_len(k), a, zlim = c(0, 1), xaxt = "n", yaxt = "n", xlab = "",
                      ylab = "", col = grDevices::hcl.colors(20, "Blues 3", rev = TRUE),
                      main = "Agreement on p between methods (share of series)")
      graphics::axis(1, at = seq_len(k), labels = pcols, las = 2)
      graphics::axis(2, at = seq_len(k), labels = pcols, las = 1)
      graphics::text(rep(seq_len(k), k), rep(seq_len(k), each = k), sprintf("%.0f", 100 * a), cex = 0.7)
    }
  }
  invisible(NULL)
}
