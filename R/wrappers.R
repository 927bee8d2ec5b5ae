#' Information-criterion order selection.
#' @noRd
rs_ic_order <- function(x, criterion_name, method_name, max_order) .Call(wrap__rs_ic_order, x, criterion_name, method_name, max_order)

#' Partial autocorrelations and innovation variances by Levinson.
#' @noRd
rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max)

