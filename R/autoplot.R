# ggplot2 versions of the plots. ggplot2 is only suggested: these methods are
# registered for ggplot2::autoplot when ggplot2 is loaded (the delayed
# S3method() registration of the NAMESPACE file).

gg_spec <- function(sp) {
  if (!length(sp$y)) {
    return(ggplot2::ggplot() + ggplot2::ggtitle(sp$main) +
             ggplot2::annotate("text", x = 0, y = 0,
                               label = "no coefficients: the selected model is white noise") +
             ggplot2::theme_void())
  }
  df <- data.frame(x = sp$x, y = sp$y)
  p <- ggplot2::ggplot(df, ggplot2::aes(x = .data$x, y = .data$y))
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
  p <- p + ggplot2::scale_x_continuous(breaks = x_breaks(sp$x),
                                        labels = sp$labels %||% x_breaks(sp$x))
  if (!is.null(sp$ylim)) p <- p + ggplot2::coord_cartesian(ylim = sp$ylim)
  caption <- paste(c(sp$note, if (!is.null(sp$y2_label)) paste("dashed grey:", sp$y2_label),
                     if (!is.null(sp$ref_label)) paste("dashed blue:", sp$ref_label)),
                   collapse = "; ")
  p + ggplot2::labs(title = sp$main, x = sp$xlab, y = sp$ylab,
                    caption = if (nzchar(caption)) caption)
}

# The ggplot2 pronoun .data, named here for R CMD check.
utils::globalVariables(".data")

#' ggplot2 graphs of the order estimates
#'
#' With \pkg{ggplot2} installed, `ggplot2::autoplot()` draws the graph of
#' [plot()][quindle_order] for any result of the order estimators, as a
#' `ggplot` object that can be modified further.
#'
#' @param object A result of one of the order estimators, such as
#'   [ar_order()].
#' @param ... Ignored.
#'
#' @return A `ggplot` object.
#'
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   ggplot2::autoplot(ar_order(LakeHuron))
#'   ggplot2::autoplot(eacf_order(LakeHuron))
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
    ggplot2::geom_text(ggplot2::aes(colour = .data$mark), show.legend = FALSE) +
    ggplot2::scale_colour_manual(values = c(x = "black", o = "grey50")) +
    ggplot2::scale_y_reverse(breaks = 0:object$ar_max) +
    ggplot2::scale_x_continuous(breaks = 0:object$ma_max, position = "top") +
    ggplot2::labs(title = eacf_title(object), x = "MA order q", y = "AR order p",
                  caption = if (!object$found) "no triangle of insignificant cells: no (p, q) selected") +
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
  # White labels on the darker (lower) half of the scale.
  g$dark <- !is.na(g$criterion) & g$criterion < mean(range(g$criterion, na.rm = TRUE))
  ggplot2::ggplot(g, ggplot2::aes(x = .data$ma, y = .data$ar, fill = .data$criterion)) +
    ggplot2::geom_tile(colour = "white") +
    ggplot2::geom_text(ggplot2::aes(label = ifelse(is.na(.data$criterion), "-",
                                                   formatC(.data$criterion, digits = 3,
                                                           format = "f")),
                                    colour = .data$dark), size = 3, show.legend = FALSE) +
    ggplot2::scale_colour_manual(values = c(`TRUE` = "white", `FALSE` = "black")) +
    ggplot2::annotate("point", x = object$q, y = object$p, shape = 1, size = 10, colour = "red", stroke = 1.2) +
    ggplot2::scale_fill_distiller(palette = "YlGnBu", na.value = "grey90",
                                  name = "criterion\n(lower is better)") +
    ggplot2::scale_y_reverse(breaks = g$ar) +
    ggplot2::scale_x_continuous(breaks = g$ma) +
    ggplot2::labs(title = hr_title(object), x = "MA order q", y = "AR order p") +
    ggplot2::theme_minimal()
}

#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.order_report <- function(object, ...) {
  panels <- report_panels(object)
  rows <- lapply(panels, function(r) {
    if (inherits(r, "eacf_order")) {
      g <- eacf_grid(r)
      return(data.frame(panel = "EACF: x significant (row p, column q)", x = g$ma, y = -g$ar,
                        label = g$mark, mark = !is.na(r$p) & g$ar == r$p & g$ma == r$q))
    }
    sp <- plot_spec(r)
    data.frame(panel = sub("^[^:]*: ", "", sp$main), x = sp$x, y = sp$y, label = NA_character_,
               mark = seq_along(sp$x) %in% sp$mark)
  })
  df <- do.call(rbind, rows)
  pts <- df[is.na(df$label), , drop = FALSE]
  txt <- df[!is.na(df$label), , drop = FALSE]
  ggplot2::ggplot(pts, ggplot2::aes(x = .data$x, y = .data$y)) +
    ggplot2::geom_line() + ggplot2::geom_point() +
    ggplot2::geom_point(data = pts[pts$mark, , drop = FALSE], colour = "red", size = 3) +
    ggplot2::geom_text(data = txt, ggplot2::aes(label = .data$label), colour = "grey30") +
    ggplot2::geom_point(data = txt[txt$mark, , drop = FALSE], shape = 1, size = 6, colour = "red") +
    ggplot2::facet_wrap(~panel, scales = "free") +
    ggplot2::scale_x_continuous(breaks = function(r) integer_breaks(r)) +
    ggplot2::labs(x = NULL, y = NULL,
                  title = sprintf("%s: answer %s", series_label(object$series), answer_text(object$answer)))
}

#' @rdname autoplot.quindle_order
#' @exportS3Method ggplot2::autoplot
autoplot.quindle_order_list <- function(object, ...) {
  est <- list_estimates(object)
  est <- est[vapply(est, function(v) any(!is.na(v)), logical(1))]
  long <- do.call(rbind, lapply(names(est), function(m) {
    v <- est[[m]][!is.na(est[[m]])]
    if (!length(v)) return(NULL)
    tab <- table(v)
    data.frame(method = m, order = as.integer(names(tab)), share = as.numeric(tab) / length(v))
  }))
  long$method <- factor(long$method, levels = names(est))
  ggplot2::ggplot(long, ggplot2::aes(x = .data$method, y = .data$order, fill = .data$share)) +
    ggplot2::geom_tile() +
    ggplot2::geom_text(ggplot2::aes(label = round(100 * .data$share)), size = 3) +
    ggplot2::scale_fill_gradient(low = "grey95", high = "grey30", limits = c(0, 1)) +
    ggplot2::scale_y_continuous(breaks = function(r) integer_breaks(r)) +
    ggplot2::labs(title = sprintf("Selected orders of %d series (percent)", length(object)),
                  x = NULL, y = "selected order") +
    ggplot2::theme_minimal() +
    ggplot2::theme(axis.text.x = ggplot2::element_text(angle = 90, hjust = 1))
}
