#' McMillan degree by Bauer's singular-value criterion
#'
#' Estimates the McMillan degree of a stationary series (see [svt_order()])
#' from the canonical correlations between its future and its past, by the
#' singular-value criterion (SVC) of Bauer (2001).
#'
#' @details
#' Steps:
#' 1. The window length w is `window`, or by default
#'    \eqn{\max(2, \lfloor window.factor \cdot \hat p \rfloor)}{max(2, floor(window.factor * p))} with
#'    \eqn{\hat p}{p} the AR order chosen by AIC (as `ar_order(x, "aic")`); the
#'    default `window.factor` = 2 takes windows of twice the AIC order, the
#'    usual choice for subspace methods.
#' 2. The sample canonical correlations \eqn{\rho_1 \ge \dots \ge \rho_w}{rho_1 >= ... >= rho_w}
#'    between the future vectors \eqn{(x_t, \dots, x_{t+w-1})}{(x_t, ..., x_(t+w-1))} and the past
#'    vectors \eqn{(x_{t-1}, \dots, x_{t-w})}{(x_(t-1), ..., x_(t-w))} are computed from the demeaned
#'    series.
#' 3. The criterion of order i is
#'    \eqn{SVC(i) = \rho_{i+1}^2 + 2 i\, C(T) / T}{SVC(i) = rho_(i+1)^2 + 2 i C(T) / T}, i = 0, ..., w, with
#'    \eqn{\rho_{w+1} = 0}{rho_(w+1) = 0}, T the series length and \eqn{C(T) = \log T}{C(T) = log T}
#'    (`penalty = "log_t"`) or \eqn{w^2 \log T}{w^2 log T} (`"fp_log_t"`, which counts the
#'    f p entries of the two windows). The degree is the first minimum.
#'
#' The series needs at least 4w observations; the default window is capped
#' at \eqn{\lfloor n/4 \rfloor}{floor(n/4)}, so the shortest series that runs under the
#' defaults has 4. A series whose values are all equal is refused with "'x'
#' is constant".
#'
#' @inheritParams ar_order
#' @param penalty The penalty \eqn{C(T)}: `"log_t"` or `"fp_log_t"` (also
#'   spelt `"logt"`, `"fplogt"`).
#' @param window.factor The multiple of the AIC order that gives the default
#'   window (a positive number); not used when `window` is given.
#' @param window The window length w (future and past alike), at least 1;
#'   `NULL` uses the default in Details.
#'
#' @return An object of class `c("svc_order", "quindle_order")`, a list with
#'   \item{order}{the estimated degree.}
#'   \item{correlations}{the w canonical correlations, in descending order.}
#'   \item{values}{the criterion SVC(0), ..., SVC(w).}
#'   \item{penalty, window_factor, window}{the options used (`window` is the
#'     w used).}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Akaike, H. (1975). Markovian representation of stochastic processes by
#' canonical variables. *SIAM Journal on Control*, 13(1), 162--173.
#'
#' Bauer, D. (2001). Order estimation for subspace methods. *Automatica*,
#' 37(10), 1561--1573.
#'
#' Akaike, H. (1974). A new look at the statistical model identification.
#' *IEEE Transactions on Automatic Control*, 19(6), 716--723.
#'
#' @family order estimators
#' @examples
#' svc_order(LakeHuron)
#' fit <- svc_order(WWWusage, window = 6)
#' summary(fit)
#' plot(fit)
#' @export
svc_order <- function(x, penalty = c("log_t", "fp_log_t"), window.factor = 2, window = NULL,
                      na.action = na.fail, cl = NULL, var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_svc_order,
             svc_options(penalty, window.factor, window), match.call(), var)
}

svc_penalties <- c("log_t", "fp_log_t")

svc_options <- function(penalty = svc_penalties, window.factor = 2, window = NULL) {
  list(penalty = match_option(penalty, "penalty", svc_penalties,
                              c(logt = "log_t", fplogt = "fp_log_t")),
       window.factor = check_number(window.factor, "window.factor", min = 0, strict = TRUE),
       window = check_count(window, "window", min = 1L))
}

svc_penalty_names <- c(log_t = "logt", fp_log_t = "fplogt")

# The window for the core: NULL (the core's default, max(2, floor(factor *
# p)) with p the AIC order) where that window fits the series (4w
# observations), else the largest window that does. The AIC order is only
# computed when the largest default window could exceed the cap, and it is
# passed on when the core's own AIC fit (with the uncapped default order)
# could not run on the series.
svc_window <- function(s, o) {
  if (!is.null(o$window)) return(o$window)
  n <- s$n_used
  cap <- as.integer(n %/% 4L)
  if (cap < 1L) return(1L)
  if (4 * max(2, floor(o$window.factor * default_order_max(n))) <= n) return(NULL)
  p <- tryCatch(fit_ar_order(s, ar_options("aic"))$order, error = function(e) NULL)
  if (is.null(p)) return(NULL)
  w <- max(2, floor(o$window.factor * p))   # (a double: a huge factor is capped, not NA)
  if (w > cap) cap else if (default_order_max(n) > ar_order_cap(n, "yule_walker")) as.integer(w) else NULL
}

fit_svc_order <- function(s, o) {
  r <- core(rs_svc_order(s$x, svc_penalty_names[[o$penalty]], o$window.factor, svc_window(s, o)))
  structure(list(order = r$order, correlations = r$correlations, values = r$values,
                 penalty = o$penalty, window_factor = o$window.factor, window = r$f),
            class = c("svc_order", "quindle_order"))
}
