# ggplot2 versions of the plots. ggplot2 is only suggested: these methods are
# registered for ggplot2::autoplot when ggplot2 is loaded (the delayed
# S3method() registration of the NAMESPACE file).

# A ggplot2 title does not wrap: a long one is broken after the series name.
gg_title <- function(main, width = 70L) {
  long <- nchar(main) > width
  main[long] <- sub(": ", ":\n", main[long], fixed = TRUE)
  main
}

gg_spec <- function(sp) {
  if (!length(sp$y)) {
    return(ggplot2::ggplot() + ggplot2::ggtitle(sp$main) +
             ggplot2::annotate("text", x = 0, y = 0,
                               label = "no coefficients: the selected model is white noise") +
             ggplot2::theme_void())
  }
  df <- data.frame(x = sp$x, y = sp$y)
  p <- ggplot2::ggplot(df, ggplot2::aes(x = .data$x, y = .data$y))
  if (!is.null(sp$reject_below)) {
    p <- p + ggplot2::annotate("rect", xmin = -Inf, xmax = Inf, ymin = min(sp$ylim %||% sp$y) / 10,
                               ymax = sp$reject_below, fill = "#F6DADA") +
      ggplot2::annotate("text", x = -Inf, y = sp$reject_below, label = "  rejected", hjust = 0,
                        vjust = 1.5, colour = "firebrick", size = 3)
  }
  if (sp$type == "h") {
    p <- p + ggplot2::geom_hline(yintercept = 0, colour = "grey50") +
      ggplot2::geom_segment(ggplot2::aes(xend = .data$x, yend = 0), linewidth = 1.2)
  } else {
    if (length(sp$x) > 1L) p <- p + ggplot2::geom_line()
    p <- p + ggplot2::geom_point()
  }
  if (!is.null(sp$y2)) {
    if (length(sp$x) > 1L) {
      p <- p + ggplot2::geom_line(data = data.frame(x = sp$x, y = sp$y2), linetype = 2,
                                  colour = "grey30")
    }
    p <- p + ggplot2::geom_point(data = data.frame(x = sp$x, y = sp$y2), shape = 2, colour = "grey30")
  }
  if (!is.null(sp$ref)) {
    p <- p + ggplot2::geom_hline(yintercept = sp$ref, linetype = 2, colour = "blue")
  }
  if (length(sp$mark)) {
    p <- p + ggplot2::geom_point(data = df[sp$mark, , drop = FALSE], colour = "red", size = 3)
  }
  if (is.null(sp$xlim)) {
    p <- p + ggplot2::scale_x_continuous(breaks = x_breaks(sp$x), labels = sp$labels %||% x_breaks(sp$x))
  } else {
    p <- p + ggplot2::scale_x_continuous(breaks = integer_breaks(sp$xlim), limits = sp$xlim + c(-0.5, 0.5))
  }
  if (sp$log_y) {
    p <- p + ggplot2::scale_y_log10()
  } else if (sp$integer_y) {
    p <- p + ggplot2::scale_y_continuous(breaks = function(r) integer_breaks(r))
  }
  if (!is.null(sp$ylim)) p <- p + ggplot2::coord_cartesian(ylim = sp$ylim)
  caption <- paste(c(sp$note, if (!is.null(sp$y2_label)) paste("dashed grey:", sp$y2_label),
                     if (!is.null(sp$ref_label)) paste("dashed blue:", sp$ref_label)),
                   collapse = "; ")
  p + ggplot2::labs(title = gg_title(sp$main), x = sp$xlab, y = sp$ylab,
                    caption = if (nzchar(caption)) caption)
}

# The ggplot2 pronoun .data, named here for R CMD check.
utils::globalVariables(".data")

#' ggplot2 graphs of the order estimates
#'
#' With \pkg{ggplot2} installed, `ggplot2::autoplot()` draws the graph of
#' [plot()][quindle_order] for any result of the order estimators, of
#' [identify_orders()], of their many-series forms and of [pacf_levinson()]
#' and [robust_acf()], as a `ggplot` object that can be modified further.
#' No other package is needed: the methods are registered with ggplot2's own
#' generic when ggplot2 is loaded.
#'
#' @param object A result of one of the order estimators, such as
#'   [ar_order()], or of [identify_orders()], [pacf_levinson()] or
#'   [robust_acf()].
#' @param ... Ignored.
#'
#' @return A `ggplot` object.
#'
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   ggplot2::autoplot(ar_order(LakeHuron))
#'   ggplot2::autoplot(eacf_order(LakeHuron))
#'   ggplot2::autoplot(pacf_levinson(LakeHuron))
#' }
#' @name autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.quindle_order <- function(object, ...) {
  gg_spec(plot_spec(object))
}


#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.eacf_order <- function(object, ...) {
  g <- eacf_grid(object)
  p <- ggplot2::ggplot(g, ggplot2::aes(x = .data$ma, y = .data$ar, label = .data$mark)) +
    ggplot2::geom_text(ggplot2::aes(colour = .data$mark, fontface = ifelse(.data$mark == "X", "bold", "plain")),
                       show.legend = FALSE) +
    ggplot2::scale_colour_manual(values = eacf_mark_colours) +
    ggplot2::scale_y_reverse(breaks = 0:object$ar_max) +
    ggplot2::scale_x_continuous(breaks = 0:object$ma_max, position = "top") +
    ggplot2::labs(title = gg_title(eacf_title(object)), x = "MA order q", y = "AR order p",
                  caption = if (object$found) paste0(eacf_key(object), "; shaded: the triangle")
                    else paste0(eacf_none_text, ": none selected")) +
    ggplot2::theme_minimal()
  tri <- eacf_triangle(object)
  if (nrow(tri)) {
    p$layers <- c(ggplot2::geom_tile(data = tri, ggplot2::aes(x = .data$ma, y = .data$ar),
                                     inherit.aes = FALSE, fill = "#FDE2C8"), p$layers)
  }
  if (object$found) {
    p <- p + ggplot2::annotate("point", x = object$q, y = object$p, shape = 1, size = 8,
                               colour = "red")
  }
  p
}

#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.hr_order <- function(object, ...) {
  if (is.null(object$criterion)) return(gg_spec(plot_spec(object)))
  g <- hr_grid(object)
  cap <- hr_cap(g)
  g$fill <- pmin(g$excess, cap)
  g$dark <- !is.na(g$excess) & g$excess < cap / 2
  sel <- data.frame(ma = object$q, ar = object$p)
  ggplot2::ggplot(g, ggplot2::aes(x = .data$ma, y = .data$ar)) +
    ggplot2::geom_tile(ggplot2::aes(fill = .data$fill), colour = "white") +
    ggplot2::geom_text(ggplot2::aes(label = .data$label, colour = .data$dark), size = 3,
                       show.legend = FALSE) +
    ggplot2::scale_colour_manual(values = c(`TRUE` = "white", `FALSE` = "black")) +
    ggplot2::geom_tile(data = sel, fill = NA, colour = "red", linewidth = 1.2) +
    ggplot2::scale_fill_gradientn(colours = grDevices::hcl.colors(64, "YlGnBu"), limits = c(0, cap),
                                  na.value = "grey90", name = "criterion\nabove the\nminimum",
                                  breaks = c(0, cap / 2, cap),
                                  labels = c("0", fmt(cap / 2, 2), paste0(">= ", fmt(cap, 2)))) +
    ggplot2::scale_y_reverse(breaks = unique(g$ar)) +
    ggplot2::scale_x_continuous(breaks = unique(g$ma)) +
    ggplot2::labs(title = gg_title(hr_title(object)), x = "MA order q", y = "AR order p",
                  caption = "the value is the criterion (lower is better); red box: the selected (p, q)") +
    ggplot2::theme_minimal()
}

# The bars of an "acf" object with its band: the white-noise band
# +/- 1.96 / sqrt(n) of the partial autocorrelations (Quenouille, 1949), or the
# widened Bartlett band of the robust autocorrelations.
gg_acf <- function(x, ylab, title, band, band_label) {
  df <- data.frame(lag = drop(x$lag), value = drop(x$acf), band = band)
  ggplot2::ggplot(df, ggplot2::aes(x = .data$lag, y = .data$value)) +
    ggplot2::geom_hline(yintercept = 0, colour = "grey50") +
    ggplot2::geom_segment(ggplot2::aes(xend = .data$lag, yend = 0), linewidth = 1) +
    ggplot2::geom_line(data = df[!is.na(df$band), , drop = FALSE], ggplot2::aes(y = .data$band),
                       linetype = 2, colour = "blue") +
    ggplot2::geom_line(data = df[!is.na(df$band), , drop = FALSE], ggplot2::aes(y = -.data$band),
                       linetype = 2, colour = "blue") +
    ggplot2::labs(title = gg_title(title), x = "lag", y = ylab, caption = paste("dashed blue:", band_label))
}

#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.levinson_pacf <- function(object, ...) {
  band <- rep(stats::qnorm(0.975) / sqrt(object$n.used), length(object$acf))
  gg_acf(object, "partial autocorrelation",
         sprintf("%s: partial autocorrelations (Levinson-Durbin)", series_label(object$series)), band,
         "+/- 1.96 / sqrt(n), the white-noise band")
}

#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.robust_acf <- function(object, ...) {
  gg_acf(object, "robust autocorrelation",
         sprintf("%s: Q_n robust autocorrelations", series_label(object$series)), robust_acf_band(object),
         "+/- 1.96 x 1.15 x Bartlett standard error")
}

# The report's panels as facets of one ggplot. Each strip names the panel
# and its axes (facets share one pair of axis titles); reference lines and
# critical values are drawn per panel. The EACF is drawn with row p at
# y = -p so that row 0 is on top; its axis is labelled p. The candidates are
# drawn as bars of their weight, best at the top (y = -rank).
report_facet <- function(r, x) {
  if (inherits(r, "eacf_order")) {
    g <- eacf_grid(r)
    panel <- sprintf("EACF, %s\nrow: AR order p, column: MA order q",
                     if (r$found) sprintf("vertex (%d, %d); X strong", r$p, r$q) else "no vertex; X strong")
    return(list(pts = data.frame(panel = panel, x = g$ma, y = -g$ar, label = g$mark,
                                 mark = r$found & g$ar == r$p & g$ma == r$q, type = "text"),
                ref = NULL, y2 = NULL))
  }
  facet_of_spec(report_spec(r, x))
}

facet_of_spec <- function(sp) {
  keep <- rep(TRUE, length(sp$x))
  title <- sub("^[^:]*: ", "", sp$main)
  # An off-scale order 0 (see plot_spec.ar_order) is left out of the panel.
  if (!is.null(sp$ylim) && !sp$log_y) {
    keep <- sp$y >= sp$ylim[1L] & sp$y <= sp$ylim[2L]
    if (!all(keep)) title <- paste0(title, " (order 0 off the scale)")
  }
  if (!is.null(sp$note) && grepl("^red: seasonal", sp$note)) title <- paste0(title, "; ", sp$note)
  y <- if (sp$log_y) log10(sp$y) else sp$y
  panel <- sprintf("%s\ny: %s%s, x: %s", paste(strwrap(title, 36L), collapse = "\n"), sp$ylab,
                   if (sp$log_y) " (log10)" else "", sp$xlab)
  list(pts = data.frame(panel = panel, x = sp$x, y = y, label = NA_character_,
                        mark = seq_along(sp$x) %in% sp$mark,
                        type = if (sp$type == "h") "h" else if (sp$type == "l") "l" else "b")[keep, , drop = FALSE],
       ref = if (!is.null(sp$ref)) data.frame(panel = panel, y = if (sp$log_y) log10(sp$ref) else sp$ref,
                                              label = sp$ref_label),
       y2 = if (!is.null(sp$y2)) data.frame(panel = panel, x = sp$x, y = sp$y2, label = sp$y2_label)[keep, , drop = FALSE])
}

candidate_facet <- function(x, cand) {
  panel <- sprintf("%s\n%s\ny: candidate, x: weight", candidate_title(x, cand),
                   paste(strwrap(candidate_key, 36L), collapse = "\n"))
  list(pts = data.frame(panel = panel, x = cand$weight, y = -cand$rank, label = NA_character_,
                        mark = cand$chosen, type = "cand", text = candidate_label(cand),
                        fill = candidate_fill(cand)),
       ref = NULL, y2 = NULL)
}

#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.order_report <- function(object, ...) {
  cand <- candidate_rows(object)
  facets <- c(lapply(report_series_specs(object), facet_of_spec),
              lapply(report_panels(object), report_facet, x = object),
              if (!is.null(cand)) list(candidate_facet(object, cand)))
  if (!length(facets)) {
    return(ggplot2::ggplot() + ggplot2::ggtitle(sprintf("%s: every method failed", series_label(object$series))) +
             ggplot2::theme_void())
  }
  cols <- c("panel", "x", "y", "label", "mark", "type")
  df <- do.call(rbind, lapply(facets, function(f) f$pts[cols]))
  # The facets in the order of the panels of plot().
  lv <- unique(df$panel)
  df$panel <- factor(df$panel, levels = lv)
  refs <- do.call(rbind, lapply(facets, `[[`, "ref"))
  y2 <- do.call(rbind, lapply(facets, `[[`, "y2"))
  if (!is.null(refs)) refs$panel <- factor(refs$panel, levels = lv)
  if (!is.null(y2)) y2$panel <- factor(y2$panel, levels = lv)
  txt <- df[df$type == "text", , drop = FALSE]
  eacf_p <- if (nrow(txt)) sort(unique(-txt$y)) else integer(0)
  # The EACF facet is the one whose y range is exactly [-ar.max, 0] (ggplot2
  # passes the range widened by 5 % on each side); its breaks are the rows
  # and its labels the AR orders.
  is_eacf <- function(lim) {
    if (!length(eacf_p)) return(FALSE)
    P <- max(eacf_p)
    isTRUE(all.equal(lim, c(-P, 0))) || isTRUE(all.equal(lim, c(-P, 0) + c(-0.05, 0.05) * P))
  }
  # The candidates facet spans [-m - 0.4, -0.6], widened likewise: no ticks,
  # the bars carry their labels.
  m <- if (is.null(cand)) 0L else nrow(cand)
  is_cand <- function(lim) {
    m > 0L && isTRUE(all.equal(lim, c(-m - 0.4, -0.6) + c(-0.05, 0.05) * (m - 0.2)))
  }
  y_breaks <- function(lim) if (is_eacf(lim)) -eacf_p else if (is_cand(lim)) numeric(0) else pretty(lim)
  y_labels <- function(b) {
    out <- if (length(eacf_p) && identical(sort(-b[!is.na(b)]), as.numeric(eacf_p))) format(-b, trim = TRUE)
      else format(b, trim = TRUE, drop0trailing = TRUE)
    out[is.na(b)] <- ""
    out
  }
  lines <- df[df$type %in% c("b", "l"), , drop = FALSE]
  # A line needs two points (an ADF panel at d = 0 has one).
  lines <- lines[lines$panel %in% names(which(table(lines$panel) > 1L)), , drop = FALSE]
  bars <- df[df$type == "h", , drop = FALSE]
  p <- ggplot2::ggplot(df, ggplot2::aes(x = .data$x, y = .data$y)) +
    ggplot2::geom_blank() +
    ggplot2::geom_line(data = lines) +
    ggplot2::geom_point(data = df[df$type == "b", , drop = FALSE])
  if (nrow(bars)) {
    p <- p + ggplot2::geom_hline(data = data.frame(panel = factor(unique(as.character(bars$panel)), levels = lv)),
                                 ggplot2::aes(yintercept = 0), colour = "grey50") +
      ggplot2::geom_segment(data = bars, ggplot2::aes(xend = .data$x, yend = 0), linewidth = 1)
  }
  if (!is.null(refs) && nrow(refs)) {
    p <- p + ggplot2::geom_hline(data = refs, ggplot2::aes(yintercept = .data$y), linetype = 2,
                                 colour = "blue")
  }
  if (!is.null(y2) && nrow(y2)) {
    y2l <- y2[y2$panel %in% names(which(table(y2$panel) > 1L)), , drop = FALSE]
    p <- p + ggplot2::geom_line(data = y2l, linetype = 2, colour = "grey30") +
      ggplot2::geom_point(data = y2, shape = 2, colour = "grey30")
  }
  marked <- df$mark & df$type %in% c("b", "l")
  p <- p + ggplot2::geom_point(data = df[marked, , drop = FALSE], colour = "red", size = 3)
  if (any(bars$mark)) {
    p <- p + ggplot2::geom_segment(data = bars[bars$mark, , drop = FALSE],
                                   ggplot2::aes(xend = .data$x, yend = 0), colour = "red", linewidth = 1.3)
  }
  if (!is.null(cand)) {
    cf <- facets[[length(facets)]]$pts
    cf$panel <- factor(cf$panel, levels = lv)
    p <- p + ggplot2::geom_rect(data = cf, ggplot2::aes(xmin = 0, xmax = .data$x, ymin = .data$y - 0.4,
                                                        ymax = .data$y + 0.4),
                                fill = cf$fill, inherit.aes = FALSE) +
      ggplot2::geom_text(data = cf, ggplot2::aes(x = 0, y = .data$y, label = .data$text), hjust = 0,
                         size = 2.4, inherit.aes = FALSE)
  }
  if (nrow(txt)) {
    p <- p + ggplot2::geom_text(data = txt, ggplot2::aes(label = .data$label, colour = .data$label),
                                show.legend = FALSE) +
      ggplot2::scale_colour_manual(values = eacf_mark_colours) +
      ggplot2::geom_point(data = txt[txt$mark, , drop = FALSE], shape = 1, size = 6, colour = "red")
  }
  notes <- c(if (!is.null(refs) && nrow(refs)) paste("dashed blue:", paste(unique(refs$label), collapse = ", ")),
             if (!is.null(y2) && nrow(y2)) paste("dashed grey:", paste(unique(y2$label), collapse = ", ")))
  # As many columns as leave no facet slot empty, three where that is a tie.
  k <- length(lv)
  ncol <- if (k <= 3L) k else {
    opts <- 3:4
    opts[which.min(ceiling(k / opts) * opts - k)]
  }
  p + ggplot2::facet_wrap(~panel, scales = "free", ncol = ncol) +
    ggplot2::scale_x_continuous(breaks = function(r) {
      b <- integer_breaks(r)
      # The weights of the candidates lie in [0, 1]; a one-point order axis
      # is symmetric about its point.
      if (length(b) < 2L && r[1L] < 0 && r[2L] > -2 * r[1L]) pretty(r, 3L) else if (length(b) > 6L) pretty(r, 4L) else b
    }) +
    ggplot2::scale_y_continuous(breaks = y_breaks, labels = y_labels) +
    ggplot2::labs(x = NULL, y = NULL, caption = if (length(notes)) paste(strwrap(paste(notes, collapse = "; "), 150L), collapse = "\n"),
                  title = sprintf("%s: answer %s", series_label(object$series), answer_text(object$answer))) +
    ggplot2::theme(strip.text = ggplot2::element_text(size = 7))
}

#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.quindle_order_list <- function(object, ...) {
  est <- plotted_estimates(object)
  if (!length(est)) {
    return(ggplot2::ggplot() + ggplot2::ggtitle("no estimates: every series failed") +
             ggplot2::theme_void())
  }
  reports <- any(vapply(object, inherits, logical(1), what = c("order_report", "order_brief")))
  pct <- order_percent(est)
  long <- data.frame(estimate = factor(rep(colnames(pct), each = nrow(pct)), levels = colnames(pct)),
                     order = rep(as.integer(rownames(pct)), ncol(pct)), percent = as.vector(pct))
  title <- sprintf("Selected orders of %d series", length(object))
  if (ncol(pct) == 1L) {
    return(ggplot2::ggplot(long, ggplot2::aes(x = .data$order, y = .data$percent)) +
             ggplot2::geom_col(fill = "grey60") +
             ggplot2::geom_text(ggplot2::aes(label = percent_label(.data$percent)), vjust = -0.4, size = 3) +
             ggplot2::scale_x_continuous(breaks = function(r) integer_breaks(r)) +
             ggplot2::labs(title = title, subtitle = list_title(object),
                           x = sprintf("selected %s", colnames(pct)), y = "% of series") +
             ggplot2::theme_minimal())
  }
  long$group <- estimate_groups(as.character(long$estimate), reports)
  long <- long[long$percent > 0, , drop = FALSE]
  ggplot2::ggplot(long, ggplot2::aes(x = .data$estimate, y = .data$order, fill = .data$percent)) +
    ggplot2::geom_tile() +
    ggplot2::geom_text(ggplot2::aes(label = percent_label(.data$percent),
                                    colour = .data$percent > 50), size = 3, show.legend = FALSE) +
    ggplot2::scale_colour_manual(values = c(`TRUE` = "white", `FALSE` = "black")) +
    ggplot2::scale_fill_gradient(low = "grey95", high = "grey30", limits = c(0, 100),
                                 name = "% of series") +
    ggplot2::scale_y_continuous(breaks = function(r) integer_breaks(r)) +
    ggplot2::facet_grid(~group, scales = "free_x", space = "free_x") +
    ggplot2::labs(title = title, subtitle = "the percentage of the series at each selected order",
                  x = NULL, y = "selected order") +
    ggplot2::theme_minimal() +
    ggplot2::theme(axis.text.x = ggplot2::element_text(angle = 90, hjust = 1, vjust = 0.5))
}
