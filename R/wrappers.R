#' Partial autocorrelations and innovation variances by Levinson.
#' @noRd
rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max)

