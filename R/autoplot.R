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
  caption <- paste(c(if (!is.null(sp$y2_label)) paste("dashed grey:", sp$y2_label),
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
    ggplot2::labs(title = sprintf("%s: extended ACF (x beyond %s standard errors)", object$series,
                                  fmt(object$band)),
                  x = "MA order q", y = "AR order p") +
    ggplot2::theme_minimal()
  if (object$found) {
    p <- p + ggplot2::annotate("point", x = object$q, y = object$p, shape = 1, size = 8,
                               colour = "red")
  }
  p
}
