#' Information-criterion order selection.
#' @noRd
rs_ic_order <- function(x, criterion_name, method_name, max_order) .Call(wrap__rs_ic_order, x, criterion_name, method_name, max_order)

#' Bauer's SVC estimator of the McMillan degree.
#' @noRd
rs_svc_order <- function(x, penalty_name, window_factor, window) .Call(wrap__rs_svc_order, x, penalty_name, window_factor, window)

#' Hankel singular-value-threshold estimator.
#' @noRd
rs_hankel_svt_order <- function(x, c, k) .Call(wrap__rs_hankel_svt_order, x, c, k)

#' Sequential rank test on the autocovariance Hankel.
#' @noRd
rs_hankel_rank_order <- function(x, alpha, k) .Call(wrap__rs_hankel_rank_order, x, alpha, k)

#' Partial autocorrelations and innovation variances by Levinson.
#' @noRd
rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max)

