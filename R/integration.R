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
#' Critical values and p-values come from two tables of twelve levels each,
#' 0.0005 to 0.5, built into the compiled routine and held once more in R
#' (`quindle:::unit_root_table`) for the p-values and the critical values at
#' 1, 2.5, 5 and 10 percent; a test checks that every row is the routine's
#' critical value at that level. What they are:
#' * KPSS: upper-tail values of the level-stationarity statistic (0.7521,
#'   0.5837, 0.4635, 0.3477 at 1, 2.5, 5, 10 percent). They are neither the
#'   values of Kwiatkowski et al. (1992, Table 1: 0.739, 0.574, 0.463, 0.347),
#'   which `tseries::kpss.test()` and `urca::ur.kpss()` use, nor the exact
#'   asymptotic quantiles, and they do not depend on N.
#' * ADF: lower-tail values of the Dickey--Fuller t-statistic with a
#'   constant (-3.4508, -3.1363, -2.8713, -2.5726 at 1, 2.5, 5, 10 percent),
#'   one set for every N. They lie near the asymptotic values (MacKinnon,
#'   1996: -3.43, -2.86, -2.57 at 1, 5, 10 percent); for short series the
#'   finite-sample values are more negative, so there the test rejects a unit
#'   root somewhat more often than `alpha` says.
#'
#' The critical value is interpolated at `alpha` linearly in log(level). A
#' level outside 0.0005 to 0.5 takes the value of the nearest end, and the
#' function warns (a warning of class `"quindle_clipped"`). A p-value is
#' interpolated linearly in the statistic between the two neighbouring rows,
#' as `tseries::adf.test()` and `tseries::kpss.test()` do in their four-row
#' tables; a statistic beyond the table gets 0.0005 (meaning at most 0.0005)
#' or 0.5 (at least 0.5), and `integration_order()` warns, naming the steps
#' (class `"quindle_clipped"`; [identify_orders()], which uses d alone, does
#' not). The lags, p-values and critical values at 1 to 10 percent are
#' computed by the R function from the routine's statistics with the rules
#' above; the routine returns the statistics, the critical values at `alpha`
#' and d.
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
#'   \item{lag}{the number k of lagged differences of each ADF regression
#'     (the order BIC selects for the Yule--Walker autoregression of the
#'     differences, as `ar_order(diff(y), "bic")`), or the bandwidth
#'     \eqn{\lfloor 4 (N/100)^{1/4} \rfloor}{floor(4 (N/100)^(1/4))} of each KPSS long-run variance.}
#'   \item{pvalues}{the p-value of each statistic, read off the table (see
#'     Details): 0.0005 or 0.5 mean at most or at least that.}
#'   \item{critical_values}{a matrix with one row per step and the critical
#'     values at the levels 1, 2.5, 5 and 10 percent from the table.}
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
#' MacKinnon, J. G. (1996). Numerical distribution functions for unit root
#' and cointegration tests. *Journal of Applied Econometrics*, 11(6),
#' 601--618.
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
  # integration_order() itself says when a p-value is clipped to the table;
  # the report of identify_orders(), which uses d alone, does not.
  o <- integration_options(test, max.d, alpha)
  o$warn_clipped <- TRUE
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_integration_order, o,
             match.call(), var)
}

integration_tests <- c("kpss", "adf")

integration_options <- function(test = integration_tests, max.d = NULL, alpha = NULL) {
  alpha <- check_level(alpha, "alpha", null = TRUE)
  if (!is.null(alpha)) warn_level_clipped(alpha)
  list(test = match_option(test, "test", integration_tests),
       max.d = check_count(max.d, "max.d", min = 0L), alpha = alpha)
}

# The default largest order of integration: 2, capped at floor((n - 20)/4)
# since the tests need 4 max.d + 20 observations.
default_max_d <- function(n) as.integer(max(0, min(2, (n - 20) %/% 4)))

# The critical values of the two tests, twelve levels from 0.0005 to 0.5: the
# upper-tail values of the KPSS level-stationarity statistic and the
# lower-tail values of the Dickey-Fuller t-statistic with a constant. The
# routine interpolates the same tables at alpha (linearly in log(level)).
unit_root_table <- data.frame(
  level = c(0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5),
  kpss = c(1.3136, 1.1739, 1.0087, 0.8769, 0.7521, 0.5837, 0.4635, 0.3477, 0.2847, 0.2421,
           0.1842, 0.1189),
  adf = c(-4.2971, -4.1176, -3.8743, -3.673, -3.4508, -3.1363, -2.8713, -2.5726, -2.3749,
          -2.2203, -1.9725, -1.5691))

# The levels at which each step reports its critical values: rows of the table.
critical_levels <- c("1%" = 0.01, "2.5%" = 0.025, "5%" = 0.05, "10%" = 0.1)

# A level outside the table takes the critical value of the nearest end.
warn_level_clipped <- function(alpha) {
  rng <- range(unit_root_table$level)
  if (alpha < rng[1L] || alpha > rng[2L]) {
    end <- if (alpha < rng[1L]) rng[1L] else rng[2L]
    warning(warningCondition(
      sprintf("alpha = %s lies outside the levels of the critical-value tables (%s to %s); the critical value at level %s is used",
              format(alpha), format(rng[1L]), format(rng[2L]), format(end)),
      class = "quindle_clipped"))
  }
}

# A p-value at an end of the table says only "at most" (0.0005) or "at
# least" (0.5).
warn_pvalue_clipped <- function(pvalues, test) {
  rng <- range(unit_root_table$level)
  at <- which(pvalues %in% rng)
  if (!length(at)) return(invisible())
  what <- ifelse(pvalues[at] == rng[1L], sprintf("at most %s", format(rng[1L])),
                 sprintf("at least %s", format(rng[2L])))
  warning(warningCondition(
    sprintf("%s statistic beyond the critical-value table, p-value clipped to the table's range: %s",
            toupper(test), paste(sprintf("d = %d: %s", at - 1L, what), collapse = "; ")),
    class = "quindle_clipped"))
}

# The p-value of a statistic read off the test's table: the level
# interpolated linearly in the statistic between the two neighbouring rows
# (as tseries' adf.test and kpss.test do in their four-row tables), clipped to
# the first and last levels beyond the ends. Small ADF statistics and large
# KPSS statistics are significant. NaN gives NaN.
table_p_value <- function(statistic, test) {
  lv <- unit_root_table$level
  v <- unit_root_table[[test]]
  beyond <- if (test == "adf") function(a) statistic <= a else function(a) statistic >= a
  if (is.na(statistic)) return(NaN)
  if (beyond(v[1L])) return(lv[1L])
  for (i in seq_len(length(v) - 1L)) {
    if (statistic == v[i + 1L]) return(lv[i + 1L])
    if (beyond(v[i + 1L])) {
      return(lv[i] + (lv[i + 1L] - lv[i]) * (statistic - v[i]) / (v[i + 1L] - v[i]))
    }
  }
  lv[length(lv)]
}

# The KPSS bandwidth floor(4 (N/100)^(1/4)) of the Bartlett long-run
# variance, the short truncation lag of Kwiatkowski et al. (1992).
kpss_bandwidth <- function(n) as.integer(floor(4 * (n / 100)^0.25))

# The number of lagged differences of the ADF regression on a series whose
# differences are dy: the order BIC selects for a Yule-Walker autoregression
# of dy, with the default maximum order (Said and Dickey, 1984; Schwarz,
# 1978). The routine applies the same rule; its statistic fails where this
# does.
adf_lag <- function(dy) core(rs_ic_order(dy, "bic", "yw", NULL))$order

fit_integration_order <- function(s, o) {
  max_d <- o$max.d %||% default_max_d(s$n_used)
  r <- core(rs_integration_order(s$x, max_d, o$alpha, o$test))
  # The lag or bandwidth of each level the routine tested (the series
  # differenced 0, 1, ... times): a KPSS bandwidth needs only the level's
  # length; an ADF lag the level's differences, each level's differences
  # being the next level, so that one difference of the series lives at a
  # time beside it.
  levels <- seq_along(r$stats)
  if (r$test == "adf") {
    lag <- integer(length(levels))
    y <- as.double(s$x)
    for (i in levels) {
      y <- diff(y)
      release_garbage(length(y))   # diff's temporaries, before the routine's buffer
      lag[i] <- adf_lag(y)
    }
  } else {
    lag <- kpss_bandwidth(length(s$x) - levels + 1L)
  }
  pvalues <- vapply(r$stats, table_p_value, 0, test = r$test)
  if (isTRUE(o$warn_clipped)) warn_pvalue_clipped(pvalues, r$test)
  row <- match(critical_levels, unit_root_table$level)
  cv <- matrix(unit_root_table[[r$test]][row], length(r$stats), length(row), byrow = TRUE,
               dimnames = list(NULL, names(critical_levels)))
  steps <- unit_root_steps(r, lag, pvalues, cv, s$series)
  structure(list(d = r$d, stats = r$stats, crits = r$crits, lag = lag, pvalues = pvalues,
                 critical_values = cv, steps = steps, alpha = r$alpha, test = o$test,
                 max_d = max_d),
            class = c("integration_order", "quindle_order"))
}

# One "htest" object per step of the sequence: the test of the series
# differenced k times, with its statistic, lag or bandwidth, p-value and
# critical values.
unit_root_steps <- function(r, lag, pvalues, cv, series) {
  adf <- r$test == "adf"
  lapply(seq_along(r$stats), function(i) {
    k <- i - 1L
    data <- if (k == 0L) series else if (k == 1L) sprintf("diff(%s)", series)
      else sprintf("diff(%s, differences = %d)", series, k)
    structure(list(
      statistic = stats::setNames(r$stats[i], if (adf) "Dickey-Fuller" else "KPSS Level"),
      parameter = stats::setNames(lag[i], if (adf) "Lag order" else "Truncation lag parameter"),
      p.value = pvalues[i],
      alternative = if (adf) "stationary" else "unit root",
      method = if (adf) "Augmented Dickey-Fuller Test (with a constant)" else "KPSS Test for Level Stationarity",
      data.name = data,
      critical_values = cv[i, ]),
      class = "htest")
  })
}
