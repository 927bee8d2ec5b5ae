#' Q_n robust scale estimator (robustbase conventions).
#' @noRd
rs_qn <- function(x) .Call(wrap__rs_qn, x)

#' Q_n-based robust autocorrelations.
#' @noRd
rs_robust_acf <- function(x, max_lag) .Call(wrap__rs_robust_acf, x, max_lag)

#' Partial autocorrelations and innovation variances by Levinson.
#' @noRd
rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max)

