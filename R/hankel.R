#' McMillan degree by Hankel singular-value thresholding
#'
#' Estimates the McMillan degree of a stationary series (the smallest state
#' dimension of a linear state-space model for it, equivalently the rank of
#' the infinite Hankel matrix of its autocovariances; an ARMA(p, q) series has
#' degree max(p, q)) by counting the singular values of a finite Hankel matrix
#' of sample autocovariances that exceed a data-driven threshold.
#'
#' @details
#' Steps:
#' 1. The sample autocovariances \eqn{\hat\gamma(0), \dots, \hat\gamma(2K)}{gamma(0), ..., gamma(2K)}
#'    are computed (divisor n) and arranged in the K by K Hankel matrix
#'    \eqn{H_{ij} = \hat\gamma(i + j - 1)}{H_ij = gamma(i + j - 1)}, i, j = 1, ..., K.
#' 2. Its singular values \eqn{s_1 \ge \dots \ge s_K}{s_1 >= ... >= s_K} are compared with
#'    \eqn{\xi = c \sqrt{2 \sum_{j=0}^{2K} \hat\gamma(j)^2} \sqrt{K \log n / n}}{xi = c sqrt(2 sum_(j=0)^(2K) gamma(j)^2) sqrt(K log n / n)},
#'    with c = `threshold.constant`, a multiple of the size of the sampling error of H times
#'    \eqn{\sqrt{\log n}}{sqrt(log n)}, so that the singular values due to noise fall
#'    below it as n grows while those of the signal stay above.
#' 3. The degree is the number of leading singular values above \eqn{\xi}{xi}.
#'
#' The degree does not depend on the units of the series: the comparison is
#' made on the autocovariances multiplied by the power of four that brings
#' \eqn{\hat\gamma(0)}{gamma(0)} into [1, 4), an exact change of units, and the
#' singular values and \eqn{\xi}{xi} are reported in the units of the
#' autocovariances of `x`.
#'
#' Default of `k`: \eqn{K = \max(2, \min(\lceil 2 \log \max(n, 3) \rceil,
#' \lfloor n/4 \rfloor))}{K = max(2, min(ceiling(2 log max(n, 3)), floor(n/4)))}, a size growing like \eqn{\log n}{log n} (10 for n = 98, 11
#' for n = 200). The series needs at least 2K + 2 observations, which the
#' default always leaves: the shortest series that runs under the defaults
#' has 6. A series whose values are all equal is refused with "'x' is
#' constant".
#'
#' @inheritParams ar_order
#' @param threshold.constant The constant c of the threshold \eqn{\xi}{xi}, a
#'   non-negative number.
#' @param k The size K of the Hankel matrix, at least 2; `NULL` uses the
#'   default in Details.
#'
#' @return An object of class `c("svt_order", "quindle_order")`, a list with
#'   \item{order}{the estimated degree.}
#'   \item{singular_values}{the K singular values, in descending order.}
#'   \item{xi}{the threshold \eqn{\xi}{xi}.}
#'   \item{threshold_constant, k}{the options used (`k` is the K used).}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Akaike, H. (1975). Markovian representation of stochastic processes by
#' canonical variables. *SIAM Journal on Control*, 13(1), 162--173.
#'
#' Hannan, E. J. and Deistler, M. (1988). *The Statistical Theory of Linear
#' Systems*. Wiley, New York.
#'
#' @family order estimators
#' @examples
#' svt_order(LakeHuron)
#' fit <- svt_order(lh, threshold.constant = 0.5)
#' summary(fit)
#' plot(fit)
#' @export
svt_order <- function(x, threshold.constant = 1, k = NULL, na.action = na.fail, cl = NULL,
                      var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_svt_order,
             svt_options(threshold.constant, k), match.call(), var)
}

svt_options <- function(threshold.constant = 1, k = NULL) {
  list(constant = check_number(threshold.constant, "threshold.constant", min = 0),
       k = check_count(k, "k", min = 2L))
}

fit_svt_order <- function(s, o) {
  r <- core(rs_hankel_svt_order(s$x, o$constant, o$k))
  structure(list(order = r$order, singular_values = r$singular_values, xi = r$xi,
                 threshold_constant = o$constant, k = r$k),
            class = c("svt_order", "quindle_order"))
}

#' McMillan degree by a sequential rank test on the autocovariance Hankel
#' matrix
#'
#' Estimates the McMillan degree of a stationary series (see [svt_order()]) by
#' testing, for r = 0, 1, 2, ..., the hypothesis that the m by m Hankel matrix
#' of autocovariances has rank r, and stopping at the first r that is not
#' rejected.
#'
#' @details
#' Steps:
#' 1. The sample Hankel matrix \eqn{H_{ij} = \hat\gamma(i + j - 1)}{H_ij = gamma(i + j - 1)},
#'    i, j = 1, ..., m, is decomposed into singular values
#'    \eqn{\sigma_1 \ge \dots \ge \sigma_m}{sigma_1 >= ... >= sigma_m} and singular vectors.
#' 2. For rank r the statistic is \eqn{T_r = n \sum_{k > r} \sigma_k^2}{T_r = n sum_(k > r) sigma_k^2}. Under
#'    the hypothesis it is asymptotically a weighted sum of independent
#'    \eqn{\chi^2_1}{chi^2_1} variables, whose weights come from Bartlett's (1946)
#'    covariance of the sample autocovariances projected on the singular
#'    vectors r + 1, ..., m; the p-value is computed by Imhof's (1961)
#'    method.
#' 3. The degree is the first r whose p-value is at least `alpha`; m when
#'    every hypothesis is rejected.
#'
#' Defaults:
#' * `k`: \eqn{m = \max(3, \min(\lceil \log \max(n, 3) \rceil, \lfloor n/4
#'   \rfloor))}{m = max(3, min(ceiling(log max(n, 3)), floor(n/4)))} (5 for n = 100), smaller than the default of [svt_order()]
#'   because each test needs the covariance of 2m - 1 autocovariances. The
#'   series needs at least 6m - 3 observations, so the default is capped at
#'   \eqn{\lfloor (n + 3)/6 \rfloor}{floor((n + 3)/6)} (at least 2): the shortest series that runs
#'   under the defaults has 9.
#'
#' The test has little power below a few hundred observations: the
#' Bartlett covariance it needs is estimated from the same short series, and
#' on LakeHuron (n = 98) it accepts rank 0 although the other estimators
#' find an AR(2).
#' * `alpha`: \eqn{0.05 \log(50) / \max(\log n, 1)}{0.05 log(50) / max(log n, 1)}, 0.05 at n = 50, falling
#'   like \eqn{1/\log n}{1/log n} (0.042 at n = 100, 0.032 at n = 500), so that the
#'   probability of overestimating the degree vanishes as n grows; the same
#'   rule as in [integration_order()].
#'
#' Each p-value is Imhof's integral by Simpson's rule, with thousands of
#' panels of a dozen arc tangents and logarithms each: the rank test is the
#' costliest step of [identify_orders()]. A long integration is shared by a
#' team of up to eight threads (the environment variable `QUINDLE_THREADS`,
#' from 1 to 64, sets the number); the panels are summed in their order, so
#' the p-values do not depend on the number of threads. Parallel runs over
#' many series (`cl`) use one thread per worker.
#'
#' @inheritParams ar_order
#' @param alpha The level of each test, in (0, 1); `NULL` uses the default in
#'   Details.
#' @param k The size m of the Hankel matrix, at least 2; `NULL` uses the
#'   default in Details.
#'
#' @return An object of class `c("rank_order", "quindle_order")`, a list with
#'   \item{order}{the estimated degree.}
#'   \item{pvalues}{the p-values of the tests performed, for r = 0, 1, ...}
#'   \item{alpha, k}{the level and the size m used.}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Bartlett, M. S. (1946). *Supplement to the Journal of the Royal Statistical
#' Society*, 8(1), 27--41 (the large-sample variance of sample
#' autocorrelations).
#'
#' Imhof, J. P. (1961). Computing the distribution of quadratic forms in
#' normal variables. *Biometrika*, 48(3/4), 419--426.
#'
#' @family order estimators
#' @examples
#' rank_order(LakeHuron)
#' fit <- rank_order(WWWusage, alpha = 0.05)
#' summary(fit)
#' plot(fit)
#' @export
rank_order <- function(x, alpha = NULL, k = NULL, na.action = na.fail, cl = NULL, var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_rank_order, rank_options(alpha, k),
             match.call(), var)
}

rank_options <- function(alpha = NULL, k = NULL) {
  list(alpha = check_level(alpha, "alpha", null = TRUE), k = check_count(k, "k", min = 2L))
}

# The default size m = max(3, min(ceiling(log max(n, 3)), floor(n/4))), the
# rule the core applies when no size is given.
default_rank_size <- function(n) as.integer(max(3, min(ceiling(log(max(n, 3))), floor(n / 4))))

fit_rank_order <- function(s, o) {
  k <- o$k
  if (is.null(k)) {
    # The tests need 6m - 3 observations.
    cap <- as.integer((s$n_used + 3L) %/% 6L)
    if (default_rank_size(s$n_used) > cap) k <- max(2L, cap)
  }
  r <- core(rs_hankel_rank_order(s$x, o$alpha, k))
  structure(list(order = r$order, pvalues = r$pvalues, alpha = r$alpha, k = r$k),
            class = c("rank_order", "quindle_order"))
}
