#' Information-criterion order selection.
#' @noRd
rs_ic_order <- function(x, criterion_name, method_name, max_order) .Call(wrap__rs_ic_order, x, criterion_name, method_name, max_order)

#' Extended sample autocorrelation function.
#' @noRd
rs_eacf <- function(x, max_ar, max_ma, band) .Call(wrap__rs_eacf, x, max_ar, max_ma, band)

#' Hannan–Rissanen order selection and initial estimates.
#' @noRd
rs_hannan_rissanen <- function(x, max_p, max_q, erratum) .Call(wrap__rs_hannan_rissanen, x, max_p, max_q, erratum)

#' Partial autocorrelations and innovation variances by Levinson.
#' @noRd
rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max)

