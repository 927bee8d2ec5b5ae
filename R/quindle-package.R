#' quindle: identifying the orders of time-series models
#'
#' quindle answers the first question of a time-series analysis: which model
#' orders does this series call for? Every family of order estimators has one
#' function, and [identify_orders()] runs them all on a series and prints a
#' one-screen report.
#'
#' | question | functions |
#' |---|---|
#' | AR order p | [ar_order()] (information criteria), [threshold_order()] (Fine--Hwang threshold rules), [jirak_order()] (Jirak's refitted estimator) |
#' | ARMA orders (p, q) | [eacf_order()] (extended sample ACF), [hr_order()] (Hannan--Rissanen regressions) |
#' | McMillan degree | [svt_order()] (Hankel singular values), [rank_order()] (sequential rank test), [svc_order()] (Bauer's SVC) |
#' | order of integration d | [integration_order()] (sequential ADF or KPSS tests) |
#' | building blocks | [pacf_levinson()], [qn_scale()], [robust_acf()] |
#'
#' All estimators accept a numeric vector, an integer vector, a univariate
#' `ts` or a one-column matrix. The `*_order()` functions and
#' [identify_orders()] also accept many series at once (a list, a matrix or an
#' `mts`, one series per column) and spread them over a `parallel` cluster with
#' `cl =`.
#'
#' The numbers are computed by a C++17 core in a fixed order of floating-point
#' operations, so the same input gives the same bits on every run and every
#' number of workers.
#'
#' @section Missing values:
#' Every function takes `na.action`, by default [stats::na.fail()], which stops
#' on any `NA` and says where the first one is. [stats::na.contiguous()] uses
#' the longest stretch without missing values; `"interpolate"` fills them
#' (with `forecast::na.interp()` when forecast is installed, else linearly);
#' [stats::na.omit()] drops them. Each of the last two warns how many values
#' it filled or dropped: observations on both sides of a gap are never joined
#' silently. A time point missing from a regular tsibble's index is a missing
#' value like any other. A value still missing or infinite after `na.action`
#' is one error before any method runs.
#'
#' @keywords internal
#' @useDynLib quindle, .registration = TRUE
#' @importFrom stats na.fail
"_PACKAGE"
