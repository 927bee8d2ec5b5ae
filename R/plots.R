# Plots. Each class describes its graph once, in plot_spec(): the points
# (x, y), how to join them ("b" points and lines, "h" bars from zero), the
# reference lines (thresholds, levels, critical values), the points to mark
# (the choice) and an optional second series. plot() draws the description
# with base graphics and autoplot() with ggplot2. The EACF table is drawn as
# an x/o picture by its own methods.

plot_spec <- function(x) UseMethod("plot_spec")

new_spec <- function(main, xlab, ylab, x, y, type = "b", ref = NULL, ref_label = NULL, mark = NULL,
                     y2 = NULL, y2_label = NULL, labels = NULL, ylim = NULL) {
  list(main = main, xlab = xlab, ylab = ylab, x = x, y = y, type = type, ref = ref,
       ref_label = ref_label, mark = mark, y2 = y2, y2_label = y2_label, labels = labels,
       ylim = ylim)
}

#' @export
plot_spec.ar_order <- function(x) {
  new_spec(sprintf("%s: AR order by %s", x$series, toupper(x$ic)), "order", x$ic,
           seq_along(x$values) - 1L, x$values, mark = x$order + 1L)
}

#' @export
plot_spec.threshold_order <- function(x) {
  new_spec(sprintf("%s: %s against +/- tau", x$series, x$statistic), "lag", "studentized statistic",
           seq_along(x$studentized), x$studentized, type = "h", ref = c(-x$tau, x$tau),
           ref_label = sprintf("+/- tau = %s", fmt(x$tau)),
           mark = if (x$order > 0L) x$order)
}

#' @export
plot_spec.jirak_order <- function(x) {
  v <- seq_along(x$per_dimension)
  new_spec(sprintf("%s: Jirak's refits, order %d", x$series, x$order), "dimension v",
           "last significant coefficient q_v", v, x$per_dimension, ref = x$order,
           ref_label = sprintf("order = %d", x$order),
           mark = which(x$per_dimension == x$order)[1L], ylim = c(0, max(1, length(v))))
}

#' @export
plot_spec.hr_order <- function(x) {
  coefs <- c(x$phi, x$theta)
  new_spec(sprintf("%s: Hannan-Rissanen ARMA(%d, %d) initial estimates", x$series, x$p, x$q), "",
           "estimate", seq_along(coefs), unname(coefs), type = "h", labels = names(coefs))
}

#' @export
plot_spec.svt_order <- function(x) {
  new_spec(sprintf("%s: Hankel singular values, degree %d", x$series, x$order), "index",
           "singular value", seq_along(x$singular_values), x$singular_values, ref = x$xi,
           ref_label = sprintf("xi = %s", fmt(x$xi)), mark = seq_len(x$order))
}

#' @export
plot_spec.rank_order <- function(x) {
  r <- seq_along(x$pvalues) - 1L
  new_spec(sprintf("%s: sequential rank tests, degree %d", x$series, x$order), "rank r",
           "p-value", r, x$pvalues, ref = x$alpha, ref_label = sprintf("alpha = %s", fmt(x$alpha)),
           mark = if (x$order < x$k) length(r), ylim = c(0, 1))
}

#' @export
plot_spec.svc_order <- function(x) {
  new_spec(sprintf("%s: singular-value criterion, degree %d", x$series, x$order), "order",
           "criterion", seq_along(x$values) - 1L, x$values, mark = x$order + 1L,
           y2 = c(x$correlations, 0)^2, y2_label = "squared first neglected correlation")
}

#' @export
plot_spec.integration_order <- function(x) {
  new_spec(sprintf("%s: %s statistics, d = %d", x$series, toupper(x$test), x$d),
           "number of differences", "statistic", seq_along(x$stats) - 1L, x$stats,
           mark = x$d + 1L, y2 = x$crits,
           y2_label = sprintf("critical value at alpha = %s", fmt(x$alpha)))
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
                 lwd = if (sp$type == "h") 3 else 1, ...)
  graphics::axis(1, at = x_breaks(sp$x), labels = sp$labels %||% x_breaks(sp$x))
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

#' @rdname quindle_order
#' @export
plot.eacf_order <- function(x, ...) {
  g <- eacf_grid(x)
  graphics::plot(g$ma, g$ar, type = "n", xlim = c(-0.5, x$ma_max + 0.5),
                 ylim = c(x$ar_max + 0.5, -0.5), xlab = "MA order q", ylab = "AR order p",
                 main = sprintf("%s: extended ACF (x beyond %s standard errors)", x$series, fmt(x$band)),
                 xaxt = "n", yaxt = "n", ...)
  graphics::axis(1, at = 0:x$ma_max)
  graphics::axis(2, at = 0:x$ar_max, las = 1)
  graphics::text(g$ma, g$ar, g$mark, col = ifelse(g$mark == "x", "black", "grey50"))
  if (x$found) graphics::points(x$q, x$p, cex = 3.5, col = "red", lwd = 2)
  invisible(NULL)
}
