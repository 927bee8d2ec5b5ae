#' Information-criterion order selection.
#' @noRd
rs_ic_order <- function(x, criterion_name, method_name, max_order) .Call(wrap__rs_ic_order, x, criterion_name, method_name, max_order)

#' Fine–Hwang threshold order selection.
#' @noRd
rs_fh_order <- function(x, statistic_name, threshold_name, c, alpha, memory) .Call(wrap__rs_fh_order, x, statistic_name, threshold_name, c, alpha, memory)

#' Jirak's refitted order estimator q^(5).
#' @noRd
rs_jirak_order <- function(x, alpha, memory) .Call(wrap__rs_jirak_order, x, alpha, memory)

#' Bauer's SVC estimator of the McMillan degree.
#' @noRd
rs_svc_order <- function(x, penalty_name, window_factor, window) .Call(wrap__rs_svc_order, x, penalty_name, window_factor, window)

#' Hankel singular-value-threshold estimator.
#' @noRd
rs_hankel_svt_order <- function(x, c, k) .Call(wrap__rs_hankel_svt_order, x, c, k)

#' Sequential rank test on the autocovariance Hankel.
#' @noRd
rs_hankel_rank_order <- function(x, alpha, k) .Call(wrap__rs_hankel_rank_order, x, alpha, k)

#' Extended sample autocorrelation function.
#' @noRd
rs_eacf <- function(x, max_ar, max_ma, band) .Call(wrap__rs_eacf, x, max_ar, max_ma, band)

#' Hannan–Rissanen order selection and initial estimates.
#' @noRd
rs_hannan_rissanen <- function(x, max_p, max_q, erratum) .Call(wrap__rs_hannan_rissanen, x, max_p, max_q, erratum)

#' Order of integration by sequential unit-root tests.
#' @noRd
rs_integration_order <- function(x, max_d, alpha, test_name) .Call(wrap__rs_integration_order, x, max_d, alpha, test_name)

#' Q_n robust scale estimator (robustbase conventions).
#' @noRd
rs_qn <- function(x) .Call(wrap__rs_qn, x)

#' Q_n-based robust autocorrelations.
#' @noRd
rs_robust_acf <- function(x, max_lag) .Call(wrap__rs_robust_acf, x, max_lag)

#' Partial autocorrelations and innovation variances by Levinson.
#' @noRd
rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max)

