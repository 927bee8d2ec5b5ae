#' Autoregressive order by an information criterion
#'
#' Estimates the order p of an autoregression
#' \eqn{x_t - \mu = \phi_1 (x_{t-1} - \mu) + \dots + \phi_p (x_{t-p} - \mu) + e_t}{x_t - mu = phi_1 (x_(t-1) - mu) + ... + phi_p (x_(t-p) - mu) + e_t}
#' by fitting AR(k) models for every k from 0 to `order.max` and choosing the k
#' that minimises an information criterion.
#'
#' @details
#' Steps:
#' 1. The innovation variances \eqn{\sigma^2_0, \dots, \sigma^2_p}{sigma^2_0, ..., sigma^2_p} of the fits of
#'    orders 0 to p = `order.max` are computed by the chosen `method`:
#'    Yule--Walker (sample autocovariances with divisor n and the
#'    Levinson--Durbin recursion), Burg's recursion on forward and backward
#'    prediction errors, or least squares on the common sample t = p + 1, ..., n
#'    so that every order is fitted to the same observations.
#' 2. With \eqn{L_k = n \log \sigma^2_k}{L_k = n log sigma^2_k}, the criterion of order k is
#'    `aic` \eqn{L_k + 2k}{L_k + 2k}; `aicc` \eqn{L_k + 2g + 2g(g+1)/\max(n-g-1, 1)}{L_k + 2g + 2g(g+1)/max(n-g-1, 1)} with
#'    g = k + 1; `bic` \eqn{L_k + k \log n}{L_k + k log n}; `hq`
#'    \eqn{L_k + 2k \log\log n}{L_k + 2k log log n}; `fpe` \eqn{\sigma^2_k (n+k)/\max(n-k, 1)}{sigma^2_k (n+k)/max(n-k, 1)};
#'    `cat` (Parzen's criterion on the variances normalised by
#'    \eqn{\sigma^2_0}{sigma^2_0}); `mdl` half the `bic` value.
#' 3. The selected order is the first minimum: ties go to the smaller order.
#'
#' Innovation variances that a recursion drives to zero or below are replaced
#' by \eqn{2^{-52}}{2^(-52)} times the lag-0 variance, so every criterion value is
#' finite.
#'
#' Default of `order.max`: \eqn{\max(1, \min(n - 1, \lfloor 10 \log_{10} n
#' \rfloor))}{max(1, min(n - 1, floor(10 log_(10) n)))}, the default of [stats::ar()] (20 for n = 100, 30 for n = 1000),
#' capped by what the fits need: at most n - 2 for Yule--Walker and Burg
#' (each order needs p + 2 observations), at most \eqn{\lfloor (n - 2)/2
#' \rfloor}{floor((n - 2)/2)} for least squares (its common sample needs 2p + 2). So the shortest
#' series that runs under the defaults has 3 observations (4 for `"ols"`).
#'
#' Differences from [stats::ar()]: the `"ols"` fits use the common sample
#' t = p + 1, ..., n for every order and regress without intercept on the
#' series after removing its full-sample mean, whereas [stats::ar.ols()] fits
#' each order on its own sample with an intercept (`demean = TRUE,
#' intercept = TRUE`); the criteria therefore differ from `ar.ols()`'s. The
#' Yule--Walker and Burg AIC values equal those of `ar.yw()` and `ar.burg()`
#' up to the constant that `ar()` subtracts (it reports AIC differences).
#' A series whose values are all equal is refused with "'x' is constant".
#'
#' @param x A numeric vector, a univariate time series or a one-column matrix;
#'   a data frame with a time column (Date, POSIXct, yearmonth, ...) and one
#'   numeric column (one series, in the order of its time); or, to handle many
#'   series at once, a list of such series, a matrix or an `mts` (one series
#'   per column), a data frame without a time column or with several numeric
#'   columns (its numeric columns are the series) or a `tsibble` (one series
#'   per key).
#' @param ic The information criterion: `"aic"` (Akaike), `"aicc"` (corrected
#'   AIC), `"bic"` (Schwarz), `"hq"` (Hannan--Quinn), `"fpe"` (final
#'   prediction error), `"cat"` (Parzen) or `"mdl"` (minimum description
#'   length).
#' @param method How the AR models are fitted: `"yule_walker"` (also spelt
#'   `"yule-walker"` or `"yw"`), `"burg"` or `"ols"`, as in [stats::ar()].
#' @param order.max The largest order considered, at least 1; `NULL` uses the
#'   default in Details.
#' @param na.action What to do with missing values, applied to the series
#'   first: by default [stats::na.fail()], which stops and says where the first
#'   one is; [stats::na.contiguous()] uses the longest stretch without them;
#'   `"interpolate"` fills them (`forecast::na.interp()` when forecast is
#'   installed, else linear interpolation) and [stats::na.omit()] drops them,
#'   each with a warning that says how many.
#' @param cl Only for many series: `NULL` (one after the other), a cluster made
#'   by the \pkg{parallel} package (for example [parallel::makePSOCKcluster()],
#'   which may span several machines), or a number of local worker processes
#'   (forked). The results do not depend on the number of workers. `"future"`
#'   runs the series as futures of the \pkg{future} package on the backend set
#'   with `future::plan()` (multisession, cluster, or a batch scheduler). The
#'   series are dealt into chunks (series i, i + k, i + 2k, ... together),
#'   one per worker, or up to two per worker while each keeps four series; a
#'   worker that dies costs only the series of the chunk it held, which fail
#'   with "worker process ended unexpectedly", and the other chunks go to
#'   live workers (a future plan's workers are re-created, with a warning). A
#'   cluster whose nodes are all dead or stopped is an error. An interrupt stops the run at once and
#'   leaves the cluster or the plan ready for the next call. With
#'   \pkg{progressr} installed, progress is reported as chunks finish to the
#'   handlers set with `progressr::handlers()`. Each worker computes on one
#'   thread (the rank test of [rank_order()] and [identify_orders()] otherwise
#'   uses up to eight; the environment variable `QUINDLE_THREADS`, set in a
#'   worker, overrides both).
#' @param var For a `tsibble` or a data frame: the measured variable, as a
#'   bare name or a string, needed only when there are several numeric ones.
#'   The keys of a tsibble define the series (a key value `NA` is a series of
#'   its own); they appear as columns of `as.data.frame()` and `glance()`.
#'   Two rows with the same key and time are an error.
#'
#' @return An object of class `c("ar_order", "quindle_order")`, a list with
#'   \item{order}{the selected order.}
#'   \item{values}{the criterion for orders 0, ..., `order.max`.}
#'   \item{sigma2}{the innovation variances of the fits of orders 0, ...,
#'     `order.max`.}
#'   \item{ic, method, order_max}{the options used (`order_max` after the
#'     default rule).}
#'   \item{n_used, series, tsp, call}{the number of observations used, the
#'     series name, its time attributes (`NULL` unless a `ts`), and the call.}
#'
#'   For many series, an object of class `"quindle_order_list"`: a list with
#'   one result per series (or, for a series on which the method failed, an
#'   object of class `"quindle_failure"` holding the message), whose
#'   [as.data.frame()] has one row per series.
#'
#' @references
#' Akaike, H. (1969). Fitting autoregressive models for prediction. *Annals of
#' the Institute of Statistical Mathematics*, 21, 243--247.
#'
#' Akaike, H. (1974). A new look at the statistical model identification.
#' *IEEE Transactions on Automatic Control*, 19(6), 716--723.
#'
#' Schwarz, G. (1978). Estimating the dimension of a model. *The Annals of
#' Statistics*, 6(2), 461--464.
#'
#' Rissanen, J. (1978). Modeling by shortest data description. *Automatica*,
#' 14(5), 465--471.
#'
#' Hannan, E. J. and Quinn, B. G. (1979). The determination of the order of
#' an autoregression. *Journal of the Royal Statistical Society, Series B*,
#' 41(2), 190--195.
#'
#' Parzen, E. (1974). Some recent advances in time series modeling. *IEEE
#' Transactions on Automatic Control*, 19(6), 723--730.
#'
#' Hurvich, C. M. and Tsai, C.-L. (1989). Regression and time series model
#' selection in small samples. *Biometrika*, 76(2), 297--307.
#'
#' @seealso [threshold_order()] and [jirak_order()] for threshold rules,
#'   [identify_orders()] for all methods at once, [stats::ar()].
#' @family order estimators
#' @examples
#' ar_order(LakeHuron)
#' fit <- ar_order(lh, ic = "bic", method = "burg")
#' summary(fit)
#' plot(fit)
#'
#' # Many series at once: one row per series.
#' as.data.frame(ar_order(EuStockMarkets, ic = "bic"))
#' @export
ar_order <- function(x, ic = c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl"),
                     method = c("yule_walker", "burg", "ols"), order.max = NULL,
                     na.action = na.fail, cl = NULL, var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_ar_order,
             ar_options(ic, method, order.max), match.call(), var)
}

ar_ics <- c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl")
ar_methods <- c("yule_walker", "burg", "ols")

# Checked options of ar_order(), shared with identify_orders().
ar_options <- function(ic = ar_ics, method = ar_methods, order.max = NULL) {
  list(ic = match_option(ic, "ic", ar_ics),
       method = match_option(method, "method", ar_methods,
                             c("yule-walker" = "yule_walker", yw = "yule_walker")),
       order.max = check_count(order.max, "order.max", min = 1L))
}

# The default largest order, max(1, min(n - 1, floor(10 log10 n))) (the
# default of stats::ar()): the rule the core applies when no order is given.
# It is also the largest long-AR order of the Hannan-Rissanen default bounds.
default_order_max <- function(n) {
  as.integer(max(1, min(n - 1, floor(10 * log10(max(n, 1))))))
}

# The largest order the fits of a method can take on n observations: the
# recursions need n >= p + 2, least squares on the common sample n >= 2p + 2.
ar_order_cap <- function(n, method) as.integer(if (method == "ols") (n - 2) %/% 2 else n - 2)

# order.max for the core: NULL (the core's default) where that default fits
# the series, else the method's cap (at least 1), so that every series the
# method can handle at order 1 gets a result and a shorter one is told the
# length that order 1 needs.
ar_order_max <- function(n, o) {
  if (!is.null(o$order.max)) return(o$order.max)
  cap <- ar_order_cap(n, o$method)
  if (default_order_max(n) > cap) max(1L, cap) else NULL
}

ar_method_names <- c(yule_walker = "yw", burg = "burg", ols = "ols")

fit_ar_order <- function(s, o) {
  r <- core(rs_ic_order(s$x, o$ic, ar_method_names[[o$method]], ar_order_max(s$n_used, o)))
  structure(list(order = r$order, values = r$values, sigma2 = r$sigma2, ic = o$ic,
                 method = o$method, order_max = length(r$values) - 1L),
            class = c("ar_order", "quindle_order"))
}
