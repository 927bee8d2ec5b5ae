#' Order of integration by sequential unit-root tests
#'
#' Estimates the order of integration d of a series, the number of
#' differences it needs to look stationary, by applying a unit-root test to
#' the series, then to its first difference, and so on, until the test finds
#' the current series stationary or `max.d` differences have been taken.
#'
#' @details
#' The tests:
#' * `"kpss"`: the KPSS test of level stationarity (null hypothesis:
#'   stationary). The statistic is \eqn{\eta = \sum_t S_t^2 / (N^2
#'   \hat\sigma^2)}{eta = sum_t S_t^2 / (N^2 sigma^2)}, \eqn{S_t}{S_t} the partial sums of the demeaned series and
#'   \eqn{\hat\sigma^2}{sigma^2} the Bartlett-kernel long-run variance with bandwidth
#'   \eqn{\ell = \lfloor 4 (N/100)^{1/4} \rfloor}{l = floor(4 (N/100)^(1/4))} (4 for N = 100).
#'   Stationarity is rejected when \eqn{\eta}{eta} exceeds the critical value.
#' * `"adf"`: the augmented Dickey--Fuller test with a constant (null
#'   hypothesis: unit root). The number k of lagged differences is the AR
#'   order that BIC selects for the differences (as
#'   `ar_order(diff(x), "bic")`, with the default `order.max` of
#'   [ar_order()]); the statistic is the t-ratio of the level in the
#'   regression of \eqn{\Delta y_t}{Delta y_t} on 1, \eqn{y_{t-1}}{y_(t-1)} and
#'   \eqn{\Delta y_{t-1}, \dots, \Delta y_{t-k}}{Delta y_(t-1), ..., Delta y_(t-k)}. The unit root is kept when
#'   the statistic is at least the critical value.
#'
#' The critical values are interpolated at `alpha` in tables of the two
#' tests' null distributions (levels 0.0005 to 0.5; a level outside that
#' range takes the nearest end).
#'
#' Defaults:
#' * `max.d` = `NULL` takes 2, as in [forecast::ndiffs()] (economic and
#'   environmental series rarely need more than two differences), capped at
#'   \eqn{\lfloor (n - 20)/4 \rfloor}{floor((n - 20)/4)}: the tests need at least 4 `max.d` + 20
#'   observations, so the shortest series that runs under the defaults has 20
#'   (and is tested once, without differencing).
#' * `alpha` = `NULL` takes \eqn{0.05 \log(50) / \max(\log n, 1)}{0.05 log(50) / max(log n, 1)}: 0.05 at
#'   n = 50, falling like \eqn{1/\log n}{1/log n} (0.042 at n = 100), so that the
#'   probability of differencing a stationary series once too often vanishes
#'   as n grows; the same rule as in [rank_order()].
#'
#' The series needs at least 4 `max.d` + 20 observations. A series whose
#' values are all equal is refused with "'x' is constant".
#'
#' Differences from other implementations:
#' * The ADF regression of a series of length N with k lagged differences
#'   uses the N - k - 2 observations t = k + 3, ..., N: one fewer than
#'   `urca::ur.df(y, type = "drift", lags = k)`, whose statistic for
#'   `y[-1]` equals quindle's, `urca::ur.df(y[-1], type = "drift", lags =
#'   k)@teststat[1]`.
#' * The KPSS bandwidth \eqn{\lfloor 4 (N/100)^{1/4} \rfloor}{floor(4 (N/100)^(1/4))} is the short
#'   bandwidth of `tseries::kpss.test(y, lshort = TRUE)`, and the statistic
#'   equals `urca::ur.kpss(y, type = "mu", use.lag = l)@teststat` with that
#'   l; [forecast::ndiffs()] uses the bandwidth
#'   \eqn{\lfloor 3 \sqrt N / 13 \rfloor}{floor(3 sqrt(N) / 13)} instead, so its statistics differ.
#' * The default level is not 0.05 but \eqn{0.05 \log 50 / \log n}{0.05 log 50 / log n},
#'   smaller for n > 50 (see Defaults).
#'
#' @inheritParams ar_order
#' @param test The unit-root test: `"kpss"` or `"adf"`.
#' @param max.d The largest order of integration considered (a non-negative
#'   whole number); `NULL` uses the default in Details.
#' @param alpha The level of each test, in (0, 1); `NULL` uses the default in
#'   Details.
#'
#' @return An object of class `c("integration_order", "quindle_order")`, a
#'   list with
#'   \item{d}{the estimated order of integration.}
#'   \item{stats}{the test statistic of the series differenced 0, 1, ..., d
#'     times.}
#'   \item{crits}{the critical value used at each of these levels.}
#'   \item{lag}{the number k of lagged differences of each ADF regression, or
#'     the bandwidth of each KPSS long-run variance.}
#'   \item{pvalues}{the p-value of each statistic, interpolated linearly in
#'     the package's tables of the null distribution (levels 0.0005 to 0.5)
#'     and clipped at their ends, as `tseries::adf.test()` and
#'     `tseries::kpss.test()` do with theirs: a p-value of 0.0005 or 0.5
#'     means at most or at least that.}
#'   \item{critical_values}{a matrix with one row per step and the critical
#'     values at the levels 1, 2.5, 5 and 10 percent from those tables.}
#'   \item{steps}{one object of class `"htest"` per step, which prints as
#'     the tests of the \pkg{stats} package print.}
#'   \item{alpha, test, max_d}{the options used (after the default
#'     rules).}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Dickey, D. A. and Fuller, W. A. (1979). Distribution of the estimators for
#' autoregressive time series with a unit root. *Journal of the American
#' Statistical Association*, 74(366), 427--431.
#'
#' Said, S. E. and Dickey, D. A. (1984). Testing for unit roots in
#' autoregressive-moving average models of unknown order. *Biometrika*, 71(3),
#' 599--607.
#'
#' Kwiatkowski, D., Phillips, P. C. B., Schmidt, P. and Shin, Y. (1992).
#' Testing the null hypothesis of stationarity against the alternative of a
#' unit root. *Journal of Econometrics*, 54(1--3), 159--178.
#'
#' Hyndman, R. J. and Khandakar, Y. (2008). Automatic time series forecasting:
#' the forecast package for R. *Journal of Statistical Software*, 27(3),
#' 1--22.
#'
#' @family order estimators
#' @examples
#' integration_order(LakeHuron)
#' integration_order(LakeHuron, test = "adf")
#' fit <- integration_order(log(EuStockMarkets[, "DAX"]))
#' summary(fit)
#' fit$steps[[1]]
#' plot(fit)
#' @export
integration_order <- function(x, test = c("kpss", "adf"), max.d = NULL, alpha = NULL,
                              na.action = na.fail, cl = NULL, var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_integration_order,
             integration_options(test, max.d, alpha), match.call(), var)
}

integration_tests <- c("kpss", "adf")

integration_options <- function(test = integration_tests, max.d = NULL, alpha = NULL) {
  list(test = match_option(test, "test", integration_tests),
       max.d = check_count(max.d, "max.d", min = 0L),
       alpha = check_level(alpha, "alpha", null = TRUE))
}

# The default largest order of integration: 2, capped at floor((n - 20)/4)
# since the tests need 4 max.d + 20 observations.
default_max_d <- function(n) as.integer(max(0, min(2, (n - 20) %/% 4)))

fit_integration_order <- function(s, o) {
  max_d <- o$max.d %||% default_max_d(s$n_used)
  r <- core(rs_integration_order(s$x, max_d, o$alpha, o$test))
  cv <- r$critical_values
  dimnames(cv) <- list(NULL, critical_levels)
  structure(list(d = r$d, stats = r$stats, crits = r$crits, lag = r$lag, pvalues = r$pvalues,
                 critical_values = cv, steps = unit_root_steps(r, cv, s$series),
                 alpha = r$alpha, test = o$test, max_d = max_d),
            class = c("integration_order", "quindle_order"))
}

critical_levels <- c("1%", "2.5%", "5%", "10%")

# One "htest" object per step of the sequence: the test of the series
# differenced k times, with its statistic, lag or bandwidth, p-value and
# critical values.
unit_root_steps <- function(r, cv, series) {
  adf <- r$test == "adf"
  lapply(seq_along(r$stats), function(i) {
    k <- i - 1L
    data <- if (k == 0L) series else if (k == 1L) sprintf("diff(%s)", series)
      else sprintf("diff(%s, differences = %d)", series, k)
    structure(list(
      statistic = stats::setNames(r$stats[i], if (adf) "Dickey-Fuller" else "KPSS Level"),
      parameter = stats::setNames(r$lag[i], if (adf) "Lag order" else "Truncation lag parameter"),
      p.value = r$pvalues[i],
      alternative = if (adf) "stationary" else "unit root",
      method = if (adf) "Augmented Dickey-Fuller Test (with a constant)" else "KPSS Test for Level Stationarity",
      data.name = data,
      critical_values = cv[i, ]),
      class = "htest")
  })
}
