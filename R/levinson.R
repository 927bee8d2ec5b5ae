default_lag_max <- function(n) as.integer(max(1, min(n - 2, floor(10 * log10(max(n, 1))))))

# The lags of an "acf" object, in time units as stats::acf() gives them.
acf_lags <- function(lags, tsp) {
  freq <- if (is.null(tsp)) 1 else tsp[3L]
  array(lags / freq, c(length(lags), 1L, 1L))
}

#' Partial autocorrelations and innovation variances by Levinson--Durbin
#'
#' Computes the partial autocorrelations of a series at lags 1 to `lag.max`,
#' together with the innovation variances of the autoregressions of orders 0
#' to `lag.max` and the coefficients of the largest, all from the sample
#' autocovariances by the Levinson--Durbin recursion (the Yule--Walker fits).
#'
#' @details
#' The sample autocovariances \eqn{\hat\gamma(0), \dots, \hat\gamma(L)}{gamma(0), ..., gamma(L)} are
#' computed with the mean removed and divisor n at every lag (as
#' [stats::acf()]); the Levinson (1947)--Durbin (1960) recursion then gives,
#' for m = 1, ..., L, the partial autocorrelation \eqn{\phi_{mm}}{phi_mm} (the last
#' coefficient of the AR(m) fit) and the innovation variance
#' \eqn{v_m = v_{m-1}(1 - \phi_{mm}^2)}{v_m = v_(m-1)(1 - phi_mm^2)}, \eqn{v_0 = \hat\gamma(0)}{v_0 = gamma(0)}. A variance
#' that the recursion drives to zero or below is replaced by \eqn{2^{-52}
#' \hat\gamma(0)}{2^(-52) gamma(0)}. The partial autocorrelations agree with [stats::pacf()].
#'
#' Default of `lag.max`: \eqn{\max(1, \min(n - 2, \lfloor 10 \log_{10} n
#' \rfloor))}{max(1, min(n - 2, floor(10 log_(10) n)))}, the default of [stats::pacf()] capped so that the series has at
#' least `lag.max` + 2 observations.
#'
#' @inheritParams ar_order
#' @param x A numeric vector, a univariate time series or a one-column matrix.
#' @param lag.max The largest lag, at least 1; `NULL` uses the default in
#'   Details.
#'
#' @return An object of class `c("levinson_pacf", "acf")`, which prints and
#'   plots as the result of [stats::pacf()]: a list with `acf` (the partial
#'   autocorrelations, an array of dimension `c(lag.max, 1, 1)`), `type`
#'   (`"partial"`), `n.used`, `lag` (the lags in time units), `series`,
#'   `snames` (`NULL`), and in addition `sigma2` (the innovation variances of
#'   orders 0 to `lag.max`), `phi` (the coefficients of the AR(`lag.max`)
#'   fit) and `call`.
#'
#' @references
#' Levinson, N. (1947). The Wiener RMS (root mean square) error criterion in
#' filter design and prediction. *Journal of Mathematics and Physics*, 25,
#' 261--278.
#'
#' Durbin, J. (1960). The fitting of time-series models. *Revue de l'Institut
#' International de Statistique*, 28(3), 233--244.
#'
#' @family building blocks
#' @examples
#' p <- pacf_levinson(lh)
#' p
#' plot(p)
#' p$sigma2      # innovation variances of orders 0, 1, ...
#' @export
pacf_levinson <- function(x, lag.max = NULL, na.action = na.fail) {
  series <- series_name(substitute(x))
  lag.max <- check_count(lag.max, "lag.max", min = 1L)
  s <- prepare_series(x, check_na_action(na.action), series)
  if (is.null(lag.max)) lag.max <- default_lag_max(s$n_used)
  r <- core(rs_levinson(s$x, lag.max))
  structure(list(acf = array(r$pacf, c(lag.max, 1L, 1L)), type = "partial", n.used = s$n_used,
                 lag = acf_lags(seq_len(lag.max), s$tsp), series = series, snames = NULL,
                 sigma2 = r$sigma2, phi = r$phi, call = match.call()),
            class = c("levinson_pacf", "acf"))
}

