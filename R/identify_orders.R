#' Identify the orders of a time series by every method, and choose a model
#'
#' Finds the seasonal period and differences, chooses the order of
#' integration d, runs the order estimators of the package on the differenced
#' series, and chooses among the models they propose by the exact Gaussian
#' likelihood. The print is a compact report: the AR order by each information
#' criterion, the Fine--Hwang threshold and Jirak orders, the ARMA orders
#' (p, q) by the extended ACF and by Hannan--Rissanen, the McMillan degree by
#' the three estimators, the order of integration by ADF and KPSS, the
#' candidate models with their criterion and the methods that proposed each,
#' and the answer (p, d, q)(P, D, Q)[s]. A method that fails on the series
#' (too short for its options, a singular covariance matrix) shows its
#' message in the report instead of stopping it.
#'
#' @details
#' **Seasonal period and D.** The period s is `frequency(x)` when it is a
#' whole number above 1. For a plain vector or a frequency of 1 there are no
#' seasonal terms unless `period = "auto"`: the period is then the lag of the
#' highest local peak of the autocorrelations of the linearly detrended series
#' among lags 2 to n/3, if it exceeds the Bonferroni bound
#' `qnorm(1 - 0.025 / m) / sqrt(n)` over the m = n/3 lags searched and the
#' autocorrelation at twice its lag is positive. `period = 7` gives the
#' period; `"none"` (or 1) drops seasonal terms. The report says how the
#' period was found.
#'
#' With a period, D is 1 when the seasonal strength of Wang, Smith and
#' Hyndman (2006), \eqn{\max(0, 1 - var(R) / var(R + S))}{max(0, 1 - var(R) / var(R + S))} with S and R the
#' seasonal and remainder of `stats::stl(x, s.window = 11)`, exceeds 0.64,
#' the threshold and the decomposition of `forecast::nsdiffs(x)` (its
#' default test, which gives the same D); 0 otherwise, and 0 for a series
#' with fewer than two full periods. `seasonal.test = "ocsb"` uses the test
#' of Osborn, Chui, Smith and Birchenhall (1988) instead, through the peer
#' that implements it: `forecast::nsdiffs(x, test = "ocsb", max.D = 1)`
#' (forecast must be installed). `D = 0` or `1` forces it.
#'
#' **d.** Everything below runs on the seasonally differenced series
#' `diff(x, lag = s, differences = D)` (x itself when D = 0). With
#' `d = "auto"`:
#' 1. A difference that is constant (to 1e-10 of the series' scale) stops the
#'    differencing there, as `forecast::ndiffs()` stops: `1:100` has d = 1.
#' 2. Otherwise d is `integration_order(., test = d.test, alpha = alpha)`
#'    with the options of `integration`: sequential tests, at most two
#'    differences (`max.d`). By default the test is ADF at the level 0.01
#'    for a series without a seasonal period, and KPSS at 0.10 for one with
#'    a period; both tests of the report run at the level of the test that
#'    chooses d, so the default is `d.test = "adf", integration = list(alpha
#'    = 0.01)` without a period and `d.test = "kpss", integration =
#'    list(alpha = 0.1)` with one. `d.test` fixes the test (at its level
#'    above), `integration = list(alpha = a)` the level of both tests, and
#'    `alpha = NULL` the routine's own rule \eqn{0.05 \log 50 / \log n}{0.05 log 50 / log n}. These
#'    won in our simulation (`bench/d_level.R`: ADF and KPSS at 0.01, 0.025,
#'    0.05, 0.10 and that rule, on the 5,400 ARIMA(p <= 2, d <= 1, q <= 2)
#'    series of the accuracy study and its 768 monthly SARIMA series, chosen
#'    on one seed and confirmed on another). Without a period, on the
#'    confirming seed, exact (p, d, q) 0.679 against 0.674 for ADF with that
#'    rule, and d 0.949 against 0.943: at a low level the test differences
#'    more often, and the likelihood step (4 below) can take an extra
#'    difference back but cannot add a missing one. With a period, exact (p,
#'    d, q)(P, D, Q) 0.651 against 0.617; there sequential ADF with that rule
#'    differenced a series of true d = 0 in 22 % of the cases, KPSS at 10 %
#'    in 13 %.
#' 3. If that test fails, the other test chooses d, the report says so and
#'    the confidence is lowered one step. If both fail (fewer than 20
#'    values), d falls back to 1 and the models at d = 0 compete in the
#'    likelihood step.
#' 4. When ADF and KPSS disagree (the other test asking fewer differences),
#'    or when the chosen model at d has an MA root near 1 (1 + the sum of its
#'    MA coefficients below 0.1, the mark of an over-differenced series),
#'    models at d - 1 compete in the likelihood step.
#' `d = 0`, `1` or `2` forces d (and no model at d - 1 competes).
#'
#' How this differs from `forecast::ndiffs()`, which `forecast::auto.arima()`
#' calls on the seasonally differenced series: ndiffs uses KPSS at the 5 %
#' level for every series, with the bandwidth \eqn{\lfloor 3 \sqrt n / 13 \rfloor}{floor(3 sqrt(n) / 13)} and the
#' critical values of Kwiatkowski et al. (1992), at most two differences, and
#' stops at a constant difference. Here the test is ADF (its lag by BIC) at
#' 1 % without a period and KPSS (bandwidth \eqn{\lfloor 4 (n/100)^{1/4} \rfloor}{floor(4 (n/100)^(1/4))}) at 10 % with
#' one, both with the critical values of [integration_order()]; the cap of
#' two differences and the constant stop are the same; and the likelihood
#' has the last word between d and d - 1 in the cases of step 4.
#'
#' **The families.** The AR, threshold, ARMA and McMillan estimators run on
#' y, the seasonally differenced series differenced d more times; the
#' unit-root tests on the seasonally differenced series. Each line of the
#' report ends with the series it used, for example
#' `[on diff(diff(x, lag = 12))]`. The calls made: `ar_order(y, ic = ic)` for
#' each of the seven criteria, `threshold_order(y)`, `jirak_order(y)`,
#' `eacf_order(y)`, `hr_order(y)`, `svt_order(y)`, `rank_order(y)`,
#' `svc_order(y)`, and `integration_order(., test = "adf")` and
#' `integration_order(., test = "kpss")`, each with the options given for its
#' method in the arguments `ar`, `threshold`, ..., `integration`. An `ic` in
#' `ar` (or a `test` in `integration`) runs only those criteria (tests). The
#' full result of each is kept in the element `results`, with its call.
#'
#' **The likelihood step.** The candidates (p, q) are Hannan--Rissanen's
#' choice, its neighbours (p +- 1, q), (p, q +- 1) in its grid and the three
#' best pairs of its criterion; the EACF vertex; the AR order of each AR-type
#' method as (p, 0); (0, 0); and the small models (1, 0), (0, 1) and (1, 1).
#' With a period s (and at least three periods of y, and a period of at most
#' 52), each with p + q < s is paired with the seasonal (P, Q) in
#' \{0, 1\}^2, and each longer one only with (0, 0), since its own lags reach
#' lag s. The
#' `support` of a candidate is the number of methods whose own estimate it is
#' (the seven criteria, Fine--Hwang, Jirak, EACF and Hannan--Rissanen; the
#' McMillan degree, an estimate of max(p, q), does not propose). Every
#' candidate gets initial estimates from a Hannan--Rissanen regression on a
#' long autoregression's residuals (its seasonal terms at lags s, ..., Ps and
#' s, ..., Qs), shrunk into the stationary and invertible region, and is
#' ranked by the exact Gaussian likelihood at those estimates (one Kalman
#' filter pass, `stats::KalmanLike`). The best (the two best with seasonal
#' terms) are fitted by maximum likelihood (the exact likelihood and optimiser of
#' `stats::arima(method = "ML")`, started from those estimates;
#' the mean, when there is one, is the sample mean); a fit that fails is a
#' note on its candidate and the next one is fitted in its place. The answer
#' is the fitted candidate with the smallest `criterion`, BIC by default
#' (with k the ARMA coefficients, the mean or drift, and the variance); ties
#' go to fewer coefficients, then the smaller p. BIC is the default: on 150
#' simulated ARIMA(p <= 2, d <= 1, q <= 2) series of length 300, BIC found the
#' exact (p, d, q) in 0.59 of them and AICc in 0.42.
#'
#' A model at d - 1 (step 4 above) is compared through the likelihood of
#' its series less the first value's: the log-likelihood of `y[-1]` given
#' `y[1]`, which is what the differenced model's likelihood is. A model with
#' no difference (d + D = 0) has a mean; with one difference, a drift (the
#' mean of y) enters every candidate when its t-ratio, with the standard error
#' of an AIC autoregression, passes the criterion's bound (\eqn{t^2 > \log n}{t^2 > log n} for BIC,
#' 2 otherwise). The answer's BIC `weight` is
#' \eqn{\exp(-\Delta/2)}{exp(-Delta/2)} normalised over the candidates (the fitted value where
#' there is one, the screen otherwise, an upper bound of it); its `confidence`
#' is "high" for a weight of at least 0.9, "medium" for 0.6, "low" below,
#' one step lower when d fell back.
#'
#' [arima_order()] turns the answer into the arguments of `stats::arima()`
#' and `forecast::Arima()`, [fit_orders()] fits it, and [fable_model()]
#' gives a `fable::ARIMA()` formula.
#'
#' @inheritParams ar_order
#' @param d The number of regular differences: `"auto"` (Details) or 0, 1 or
#'   2.
#' @param d.test The unit-root test that chooses d: `"adf"` or `"kpss"`; by
#'   default ADF without a seasonal period and KPSS with one (Details).
#' @param methods The methods to run, any of `"ar"`, `"threshold"`,
#'   `"jirak"`, `"eacf"`, `"hr"`, `"svt"`, `"rank"`, `"svc"` and
#'   `"integration"`; by default all.
#' @param ar,threshold,jirak,eacf,hr,svt,rank,svc,integration Options of
#'   each method, as a list of arguments of [ar_order()],
#'   [threshold_order()], [jirak_order()], [eacf_order()], [hr_order()],
#'   [svt_order()], [rank_order()], [svc_order()] and [integration_order()]
#'   (for example `ar = list(method = "burg")`, `eacf = list(ar.max = 5)`).
#' @param period The seasonal period: `NULL` (from `frequency(x)`),
#'   `"auto"` (detected for a plain vector or a frequency of 1), `"none"`, or
#'   a whole number.
#' @param D The number of seasonal differences: `"auto"` or 0 or 1.
#' @param seasonal.test How D is chosen: `"strength"` (seasonal strength
#'   above 0.64) or `"ocsb"` (through forecast).
#' @param criterion The criterion of the likelihood step: `"bic"`, `"aicc"`
#'   or `"aic"`.
#'
#' @return An object of class `"order_report"`, a list with
#'   \item{results}{a named list of the results of the calls above, `ar_aic`,
#'     `ar_aicc`, `ar_bic`, `ar_hq`, `ar_fpe`, `ar_cat`, `ar_mdl`, `fh`,
#'     `jirak`, `eacf`, `hr`, `svt`, `rank`, `svc`, `adf`, `kpss`, those of
#'     the methods run, each a result object or, for a method that failed, an
#'     object of class `"quindle_failure"` holding the message.}
#'   \item{d, d_source, d_note, d_result}{the differences used, how they were
#'     chosen (`"given"`, `"constant"`, `"adf"`, `"kpss"` or `"fallback"`),
#'     the note of a constant difference or a fallback, and the result of
#'     the test that chose d.}
#'   \item{seasonal}{a list with `period`, `period_source`, `D`, `D_source`
#'     and `strength`.}
#'   \item{on, on_d}{the R expressions of the series the families and the
#'     unit-root tests used.}
#'   \item{choice}{a list with `table` (one row per candidate: `p`, `q`, `P`,
#'     `Q`, `d`, `support`, `proposed_by`, `screen` (the criterion at the
#'     initial estimates), `value` (after the fit), `loglik`, `fitted`,
#'     `note` and `weight`), `best` (its row of the answer) and `n`.}
#'   \item{answer}{a list with `p`, `d`, `q`, `P`, `D`, `Q`, `period`,
#'     `include.mean`, `include.drift`, `criterion`, `value`, `weight`,
#'     `confidence`, `support`, `votes`, `coef` and `note`.}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'   \item{x}{the analysed series: `x` after `na.action`, with its time
#'     attributes.}
#'   `as.data.frame()` gives one row with the period, D, d, every estimate,
#'   the answer and a column `error` with the messages of the methods that
#'   failed.
#'
#'   For many series, a `"quindle_order_list"` whose `as.data.frame()` has
#'   one row per series. It keeps per series the compact form of its report
#'   (class `"order_brief"`: the series `x` and its estimates, a few times the
#'   size of the series), which prints, tabulates and plots as the report
#'   does; [full_report()] recomputes the full report of one series,
#'   identical to the one the run made.
#'
#'   A series too short for every method run is an error that says how many
#'   values it needs.
#'
#' @references
#' Hannan, E. J. and Rissanen, J. (1982). Recursive estimation of mixed
#' autoregressive-moving average order. *Biometrika*, 69(1), 81--94.
#'
#' Hyndman, R. J. and Khandakar, Y. (2008). Automatic time series forecasting:
#' the forecast package for R. *Journal of Statistical Software*, 27(3),
#' 1--22.
#'
#' Kwiatkowski, D., Phillips, P. C. B., Schmidt, P. and Shin, Y. (1992).
#' Testing the null hypothesis of stationarity against the alternative of a
#' unit root. *Journal of Econometrics*, 54(1--3), 159--178.
#'
#' Osborn, D. R., Chui, A. P. L., Smith, J. P. and Birchenhall, C. R. (1988).
#' Seasonality and the order of integration for consumption. *Oxford
#' Bulletin of Economics and Statistics*, 50(4), 361--377.
#'
#' Wang, X., Smith, K. A. and Hyndman, R. J. (2006). Characteristic-based
#' clustering for time series data. *Data Mining and Knowledge Discovery*,
#' 13(3), 335--364.
#'
#' Cleveland, R. B., Cleveland, W. S., McRae, J. E. and Terpenning, I.
#' (1990). STL: a seasonal-trend decomposition procedure based on loess.
#' *Journal of Official Statistics*, 6(1), 3--73.
#'
#' @family order estimators
#' @examples
#' identify_orders(LakeHuron)
#' identify_orders(USAccDeaths)          # period 12, D = 1 by seasonal strength
#' identify_orders(1:100)                # diff(x) is constant: d = 1, with drift
#' identify_orders(WWWusage, d = 1, methods = c("ar", "eacf", "hr"),
#'                 ar = list(method = "burg"), eacf = list(ar.max = 4, ma.max = 6))
#' arima_order(identify_orders(USAccDeaths))
#' as.data.frame(identify_orders(diff(log(EuStockMarkets))))
#' @export
identify_orders <- function(x, d = "auto", d.test = c("adf", "kpss"), methods = report_methods,
                            ar = list(), threshold = list(), jirak = list(), eacf = list(),
                            hr = list(), svt = list(), rank = list(), svc = list(),
                            integration = list(), period = NULL, D = "auto",
                            seasonal.test = c("strength", "ocsb"), criterion = c("bic", "aicc", "aic"),
                            na.action = na.fail, cl = NULL, var = NULL) {
  o <- report_options_cached(list(d, d.test, methods,
                                   list(ar = ar, threshold = threshold, jirak = jirak, eacf = eacf, hr = hr,
                                        svt = svt, rank = rank, svc = svc, integration = integration),
                                   period, D, seasonal.test, criterion))
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_report, o, match.call(), var,
             lean = brief_of)
}

# The checked options of the last call, reused when a call repeats its
# arguments (checking them costs as much as the families of a short series).
# Options whose check warned are not kept, so that the warning repeats.
report_options_memo <- new.env(parent = emptyenv())

report_options_cached <- function(args) {
  if (identical(report_options_memo$args, args)) return(report_options_memo$value)
  warned <- FALSE
  value <- withCallingHandlers(do.call(report_options, args, quote = TRUE), warning = function(w) warned <<- TRUE)
  if (!warned) {
    report_options_memo$args <- args
    report_options_memo$value <- value
  }
  value
}

report_methods <- c("ar", "threshold", "jirak", "eacf", "hr", "svt", "rank", "svc", "integration")

# Each method of the report: its function, its option checker and its fit.
report_table <- list(
  ar = list(fun = "ar_order", options = function(...) ar_options(...), fit = function(s, o) fit_ar_order(s, o)),
  threshold = list(fun = "threshold_order", options = function(...) threshold_options(...),
                   fit = function(s, o) fit_threshold_order(s, o)),
  jirak = list(fun = "jirak_order", options = function(...) jirak_options(...),
               fit = function(s, o) fit_jirak_order(s, o)),
  eacf = list(fun = "eacf_order", options = function(...) eacf_options(...),
              fit = function(s, o) fit_eacf_order(s, o)),
  hr = list(fun = "hr_order", options = function(...) hr_options(...),
            fit = function(s, o) fit_hr_order(s, o)),
  svt = list(fun = "svt_order", options = function(...) svt_options(...),
             fit = function(s, o) fit_svt_order(s, o)),
  rank = list(fun = "rank_order", options = function(...) rank_options(...),
              fit = function(s, o) fit_rank_order(s, o)),
  svc = list(fun = "svc_order", options = function(...) svc_options(...),
             fit = function(s, o) fit_svc_order(s, o)),
  integration = list(fun = "integration_order", options = function(...) integration_options(...),
                     fit = function(s, o) fit_integration_order(s, o)))

report_option_names <- list(
  ar = c("ic", "method", "order.max"),
  threshold = c("statistic", "threshold", "threshold.constant", "alpha", "memory"),
  jirak = c("alpha", "memory"), eacf = c("ar.max", "ma.max", "band"),
  hr = c("ar.max", "ma.max", "rebuild.innovations"), svt = c("threshold.constant", "k"),
  rank = c("alpha", "k"), svc = c("penalty", "window.factor", "window"),
  integration = c("test", "max.d", "alpha"))

report_criteria <- c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl")

# Checks every option of the report once, before any series is fitted, and
# lays out the calls: one entry per result of the report, with its label in
# `results`, the method, the checked options and the call shown to users.
report_options <- function(d, d.test, methods, opts, period = NULL, D = "auto",
                           seasonal.test = seasonal_tests, criterion = choice_criteria) {
  if (!(identical(d, "auto") || (is_whole(d) && d >= 0 && d <= 2))) {
    stop_arg("'d' must be \"auto\" or one of 0, 1, 2")
  }
  if (!(identical(D, "auto") || (is_whole(D) && D >= 0 && D <= 1))) {
    stop_arg("'D' must be \"auto\", 0 or 1")
  }
  if (!(is.null(period) || identical(period, "auto") || identical(period, "none") ||
        (is_whole(period) && period >= 1))) {
    stop_arg("'period' must be NULL, \"auto\", \"none\" or a whole number of at least 1")
  }
  if (is.numeric(period) && period == 1) period <- "none"
  seasonal.test <- match_option(seasonal.test, "seasonal.test", seasonal_tests)
  criterion <- match_option(criterion, "criterion", choice_criteria)
  test_default <- identical(d.test, c("adf", "kpss"))
  if (test_default) d.test <- default_d_rule$plain
  d.test <- match_option(d.test, "d.test", integration_tests)
  given <- opts
  opts$integration <- with_d_level(opts$integration, d.test)
  if (!is.character(methods) || !length(methods) || anyNA(methods) ||
      !all(methods %in% report_methods)) {
    stop_arg("'methods' must be a subset of ", paste0("\"", report_methods, "\"", collapse = ", "))
  }
  for (m in names(opts)) {
    v <- opts[[m]]
    ok <- is.list(v) && !is.object(v) &&
      (!length(v) || (!is.null(names(v)) && all(names(v) %in% report_option_names[[m]])))
    if (!ok || anyDuplicated(names(v))) {
      stop_arg("'", m, "' must be a list of arguments of ", report_table[[m]]$fun, "(): ",
               paste(report_option_names[[m]], collapse = ", "))
    }
  }
  entry <- function(label, method, args) {
    list(label = label, method = method,
         options = in_option_list(method, do.call(report_table[[method]]$options, args)),
         call = as.call(c(list(as.name(report_table[[method]]$fun),
                               if (method == "integration") quote(x) else quote(y)), args)))
  }
  entries <- list()
  for (m in intersect(report_methods, methods)) {
    args <- opts[[m]]
    if (m == "ar") {
      for (ic in option_choices(args$ic, report_criteria, "ar", "ic", ar_ics)) {
        entries[[paste0("ar_", ic)]] <- entry(paste0("ar_", ic), m, c(list(ic = ic), args[names(args) != "ic"]))
      }
    } else if (m == "integration") {
      for (t in option_choices(args$test, c("adf", "kpss"), "integration", "test", integration_tests)) {
        entries[[t]] <- entry(t, m, c(list(test = t), args[names(args) != "test"]))
      }
    } else {
      label <- if (m == "threshold") "fh" else m
      entries[[label]] <- entry(label, m, args)
    }
  }
  dargs <- opts$integration[names(opts$integration) != "test"]
  other <- setdiff(integration_tests, d.test)
  list(d = if (identical(d, "auto")) "auto" else as.integer(d), d.test = d.test,
       d_entry = entry(d.test, "integration", c(list(test = d.test), dargs)),
       d_other = entry(other, "integration", c(list(test = other), dargs)),
       entries = entries, period = period, D = if (identical(D, "auto")) "auto" else as.integer(D),
       seasonal.test = seasonal.test, criterion = criterion,
       refit = 1L, seasonal_d = if (test_default) seasonal_d_options(d, methods, given, period, D,
                                                                     seasonal.test, criterion))
}

# The d-th difference of a prepared series, with its time attributes moved
# on by d periods.
difference_series <- function(s, d) {
  if (d == 0L) return(s)
  y <- diff(s$x, differences = d)
  tsp <- if (!is.null(s$tsp)) c(s$tsp[1L] + d / s$tsp[3L], s$tsp[2L], s$tsp[3L])
  list(x = y, n_used = length(y), series = s$series, tsp = tsp)
}

run_entry <- function(e, s) {
  tryCatch({
    r <- report_table[[e$method]]$fit(s, e$options)
    finish_result(r, s, e$call)
  }, error = function(err) new_failure(s$series, conditionMessage(err)))
}

fit_report <- function(s, o) {
  results <- list()
  # Seasonal steps: the period, then D on the series itself.
  per <- find_period(s, o$period)
  if (per$period > 1L) o <- with_seasonal_d(o)
  sd <- seasonal_differences(s$x, per$period, o$seasonal.test, o$D)
  xs <- seasonal_difference_series(s, per$period, sd$D)
  xs_label <- series_label_of(per$period, sd$D, 0L)
  # d on the seasonally differenced series.
  run_d <- function(e) {
    if (!is.null(results[[e$label]])) return(results[[e$label]])
    r <- run_entry(e, xs)
    if (!is.null(o$entries[[e$label]]) && identical(o$entries[[e$label]]$options, e$options)) {
      results[[e$label]] <<- r
    }
    r
  }
  dc <- choose_d(xs$x, o$d, o$d.test, o$d_entry, o$d_other, run_d)
  d <- dc$d
  y <- difference_series(xs, d)
  for (label in names(o$entries)) {
    if (!is.null(results[[label]])) next
    e <- o$entries[[label]]
    results[[label]] <- run_entry(e, if (e$method == "integration") xs else y)
  }
  results <- results[names(o$entries)]
  stop_if_too_short(results, s$n_used, xs$n_used, y$n_used)
  seasonal <- list(period = per$period, period_source = per$source, D = sd$D, D_source = sd$source,
                   strength = sd$strength)
  choice <- report_choice(xs, y$x, d, sd$D, per$period, results, o, dc)
  structure(list(results = results, d = d, d_source = dc$source, d_note = dc$note,
                 d_result = dc$result, seasonal = seasonal, on = series_label_of(per$period, sd$D, d),
                 on_d = xs_label, choice = choice, answer = choice$answer, x = series_value(s)),
            class = "order_report")
}

# A series too short for every method run is an error, not a report made of
# failures: it says how many values the series needs, the fewest that any
# method needs counted on x (a method that runs on a differenced series
# needs the values the differences take as well). When some method failed
# for another reason, the report shows the failures as they are.
stop_if_too_short <- function(results, n, n_xs, n_y) {
  if (!length(results) || !all(vapply(results, is_failure, logical(1)))) return(invisible())
  msgs <- vapply(results, `[[`, "", "message")
  pattern <- "^.*is too short \\(need at least ([0-9]+)\\)( for .*)?$"
  if (!all(grepl(pattern, msgs))) return(invisible())
  on_xs <- names(results) %in% c("adf", "kpss")
  need <- as.numeric(sub(pattern, "\\1", msgs)) + ifelse(on_xs, n - n_xs, n - n_y)
  k <- min(need)
  funs <- unique(vapply(names(results)[need == k], function(label) {
    fun <- if (grepl("^ar_", label)) "ar_order" else if (label == "fh") "threshold_order"
      else if (on_xs[match(label, names(results))]) "integration_order" else paste0(label, "_order")
    paste0(fun, "()", sub("^ for ", " with ", sub(pattern, "\\2", msgs[[label]])))
  }, ""))
  lost <- if (on_xs[which(need == k)[1L]]) n - n_xs else n - n_y
  stop_arg(sprintf("series of length %d is too short for every method (need at least %s, for %s%s)",
                   n, format(k, scientific = FALSE), paste(funs, collapse = " and "),
                   if (lost > 0) sprintf(", counting the %d value%s its differences take", lost, if (lost > 1) "s" else "") else ""))
}

# The series x seasonally differenced D times at lag s, as a prepared series.
seasonal_difference_series <- function(s, period, D) {
  if (D == 0L) return(s)
  y <- diff(s$x, lag = period, differences = D)
  tsp <- if (!is.null(s$tsp)) c(s$tsp[1L] + D * period / s$tsp[3L], s$tsp[2L], s$tsp[3L])
  list(x = y, n_used = length(y), series = s$series, tsp = tsp)
}

# The R expression of the series the estimates use: x differenced D times at
# lag s, then d times.
series_label_of <- function(s, D, d) {
  base <- if (D == 0L) "x" else if (D == 1L) sprintf("diff(x, lag = %d)", s)
    else sprintf("diff(x, lag = %d, differences = %d)", s, D)
  if (d == 0L) base
  else if (D == 0L) diff_label(d)
  else if (d == 1L) sprintf("diff(%s)", base)
  else sprintf("diff(%s, differences = %d)", base, d)
}

# The likelihood step and its answer. xs is the seasonally differenced series
# (prepared), y its d-th difference.
report_choice <- function(xs, y, d, D, s, results, o, dc) {
  answer <- list(p = NA_integer_, d = d, q = NA_integer_, P = 0L, D = D, Q = 0L, period = s,
                 include.mean = FALSE, include.drift = FALSE, criterion = o$criterion, value = NA_real_,
                 weight = NA_real_, confidence = "low", support = NA_integer_, votes = 0L,
                 coef = numeric(0), note = NULL)
  votes <- sum(vapply(results, function(r) {
    !is_failure(r) && (inherits(r, c("ar_order", "threshold_order", "jirak_order")) ||
                         (inherits(r, c("eacf_order", "hr_order")) && !is.na(r$p)))
  }, logical(1)))
  answer$votes <- votes
  if (is_constant(y, abs_max(xs$x))) {
    # Nothing left to model: the differences are constant (a linear trend).
    answer[c("p", "q")] <- list(0L, 0L)
    answer$include.mean <- d + D == 0L
    answer$include.drift <- d + D == 1L && y[1L] != 0
    answer$coef <- if (d + D <= 1L) c(drift = y[1L]) else numeric(0)
    answer$confidence <- "high"
    answer$note <- sprintf("%s is constant", series_label_of(s, D, d))
    return(list(table = NULL, answer = answer, n = length(y)))
  }
  pairs <- seasonal_pairs(s, length(y))
  drift <- d + D == 1L && has_drift(y, o$criterion)
  mean <- d + D == 0L || drift
  long_ar <- if (!is.null(results$hr) && !is_failure(results$hr)) results$hr$long_ar
  # One fit suffices without seasonal terms; with them the screen at the
  # additive starting values ranks less well, and two fits gained 6 points of
  # exact hits on 128 simulated monthly series (0.53 against 0.47).
  refit <- if (nrow(pairs) > 1L) o$refit + 1L else o$refit
  cm <- tryCatch(choose_model(y, results, s, pairs, mean, o$criterion, refit, long_ar),
                 error = function(err) conditionMessage(err))
  if (is.character(cm)) {
    answer$note <- sprintf("the likelihood step failed: %s", cm)
    return(list(table = NULL, answer = answer, n = length(y)))
  }
  tab <- cm$table
  tab$d <- d
  fits <- cm$fits
  # Over-differencing: an MA polynomial with a root near 1 at d (sum of the MA
  # coefficients near -1), or a d that fell back, lets candidates at d - 1
  # compete, with their likelihood conditional on the first value.
  b <- cm$best
  if (identical(o$d, "auto") && d >= 1L && !is.na(b)) {
    th <- if (!is.null(fits[[b]])) fits[[b]]$coef[grep("^ma", names(fits[[b]]$coef))] else numeric(0)
    near <- length(th) && 1 + sum(th) < overdiff_margin
    if (near || dc$fallback || dc$disagree) {
      lower <- lower_candidates(tab[b, ], near,
                                if (near) "over-differencing check" else if (dc$fallback) "d fallback"
                                else "ADF and KPSS disagree", fallback = !near)
      y0 <- if (d == 1L) xs$x else diff(xs$x, differences = d - 1L)
      add <- fit_lower(y0, lower, s, d - 1L + D == 0L, o$criterion, length(y), d - 1L)
      if (!is.null(add)) {
        tab <- rbind(tab, add$table)
        fits <- c(fits, add$fits)
      }
    }
  }
  best <- pick_candidate(tab)
  answer$note <- if (!is.null(dc$note) && dc$fallback) dc$note
  if (is.na(best)) {
    answer$note <- c(answer$note, "no candidate could be fitted")
    return(list(table = tab, answer = answer, n = length(y)))
  }
  # (The chosen row as a list: a data frame's row costs more to take.)
  row <- lapply(unclass(tab), `[[`, best)
  answer$p <- row$p
  answer$q <- row$q
  answer$P <- row$P
  answer$Q <- row$Q
  answer$d <- row$d
  answer$value <- row$value
  answer$support <- row$support
  answer$include.mean <- row$d + D == 0L
  answer$include.drift <- drift && row$d == d
  fit <- fits[[best]]
  if (!is.null(fit)) answer$coef <- fit$coef
  # The weights use the fitted criterion where there is one and the screen
  # elsewhere (an upper bound of the fitted value).
  v <- ifelse(is.na(tab$value), tab$screen, tab$value)
  w <- exp(-0.5 * (v - min(v, na.rm = TRUE)))
  w <- w / sum(w, na.rm = TRUE)
  answer$weight <- w[best]
  level <- if (answer$weight >= 0.9) 3L else if (answer$weight >= 0.6) 2L else 1L
  if (dc$fallback) level <- max(1L, level - 1L)
  answer$confidence <- c("low", "medium", "high")[level]
  tab$weight <- w
  list(table = tab, answer = answer, n = length(y), best = best)
}

# A drift (a mean of the once-differenced series) enters every candidate when
# its t-ratio passes the criterion's likelihood-ratio bound: t^2 > log(n) for
# BIC, 2 for AIC and AICc. The standard error of the mean is that of an
# autoregression fitted by AIC, sqrt(sigma2 / n) / |phi(1)| (Brockwell and
# Davis, 1991, Theorem 7.1.2).
has_drift <- function(y, criterion) {
  n <- length(y)
  # (The fit of stats::ar.yw(y, order.max = ...), without its residuals.)
  a <- tryCatch(yw_aic(y, min(n %/% 4L, floor(10 * log10(n)))), error = function(e) NULL)
  if (is.null(a) || !is.finite(a$var.pred)) return(FALSE)
  tstat <- mean(y) / sqrt(a$var.pred / n) * abs(1 - sum(a$ar))
  is.finite(tstat) && tstat^2 > (if (criterion == "bic") log(n) else 2)
}

# The margin of the over-differencing check: candidates at d - 1 enter when
# 1 + sum(theta) < 0.1 at d, an MA root within about 0.1 of the unit circle
# at frequency zero (an over-differenced series has one on it; Plosser and
# Schwert, 1977).
overdiff_margin <- 0.1

# The candidates at d - 1 from the choice at d: an over-differenced ARMA(p,
# q) is an ARMA(p, q - 1) before the difference. When d itself is in doubt
# (the unit-root tests disagree, or d fell back), (p, q) and the simplest
# models (1, 0) and (0, 0) compete too.
lower_candidates <- function(row, near, label, fallback = FALSE) {
  pq <- list(c(row$p, max(row$q - 1L, 0L)))
  if (!near) pq <- c(pq, list(c(row$p, row$q)))
  if (fallback) pq <- c(pq, list(c(1L, 0L), c(0L, 0L)))
  pq <- unique(pq)
  data.frame(p = vapply(pq, `[`, 1L, 1L), q = vapply(pq, `[`, 1L, 2L), support = 0L,
             proposed_by = label,
             P = row$P, Q = row$Q, stringsAsFactors = FALSE)
}

# Fits the candidates at d - 1 on y0 (length n + 1); their criterion uses the
# likelihood of y0[-1] given y0[1] and n values, as the candidates at d do.
fit_lower <- function(y0, lower, s, mean, criterion, n, d0) {
  mu <- if (mean) base::mean(y0) else 0
  z <- if (mean) y0 - mu else y0
  e <- long_ar_residuals(z, max(1L, min(floor(10 * log10(length(z))), length(z) %/% 3L)))
  e_missing <- sum(is.na(e))
  rows <- list()
  fits <- list()
  for (i in seq_len(nrow(lower))) {
    r <- lower[i, ]
    st <- hr_start(z, e, r$p, r$q, r$P, r$Q, s, e_missing)
    fr <- fit_candidate(y0, r, st, s, mean, mu)
    r$screen <- NA_real_
    r$fitted <- TRUE
    r$d <- d0
    if (is.character(fr)) {
      r$loglik <- NA_real_
      r$value <- NA_real_
      r$note <- fr
      fr <- NULL
    } else {
      ll <- conditional_loglik(fr, y0[1L], s)
      r$loglik <- ll
      r$value <- info_criterion(-2 * ll, length(fr$coef) + 1L, n, criterion)
      r$note <- NA_character_
    }
    rows[[i]] <- r
    fits[i] <- list(fr)
  }
  tab <- do.call(rbind, rows)
  list(table = tab, fits = fits)
}

#' Order estimates as features of a series
#'
#' `feat_orders()` runs [identify_orders()] on one series and returns its
#' answer and estimates as a named numeric vector, the form that the
#' `features()` function of the \pkg{fabletools} package expects of a feature
#' function: `fabletools::features(tsbl, value, feat_orders)` gives one row per
#' key of a tsibble with one column per estimate, and `features(tsbl, value,
#' feat_orders, d = 1)` passes `d` on (fabletools passes the arguments that
#' are named in a feature function's formals). A method that fails gives `NA`.
#'
#' @param x A numeric vector or univariate time series (a tsibble column
#'   arrives as a plain vector: give `period` for seasonal orders).
#' @param d,methods,period,D As in [identify_orders()].
#' @param ... Further arguments of [identify_orders()], such as the options
#'   of a method.
#' @return A named numeric vector: the answer `p`, `d`, `q`, `P`, `D`, `Q`,
#'   `period` and `drift` (1 or 0), its `support` (the number of methods
#'   whose own estimate it is) and every estimate of
#'   `as.data.frame(identify_orders(x, ...))`.
#' @examples
#' feat_orders(LakeHuron)
#' feat_orders(as.numeric(USAccDeaths), period = 12)
#' @export
feat_orders <- function(x, d = "auto", methods = report_methods, period = NULL, D = "auto", ...) {
  row <- as.data.frame(identify_orders(x, d = d, methods = methods, period = period, D = D, ...))
  first <- c("p", "d", "q", "P", "D", "Q", "period", "drift", "support")
  cols <- c(first, setdiff(names(row), c(first, "series", "n_used", "votes", "weight", "confidence",
                                         "error")))
  vapply(row[cols], function(v) as.double(v[[1L]]), 1)
}

#' From the answer of identify_orders() to a fitted model
#'
#' `arima_order()` gives the answer of a report as the arguments of
#' [stats::arima()] and `forecast::Arima()`; `fit_orders()` fits it;
#' `fable_model()` gives the formula of a `fable::ARIMA()` model with the
#' same orders.
#'
#' @details
#' `arima_order(r)` is a list with `order` = c(p, d, q), `seasonal` =
#' `list(order = c(P, D, Q), period = s)`, `include.mean` (TRUE when the model
#' has no difference) and `include.drift` (TRUE when it has one difference and
#' the drift passed the criterion's bound). `stats::arima()` takes all but
#' `include.drift` (a drift is a regressor `xreg = seq_along(x)` there);
#' `forecast::Arima()` takes all four.
#'
#' `fit_orders(r, x)` fits the answer to `x` by maximum likelihood with
#' `stats::arima()` (the drift as the regressor `drift` = 1, 2, ..., n), or
#' with `forecast::Arima()` when `engine = "forecast"`.
#'
#' `fable_model(r)` is a formula such as `y ~ 1 + pdq(0, 1, 1) + PDQ(0, 1, 1,
#' period = 12)`, for `fable::ARIMA()`; its left side is `response`.
#'
#' @param x,object A result of [identify_orders()] on one series.
#' @param y For `fit_orders()`, the series the report was made from (by
#'   default the one found under the report's series name, where the call
#'   named it).
#' @param engine `"stats"` or `"forecast"`.
#' @param response The left side of the formula, a name.
#' @param ... Further arguments of [stats::arima()] or `forecast::Arima()`.
#' @return `arima_order()` a list; `fit_orders()` an `"Arima"` object;
#'   `fable_model()` a formula.
#' @examples
#' r <- identify_orders(USAccDeaths)
#' arima_order(r)
#' do.call(stats::arima, c(list(USAccDeaths), arima_order(r)[c("order", "seasonal", "include.mean")]))
#' fit_orders(r, USAccDeaths)
#' fable_model(r)
#' @export
arima_order <- function(x) {
  a <- check_report(x)$answer
  list(order = c(a$p, a$d, a$q), seasonal = list(order = c(a$P, a$D, a$Q), period = a$period),
       include.mean = a$include.mean, include.drift = a$include.drift)
}

check_report <- function(x) {
  if (inherits(x, "order_brief")) x <- full_report(x)
  if (!inherits(x, "order_report")) stop_arg("'x' must be a result of identify_orders() on one series")
  if (is.na(x$answer$p)) stop_arg("the report has no answer: ", paste(x$answer$note, collapse = "; "))
  x
}

#' @rdname arima_order
#' @export
fit_orders <- function(object, y = NULL, engine = c("stats", "forecast"), ...) {
  a <- arima_order(object)
  engine <- match_option(engine, "engine", c("stats", "forecast"))
  if (is.null(y)) {
    y <- tryCatch(eval(parse(text = object$series), envir = parent.frame()), error = function(e) NULL)
    if (!is.numeric(y)) stop_arg("give the series as 'y': '", object$series, "' is not found")
  }
  if (length(y) != object$n_used) {
    stop_arg("'y' has ", length(y), " values where the report used ", object$n_used)
  }
  if (engine == "forecast") {
    if (!requireNamespace("forecast", quietly = TRUE)) stop_arg("engine = \"forecast\" needs the forecast package")
    return(forecast::Arima(y, order = a$order, seasonal = a$seasonal, include.mean = a$include.mean,
                           include.drift = a$include.drift, ...))
  }
  xreg <- if (a$include.drift) cbind(drift = seq_along(y))
  stats::arima(y, order = a$order, seasonal = a$seasonal, include.mean = a$include.mean, xreg = xreg, ...)
}

#' @rdname arima_order
#' @export
fable_model <- function(object, response = quote(y)) {
  a <- arima_order(object)
  rhs <- sprintf("%s + pdq(%d, %d, %d) + PDQ(%d, %d, %d%s)",
                 if (a$include.mean || a$include.drift) "1" else "0",
                 a$order[1L], a$order[2L], a$order[3L], a$seasonal$order[1L], a$seasonal$order[2L],
                 a$seasonal$order[3L],
                 if (a$seasonal$period > 1L) sprintf(", period = %d", a$seasonal$period) else "")
  stats::as.formula(paste(deparse(response), "~", rhs), env = globalenv())
}
