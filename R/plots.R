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
                     integer_y = FALSE, xlim = NULL, log_y = FALSE, reject_below = NULL,
                     x_at = NULL, pad = TRUE) {
  list(main = main, xlab = xlab, ylab = ylab, x = x, y = y, type = type, ref = ref,
       ref_label = ref_label, mark = mark, y2 = y2, y2_label = y2_label, labels = labels,
       ylim = ylim, note = note, integer_y = integer_y, xlim = xlim, log_y = log_y,
       reject_below = reject_below, x_at = x_at, pad = pad)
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
  # The tests run for r = 0, 1, ... and stop at the first rank not rejected,
  # so the p-values stop there too; the axis still shows every rank up to k.
  # p-values span many decades: a log scale shows how far each test is from
  # the level.
  r <- seq_along(x$pvalues) - 1L
  p <- pmax(x$pvalues, 1e-300)
  stop_note <- if (x$order < x$k) sprintf("r = %d not rejected (p >= alpha); ranks above it are not tested", x$order)
    else sprintf("every rank up to k - 1 = %d rejected: degree k", x$k - 1L)
  low <- min(c(p[is.finite(p)], x$alpha), na.rm = TRUE)
  new_spec(sprintf("%s: sequential rank tests, degree %d", series_label(x$series), x$order), "rank r",
           "p-value (log scale)", r, p, ref = x$alpha, ref_label = sprintf("alpha = %s", fmt(x$alpha)),
           mark = if (x$order < x$k) length(r), ylim = c(min(low / 10, 0.01), 1), note = stop_note,
           xlim = c(0, max(x$k - 1L, r)), log_y = TRUE, reject_below = x$alpha)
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

# Text in the top margin, shrunk until it fits the width of the figure region
# (a panel of a multi-panel figure is narrow; a cut title hides the result).
fit_mtext <- function(text, line, cex, font = 1, col = "black") {
  # cex is absolute here; strwidth() multiplies its own by par("cex").
  if (is.null(text) || !nzchar(text)) return(invisible(cex))
  # mtext centres on the plot region: the room is twice the distance from
  # its centre to the nearer edge of the figure.
  fin <- graphics::par("fin")[1L]
  centre <- mean(graphics::par("plt")[1:2]) * fin
  width <- 2 * min(centre, fin - centre) * 0.97
  need <- graphics::strwidth(text, units = "inches", cex = cex / graphics::par("cex"), font = font)
  if (need > width) cex <- cex * width / need
  graphics::mtext(text, side = 3, line = line, cex = cex, font = font, col = col)
  invisible(cex)
}

# A panel title and the line under it, both fitted.
fit_title <- function(main, sub = NULL, sub_col = "black") {
  fit_mtext(main, line = if (is.null(sub)) 1 else 1.5, cex = graphics::par("cex.main") * graphics::par("cex"),
            font = 2)
  fit_mtext(sub, line = 0.3, cex = 0.8, col = sub_col)
}

# The drawn points of a graph as a cloud, for keeping a legend off them:
# the markers and points along the lines between them.
ink <- function(x, y, type = "b") {
  ok <- is.finite(x) & is.finite(y)
  x <- x[ok]
  y <- y[ok]
  if (!length(x)) return(list(x = numeric(0), y = numeric(0)))
  t <- seq(0, 1, length.out = 12L)
  if (type == "h") {
    return(list(x = rep(x, each = 12L), y = as.vector(outer(t, y))))
  }
  if (length(x) < 2L) return(list(x = x, y = y))
  i <- seq_len(length(x) - 1L)
  list(x = c(x, as.vector(outer(t, x[i + 1L] - x[i]) + rep(x[i], each = 12L))),
       y = c(y, as.vector(outer(t, y[i + 1L] - y[i]) + rep(y[i], each = 12L))))
}

# A legend in the corner of the plot region that covers the fewest drawn
# points (base graphics has no "best" position).
place_legend <- function(legend, cloud, ...) {
  # On a log axis legend() reports its box in log10 units.
  cy <- if (graphics::par("ylog")) log10(pmax(cloud$y, .Machine$double.xmin)) else cloud$y
  best <- NULL
  for (pos in c("topright", "topleft", "bottomright", "bottomleft", "top", "bottom")) {
    r <- graphics::legend(pos, legend = legend, plot = FALSE, bty = "n", ...)$rect
    hits <- sum(cloud$x >= r$left & cloud$x <= r$left + r$w & cy <= r$top & cy >= r$top - r$h,
                na.rm = TRUE)
    if (is.null(best) || hits < best$hits) best <- list(pos = pos, hits = hits)
    if (!hits) break
  }
  graphics::legend(best$pos, legend = legend, bty = "n", ...)
  invisible(best$pos)
}

draw_spec <- function(sp, ...) {
  if (!length(sp$y)) {
    graphics::plot.new()
    graphics::title(main = sp$main)
    graphics::text(0.5, 0.5, "no coefficients: the selected model is white noise")
    return(invisible(NULL))
  }
  ylim <- sp$ylim
  if (is.null(ylim)) {
    ylim <- range(c(sp$y, sp$y2, sp$ref, if (sp$type == "h") 0), finite = TRUE)
    if (!all(is.finite(ylim))) ylim <- c(0, 1)
    # Room at the top for the legend.
    if (length(c(sp$y2_label, sp$ref_label))) ylim[2L] <- ylim[2L] + 0.15 * max(diff(ylim), abs(ylim[2L]) * 0.05)
  }
  xlim <- (sp$xlim %||% range(sp$x)) + if (isFALSE(sp$pad)) 0 else c(-0.5, 0.5)
  graphics::plot(sp$x, sp$y, type = sp$type, main = "", xlab = sp$xlab, ylab = sp$ylab,
                 xlim = xlim, ylim = ylim, xaxt = "n", log = if (sp$log_y) "y" else "",
                 yaxt = if (sp$integer_y) "n" else "s", lwd = if (sp$type == "h") 3 else 1, ...)
  fit_title(sp$main, sp$note)
  if (!is.null(sp$reject_below)) {
    usr <- graphics::par("usr")
    graphics::rect(usr[1L], if (sp$log_y) 10^usr[3L] else usr[3L], usr[2L], sp$reject_below,
                   col = "#F6DADA", border = NA)
    graphics::text(usr[1L], sp$reject_below, "  rejected", adj = c(0, 1.5), col = "firebrick", cex = 0.8)
    graphics::points(sp$x, sp$y, type = sp$type)
    graphics::box()
  }
  at <- sp$x_at %||% if (is.null(sp$xlim)) x_breaks(sp$x) else integer_breaks(sp$xlim)
  graphics::axis(1, at = at, labels = if (is.null(sp$xlim) && is.null(sp$x_at)) sp$labels %||% at else at)
  if (sp$integer_y) graphics::axis(2, at = integer_breaks(ylim), las = 1)
  if (sp$type == "h") graphics::abline(h = 0, col = "grey50")
  if (!is.null(sp$y2)) graphics::lines(sp$x, sp$y2, type = "b", lty = 2, pch = 2, col = "grey30")
  if (!is.null(sp$ref)) graphics::abline(h = sp$ref, lty = 2, col = "blue")
  if (length(sp$mark)) {
    if (sp$type == "h") {
      graphics::segments(sp$x[sp$mark], 0, sp$x[sp$mark], sp$y[sp$mark], col = "red", lwd = 3)
    } else {
      graphics::points(sp$x[sp$mark], sp$y[sp$mark], pch = 19, col = "red", cex = 1.4)
    }
  }
  labels <- c(sp$y2_label, sp$ref_label)
  if (length(labels)) {
    a <- ink(sp$x, sp$y, sp$type)
    b <- if (!is.null(sp$y2)) ink(sp$x, sp$y2) else list(x = numeric(0), y = numeric(0))
    place_legend(labels, list(x = c(a$x, b$x), y = c(a$y, b$y)),
                 lty = c(if (!is.null(sp$y2_label)) 2, if (!is.null(sp$ref_label)) 2),
                 pch = c(if (!is.null(sp$y2_label)) 2, if (!is.null(sp$ref_label)) NA),
                 col = c(if (!is.null(sp$y2_label)) "grey30", if (!is.null(sp$ref_label)) "blue"))
  }
  invisible(sp)
}

#' @rdname quindle_order
#' @export
plot.quindle_order <- function(x, ...) draw_spec(plot_spec(x), ...)

# The strong marks of the EACF selection rule (Tsay and Tiao, 1984, with the
# cap of 0.2 on the threshold): |r(p, q)| > min(3 band se(p, q), 0.2),
# se(p, q) = 1 / sqrt(n - p - q - 1). The routine returns only the
# significant marks; these are recomputed from the table, the length and
# the band, exactly as the selection used them.
eacf_strong <- function(x) {
  se <- outer(0:x$ar_max, 0:x$ma_max, function(p, q) 1 / sqrt(x$n_used - p - q - 1))
  limit <- pmin(se * (3 * x$band), 0.2)
  limit[is.na(limit)] <- 0.2
  strong <- abs(x$table) > limit
  strong[is.na(strong)] <- FALSE
  strong
}

# The EACF picture: rows AR order 0 (top) to ar.max, columns MA order 0 to
# ma.max, each cell with its mark (eacf_mark()).
eacf_grid <- function(x) {
  g <- expand.grid(ar = 0:x$ar_max, ma = 0:x$ma_max)
  idx <- cbind(g$ar + 1L, g$ma + 1L)
  sig <- as.logical(x$significant[idx])
  strong <- eacf_strong(x)[idx]
  g$mark <- eacf_mark(sig, strong)
  g$strong <- strong
  g
}

eacf_mark_colours <- c(X = "black", x = "grey35", `*` = "darkorange3", o = "grey60")

eacf_key <- function(x) {
  sprintf("X: strong, beyond min(%s se, 0.2); x: beyond %s se only; *: beyond 0.2 only; o: neither",
          fmt(3 * x$band), fmt(x$band))
}

# The cells of the triangle of insignificant values with its vertex at the
# selected (p, q): (p + i, j) with q + i <= j.
eacf_triangle <- function(x) {
  if (!x$found) return(data.frame(ar = integer(0), ma = integer(0)))
  g <- expand.grid(ar = x$p:x$ar_max, ma = 0:x$ma_max)
  g[g$ma >= x$q + (g$ar - x$p), , drop = FALSE]
}

eacf_title <- function(x) {
  sprintf("%s: extended ACF, %s", series_label(x$series),
          if (x$found) sprintf("vertex (p, q) = (%d, %d)", x$p, x$q) else "no vertex found")
}

#' @rdname quindle_order
#' @export
plot.eacf_order <- function(x, ...) {
  g <- eacf_grid(x)
  graphics::plot(g$ma, g$ar, type = "n", xlim = c(-0.5, x$ma_max + 0.5),
                 ylim = c(x$ar_max + 0.5, -0.5), xlab = "MA order q", ylab = "AR order p",
                 main = "", xaxt = "n", yaxt = "n", ...)
  fit_title(eacf_title(x), if (x$found) eacf_key(x)
            else paste0(eacf_none_text, ": none selected"),
            sub_col = if (x$found) "black" else "red")
  tri <- eacf_triangle(x)
  if (nrow(tri)) {
    graphics::rect(tri$ma - 0.5, tri$ar - 0.5, tri$ma + 0.5, tri$ar + 0.5, col = "#FDE2C8",
                   border = NA)
  }
  graphics::axis(1, at = 0:x$ma_max)
  graphics::axis(2, at = 0:x$ar_max, las = 1)
  graphics::text(g$ma, g$ar, g$mark, col = eacf_mark_colours[g$mark],
                 font = ifelse(g$mark == "X", 2L, 1L))
  if (x$found) graphics::points(x$q, x$p, cex = 3.5, col = "red", lwd = 2)
  invisible(g)
}

# The Hannan-Rissanen criterion of every candidate (p, q), rows AR order p,
# columns MA order q; NA where a candidate's regression was left out. The
# colour is the criterion's excess over the minimum, capped at the median
# excess: the candidates near the best are told apart instead of sharing one
# colour beside the far worse small models.
hr_grid <- function(x) {
  g <- expand.grid(ar = seq_len(nrow(x$criterion)) - 1L, ma = seq_len(ncol(x$criterion)) - 1L)
  g$criterion <- x$criterion[cbind(g$ar + 1L, g$ma + 1L)]
  ok <- is.finite(g$criterion)
  g$excess <- if (any(ok)) g$criterion - min(g$criterion[ok]) else NA_real_
  g$label <- ifelse(ok, formatC(g$criterion, digits = separating_digits(g$criterion[ok]), format = "f"), "-")
  g
}

hr_cap <- function(g) {
  e <- g$excess[is.finite(g$excess) & g$excess > 0]
  if (length(e)) stats::median(e) else 1
}

# The fewest decimals (3 to 6) at which distinct values print distinctly.
separating_digits <- function(v) {
  v <- v[is.finite(v)]
  for (d in 3:6) {
    if (length(unique(formatC(v, digits = d, format = "f"))) == length(unique(v))) return(d)
  }
  6L
}

hr_title <- function(x) {
  sprintf("%s: Hannan-Rissanen criterion, ARMA(%d, %d) selected", series_label(x$series), x$p, x$q)
}

# A vertical colour key in the right margin of the current plot.
colour_key <- function(cols, labels, title) {
  usr <- graphics::par("usr")
  dx <- diff(usr[1:2])
  x0 <- usr[2L] + 0.03 * dx
  x1 <- x0 + 0.04 * dx
  lo <- min(usr[3:4])
  hi <- max(usr[3:4])
  y <- seq(lo, hi, length.out = length(cols) + 1L)
  # Smallest value at the bottom.
  bottom_first <- if (usr[3L] > usr[4L]) rev(y) else y
  step <- diff(bottom_first)
  graphics::rect(x0, bottom_first[-length(y)], x1, bottom_first[-length(y)] + step, col = cols,
                 border = NA, xpd = NA)
  at <- seq(bottom_first[1L], bottom_first[length(y)], length.out = length(labels))
  graphics::text(x1 + 0.01 * dx, at, labels, adj = 0, cex = 0.75, xpd = NA)
  graphics::text(x0, usr[4L], title, adj = c(0, -2),
                 cex = 0.75, xpd = NA)
  invisible(NULL)
}

#' @rdname quindle_order
#' @export
plot.hr_order <- function(x, ...) {
  if (is.null(x$criterion)) return(draw_spec(plot_spec(x), ...))
  cr <- x$criterion
  g <- hr_grid(x)
  cap <- hr_cap(g)
  cols <- grDevices::hcl.colors(64, "YlGnBu")
  z <- matrix(pmin(g$excess, cap), nrow(cr))
  old <- graphics::par(mar = pmax(graphics::par("mar"), c(0, 0, 0, 7)))
  on.exit(graphics::par(old))
  graphics::image(x = seq_len(ncol(cr)) - 1L, y = seq_len(nrow(cr)) - 1L, z = t(z),
                  col = cols, zlim = c(0, cap), xlab = "MA order q", ylab = "AR order p", main = "",
                  xaxt = "n", yaxt = "n", ylim = c(nrow(cr) - 0.5, -0.5), ...)
  fit_title(hr_title(x), "the value is the criterion (lower is better); red box: the selected (p, q)")
  graphics::axis(1, at = seq_len(ncol(cr)) - 1L)
  graphics::axis(2, at = seq_len(nrow(cr)) - 1L, las = 1)
  dark <- !is.na(g$excess) & g$excess < cap / 2
  graphics::text(g$ma, g$ar, g$label, cex = 0.8, col = ifelse(dark, "white", "black"))
  graphics::rect(x$q - 0.5, x$p - 0.5, x$q + 0.5, x$p + 0.5, border = "red", lwd = 3)
  colour_key(cols, c("0", fmt(cap / 2, 2), paste0(">= ", fmt(cap, 2))), "above min")
  invisible(g)
}

# The band of the robust autocorrelations: about 1.15 times the Bartlett
# standard errors of the ordinary ones at the normal distribution (Ma and
# Genton, 2000), so Bartlett's band widened by that factor; none at lag 0.
robust_acf_band <- function(x) {
  r <- drop(x$acf)
  h <- seq_along(r) - 1L
  se <- 1.15 * sqrt(vapply(h, function(k) (1 + 2 * sum(r[seq_len(k)][-1L]^2)) / x$n.used, 1))
  se[1L] <- NA
  1.96 * se
}

#' @rdname quindle_order
#' @export
plot.robust_acf <- function(x, ...) {
  r <- drop(x$acf)
  lag <- drop(x$lag)
  band <- robust_acf_band(x)
  graphics::plot(lag, r, type = "h", ylim = range(c(r, band, -band, 0), na.rm = TRUE),
                 xlab = "Lag", ylab = "robust ACF", main = "", ...)
  fit_title(sprintf("Series %s: Q_n robust autocorrelations", series_label(x$series)),
            "dashed: +/- 1.96 x 1.15 x Bartlett standard error")
  graphics::abline(h = 0)
  graphics::lines(lag[-1L], band[-1L], lty = 2, col = "blue")
  graphics::lines(lag[-1L], -band[-1L], lty = 2, col = "blue")
  invisible(NULL)
}

#' @rdname order_report
#' @export
plot.order_report <- function(x, ...) {
  panels <- report_panels(x)
  top <- report_series_specs(x)
  cand <- candidate_rows(x)
  n <- length(panels) + !is.null(cand)
  if (!n && is.null(top)) {
    graphics::plot.new()
    graphics::title(main = sprintf("%s: every method failed", series_label(x$series)))
    return(invisible(NULL))
  }
  # The series, its ACF and its PACF on the first row, then one panel per
  # family and the candidates, three to a row.
  m <- report_layout(length(top), n)
  old <- graphics::par(mar = c(4, 4, 3.5, 1), oma = c(0, 0, 2, 0))
  on.exit(graphics::par(old))
  graphics::layout(m)
  on.exit(graphics::layout(1), add = TRUE)
  for (sp in top) draw_spec(sp, ...)
  for (r in panels) {
    if (inherits(r, "integration_order")) draw_spec(report_spec(r, x), ...) else plot(r, ...)
  }
  if (!is.null(cand)) draw_candidates(x, cand)
  graphics::mtext(sprintf("%s: answer %s", series_label(x$series), answer_text(x$answer)),
                  outer = TRUE, cex = 1.1, font = 2)
  invisible(NULL)
}

# The graph of a report's panel. A unit-root test's own d is not the
# report's d when d was given or chosen by the other test: the title says
# which is which.
report_spec <- function(r, x) {
  sp <- plot_spec(r)
  if (inherits(r, "integration_order") && !identical(as.integer(r$d), as.integer(x$d))) {
    sp$main <- sprintf("%s: %s alone gives d = %d; the report's d = %d (%s)", series_label(r$series),
                       toupper(r$test), r$d, x$d,
                       if (identical(x$d_source, "given")) "given" else x$d_source)
  }
  sp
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

# The quantity each column of list_estimates() estimates, for grouping the
# columns of the many-series graphs: the order of integration, AR orders, MA
# orders, McMillan degrees and, for reports, the answer.
estimate_groups <- function(cols, reports) {
  g <- ifelse(cols == "d", "d",
       ifelse(cols %in% c(paste0("ar_", report_criteria), "fh", "jirak", "eacf_p", "hr_p"), "AR order p",
       ifelse(cols %in% c("eacf_q", "hr_q"), "MA order q",
       ifelse(cols %in% c("svt", "rank", "svc"), "McMillan degree",
       ifelse(cols %in% c("p", "q") & reports, "answer", "order")))))
  if (!reports) g[cols %in% c("p", "q")] <- ifelse(cols[cols %in% c("p", "q")] == "p", "AR order p", "MA order q")
  factor(g, levels = c("d", "AR order p", "MA order q", "McMillan degree", "answer", "order"))
}

group_short <- c(d = "d", `AR order p` = "AR p", `MA order q` = "MA q", `McMillan degree` = "degree",
                 answer = "answer", order = "order")

# The percentage of the series at each order, one column per estimate, and
# its printed form: "" for none, "<1" under one percent (so that a rare
# order is not read as absent) and ">99" above 99 % short of all.
order_percent <- function(est) {
  top <- max(unlist(est), na.rm = TRUE)
  pct <- vapply(est, function(v) 100 * tabulate(v[!is.na(v)] + 1L, top + 1L) / max(1, sum(!is.na(v))),
                numeric(top + 1L))
  matrix(pct, nrow = top + 1L, dimnames = list(0:top, names(est)))
}

percent_label <- function(p) {
  out <- ifelse(p <= 0, "", ifelse(p < 1, "<1", sprintf("%.0f", p)))
  out[!is.na(p) & p > 99 & p < 100] <- ">99"
  out[is.na(p)] <- ""
  out
}

# The estimates of many series that a graph shows, with the columns that
# never ran dropped.
plotted_estimates <- function(x) {
  est <- list_estimates(x)
  est[vapply(est, function(v) any(!is.na(v)), logical(1))]
}

#' @rdname quindle_order
#' @export
plot.quindle_order_list <- function(x, ...) {
  est <- plotted_estimates(x)
  if (!length(est)) {
    graphics::plot.new()
    graphics::title(main = "no estimates: every series failed")
    return(invisible(NULL))
  }
  reports <- any(vapply(x, inherits, logical(1), what = c("order_report", "order_brief")))
  pct <- order_percent(est)
  main <- sprintf("Selected orders of %d series", length(x))
  if (ncol(pct) == 1L) {
    # One estimate per series: the percentage of series at each order.
    mid <- graphics::barplot(pct[, 1L], names.arg = rownames(pct), ylim = c(0, 110), col = "grey60",
                             border = NA, xlab = sprintf("selected %s", colnames(pct)),
                             ylab = "% of series", main = "", las = 1, ...)
    fit_title(main, sprintf("%s; %d series failed", list_title(x),
                            sum(vapply(x, is_failure, logical(1)))))
    graphics::text(mid, pct[, 1L], percent_label(pct[, 1L]), pos = 3, cex = 0.8)
    return(invisible(pct))
  }
  if (reports) {
    old <- graphics::par(mar = c(6, 5, 4, 1))
    on.exit(graphics::par(old))
    graphics::layout(matrix(1:2, 1L), widths = c(3, 2))
    on.exit(graphics::layout(1), add = TRUE)
  }
  # The distribution of the selected orders per estimate as a grey scale
  # with the percentages printed, the columns grouped by quantity with a gap
  # between groups.
  grp <- estimate_groups(colnames(pct), reports)
  pct <- pct[, order(grp), drop = FALSE]
  grp <- sort(grp)
  xs <- seq_len(ncol(pct)) + 0.6 * (as.integer(droplevels(grp)) - 1L)
  top <- nrow(pct) - 1L
  graphics::plot(NA, xlim = range(xs) + c(-0.5, 0.5), ylim = c(-0.5, top + 0.5), xaxt = "n",
                 yaxt = "n", xlab = "", ylab = "selected order", main = "", bty = "n", ...)
  cols <- grDevices::grey.colors(20, 0.95, 0.1)
  shade <- ifelse(pct > 0, cols[pmin(20L, 1L + floor(pct / 5))], NA)
  graphics::rect(rep(xs, each = top + 1L) - 0.5, rep(0:top, ncol(pct)) - 0.5,
                 rep(xs, each = top + 1L) + 0.5, rep(0:top, ncol(pct)) + 0.5, col = shade, border = NA)
  graphics::text(rep(xs, each = top + 1L), rep(0:top, ncol(pct)), percent_label(pct),
                 col = ifelse(pct > 50, "white", "black"), cex = 0.7)
  graphics::axis(1, at = xs, labels = colnames(pct), las = 2, tick = FALSE)
  graphics::axis(2, at = integer_breaks(c(0, top)), las = 1)
  for (lv in unique(grp)) {
    at <- xs[grp == lv]
    graphics::mtext(group_short[[lv]], side = 3, line = 0.2, at = mean(at), cex = 0.7)
    graphics::segments(min(at) - 0.45, top + 0.55, max(at) + 0.45, top + 0.55, xpd = NA)
  }
  fit_title(paste(main, "(% of series)"))
  if (reports) {
    # Agreement: the percentage of series on which two methods give the
    # same p (the AR estimates and the AR parts of the ARMA pairs).
    pcols <- intersect(c(paste0("ar_", report_criteria), "fh", "jirak", "eacf_p", "hr_p"), names(est))
    if (length(pcols) >= 2L) {
      a <- outer(seq_along(pcols), seq_along(pcols), Vectorize(function(i, j) {
        u <- est[[pcols[i]]]
        v <- est[[pcols[j]]]
        ok <- !is.na(u) & !is.na(v)
        if (any(ok)) 100 * mean(u[ok] == v[ok]) else NA_real_
      }))
      k <- length(pcols)
      graphics::image(seq_len(k), seq_len(k), a, zlim = c(0, 100), xaxt = "n", yaxt = "n", xlab = "",
                      ylab = "", col = grDevices::hcl.colors(20, "Blues 3", rev = TRUE), main = "")
      fit_title("Agreement on p between methods (% of series)")
      graphics::axis(1, at = seq_len(k), labels = pcols, las = 2)
      graphics::axis(2, at = seq_len(k), labels = pcols, las = 1)
      graphics::text(rep(seq_len(k), k), rep(seq_len(k), each = k), percent_label(a),
                     col = ifelse(!is.na(a) & a > 60, "white", "black"), cex = 0.7)
    }
  }
  invisible(pct)
}

# The series panels of the report's figure, as in a time-series display
# (Hyndman and Athanasopoulos, 2021, sec. 9.5): the series as given, then
# the ACF and PACF of the series the estimates use (differenced D times at
# the period and d times), to two seasonal periods at least, with the
# seasonal lags marked. NULL when the report does not hold the series.
report_series_specs <- function(x) {
  z <- x$x
  if (is.null(z) || length(z) < 4L) return(NULL)
  a <- x$answer %||% list()
  s <- as.integer(a$period %||% x$seasonal$period %||% 1L)
  if (!length(s) || is.na(s)) s <- 1L
  D <- as.integer(x$seasonal$D %||% a$D %||% 0L)
  d <- as.integer(x$d)
  y <- as.numeric(z)
  if (D > 0L && s > 1L) y <- diff(y, lag = s, differences = D)
  if (d > 0L) y <- diff(y, differences = d)
  name <- series_label(x$series)
  t <- if (stats::is.ts(z)) as.numeric(stats::time(z)) else seq_along(z)
  out <- list(series = new_spec(sprintf("%s: the series", name), "time", name, t, as.numeric(z),
                                type = "l", x_at = pretty(t), pad = FALSE))
  n <- length(y)
  if (n < 4L || !all(is.finite(y)) || diff(range(y)) == 0) return(out)
  lag.max <- min(n - 1L, max(ceiling(10 * log10(n)), if (s > 1L) 2L * s + 2L else 0L))
  on <- x$on %||% "x"
  r <- stats::acf(y, lag.max = lag.max, plot = FALSE, demean = TRUE)$acf[-1L]
  pr <- stats::pacf(y, lag.max = lag.max, plot = FALSE)$acf[, 1L, 1L]
  lags <- seq_len(lag.max)
  # The white-noise band +/- 1.96 / sqrt(n) (Quenouille, 1949).
  band <- stats::qnorm(0.975) / sqrt(n)
  seasonal <- if (s > 1L) which(lags %% s == 0L) else integer(0)
  at <- if (s > 1L) sort(unique(c(1L, lags[seasonal]))) else x_breaks(lags)
  note <- if (length(seasonal)) sprintf("red: seasonal lags %s", paste(lags[seasonal], collapse = ", "))
  one <- function(what, v) {
    new_spec(sprintf("%s of %s", what, on), "lag", what, lags, v, type = "h", ref = c(-band, band),
             ref_label = sprintf("+/- 1.96 / sqrt(%d)", n), mark = seasonal, note = note, x_at = at)
  }
  c(out, list(acf = one("ACF", r), pacf = one("PACF", pr)))
}

# The candidates of the likelihood step by their criterion weight, best
# first: the fitted ones dark, those left at their initial estimates light,
# the answer red.
candidate_rows <- function(x, max_rows = 8L) {
  tab <- x$choice$table
  if (is.null(tab) || !nrow(tab) || is.null(tab$weight)) return(NULL)
  a <- x$answer
  v <- ifelse(is.na(tab$value), tab$screen, tab$value)
  ord <- order(v, na.last = NA)
  ord <- utils::head(ord, max_rows)
  if (!length(ord)) return(NULL)
  data.frame(rank = seq_along(ord),
             model = model_text(tab$p, tab$d, tab$q, tab$P, a$D, tab$Q, a$period)[ord],
             value = v[ord], weight = tab$weight[ord], fitted = tab$fitted[ord],
             chosen = ord == (x$choice$best %||% NA_integer_), stringsAsFactors = FALSE)
}

candidate_title <- function(x, cand) {
  sprintf("candidates by %s weight", toupper(x$answer$criterion))
}

candidate_key <- "red: the answer; dark: fitted; light: at initial estimates"

candidate_label <- function(cand) {
  sprintf("%s  %s", cand$model, ifelse(cand$fitted, sprintf("%.1f", cand$value), sprintf("(%.1f)", cand$value)))
}

candidate_fill <- function(cand) {
  ifelse(cand$chosen, "#E8A0A0", ifelse(cand$fitted, "grey60", "grey85"))
}

draw_candidates <- function(x, cand) {
  m <- nrow(cand)
  graphics::plot(NA, xlim = c(0, 1), ylim = c(m + 0.5, 0.5), xlab = "weight", ylab = "",
                 yaxt = "n", main = "", xaxs = "i")
  fit_title(candidate_title(x, cand), candidate_key)
  graphics::rect(0, cand$rank - 0.4, cand$weight, cand$rank + 0.4, col = candidate_fill(cand),
                 border = NA)
  graphics::text(0.01, cand$rank, candidate_label(cand), adj = 0, cex = 0.75,
                 col = ifelse(cand$chosen, "firebrick4", "black"), font = ifelse(cand$chosen, 2L, 1L))
  invisible(cand)
}

report_layout <- function(n_top, n, k = 3L) {
  rbind(if (n_top) fill_layout(n_top, k), if (n) fill_layout(n, k) + n_top)
}

# The layout of n panels in k columns without an empty cell: the last panel
# of a short last row spans the cells left in it.
fill_layout <- function(n, k) {
  rows <- ceiling(n / k)
  cells <- seq_len(rows * k)
  m <- pmin(cells, n)
  matrix(m, rows, k, byrow = TRUE)
}
