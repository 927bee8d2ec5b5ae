#' Autoregressive order by a threshold rule on lag statistics
#'
#' Estimates the order of an autoregression as the largest lag, among the
#' first p_n (the memory), at which a studentized lag statistic exceeds a
#' threshold \eqn{\tau}{tau} in absolute value (the Fine--Hwang threshold rule).
#'
#' @details
#' Steps:
#' 1. The statistic \eqn{v_k}{v_k} and its standard error \eqn{s_k}{s_k} are computed at
#'    lags k = 1, ..., p_n, and studentized: \eqn{z_k = v_k / s_k}{z_k = v_k / s_k}.
#' 2. The threshold \eqn{\tau}{tau} follows from the rule, the series length n and
#'    the memory (below).
#' 3. The order is the largest k with \eqn{|z_k| > \tau}{|z_k| > tau}, or 0 when no lag
#'    qualifies.
#'
#' The statistics (standard error in brackets):
#' `pacf` partial autocorrelations by Levinson--Durbin (\eqn{1/\sqrt n}{1/sqrt(n)});
#' `long_ar_yw` the coefficients of the Yule--Walker AR(p_n) fit
#' (\eqn{1/\sqrt n}{1/sqrt(n)}); `long_ar_ols` the coefficients of the least-squares
#' AR(p_n) regression (their least-squares standard errors); `acf`
#' autocorrelations (\eqn{1/\sqrt n}{1/sqrt(n)}); `acf_bartlett` autocorrelations
#' (Bartlett's standard errors); `inverse_pacf` partial autocorrelations of the
#' inverse autocorrelations; `jirak_band` the Yule--Walker AR(p_n)
#' coefficients with their asymptotic standard errors
#' \eqn{\sqrt{d_k \sigma^2_{p_n} / n}}{sqrt(d_k sigma^2_(p_n) / n)}, \eqn{d_k}{d_k} the diagonal of
#' \eqn{\Gamma_{p_n}^{-1}}{Gamma_(p_n)^(-1)} (Jirak, 2012); `pacf_robust` partial
#' autocorrelations of the Q_n-based robust autocorrelations, shrunk to a
#' positive-definite sequence (\eqn{2/\sqrt n}{2/sqrt(n)}); `acf_robust` the robust
#' autocorrelations of [robust_acf()] (1.15 times Bartlett's standard errors).
#'
#' The rules, with \eqn{L_n = \log \max(n, 3)}{L_n = log max(n, 3)} and \eqn{u = \max(p_n, 2)}{u = max(p_n, 2)}:
#' with c = `threshold.constant`:
#' `bic` \eqn{\tau = \sqrt{c L_n}}{tau = sqrt(c L_n)}; `lil` \eqn{\tau = \sqrt{2c \log L_n}}{tau = sqrt(2c log L_n)} (the
#' law of the iterated logarithm); `maxk` \eqn{\tau = c + \sqrt{2 \log u}}{tau = c + sqrt(2 log u)}
#' (the size of the largest of u standard normal values); `fixed`
#' \eqn{\tau = c}{tau = c}; `gumbel` the \eqn{1 - \alpha}{1 - alpha} quantile of the Gumbel
#' approximation to the largest of 2u standard normal values (about the
#' largest of u absolute values).
#'
#' Defaults:
#' * `threshold.constant` = `NULL` takes 1 for `bic` (then \eqn{|z_k| > \tau}{|z_k| > tau} is the BIC
#'   comparison \eqn{n v_k^2 > \log n}{n v_k^2 > log n}), 1 for `lil` (the Hannan--Quinn
#'   boundary \eqn{\sqrt{2 \log\log n}}{sqrt(2 log log n)}), 0 for `maxk`, and 1.96 (the
#'   two-sided 5% normal quantile) for `fixed`.
#' * `memory` = `NULL` takes \eqn{p_n = \min(\lceil 2 \log \max(n, 3)\rceil,
#'   m)}{p_n = min(ceiling(2 log max(n, 3)), m)}, at least 2, where m = 2 for n < 12 and \eqn{\lfloor n/4 \rfloor}{floor(n/4)}
#'   otherwise (10 for n = 100, 14 for n = 1000); for `pacf_robust` the
#'   logarithm is not doubled (5 for n = 100). A memory of order
#'   \eqn{\log n}{log n} grows slowly enough for the thresholds above to control all
#'   p_n lags at once. It is capped at \eqn{\lfloor (n - 2)/2 \rfloor}{floor((n - 2)/2)}, since
#'   the series needs at least \eqn{2 p_n + 2}{2 p_n + 2} observations: the
#'   shortest series that runs under the defaults has 4.
#'
#' A series whose values are all equal is refused with "'x' is constant".
#'
#' @inheritParams ar_order
#' @param statistic The lag statistic; see Details.
#' @param threshold The threshold rule; see Details.
#' @param threshold.constant The constant c of the `bic`, `lil`, `maxk` and
#'   `fixed` rules (not used by `gumbel`); `NULL` takes the default of the
#'   rule given in Details.
#' @param alpha The level of the `gumbel` rule, in (0, 1) (not used by the
#'   other rules).
#' @param memory The number of lags examined, p_n, at least 1; `NULL` uses the
#'   default in Details.
#'
#' @return An object of class `c("threshold_order", "quindle_order")`, a list
#'   with
#'   \item{order}{the selected order.}
#'   \item{values}{the statistic at lags 1, ..., p_n.}
#'   \item{studentized}{the studentized statistic \eqn{z_1, \dots, z_{p_n}}{z_1, ..., z_(p_n)}.}
#'   \item{tau}{the threshold.}
#'   \item{statistic, threshold, threshold_constant, alpha, memory}{the
#'     options used (`threshold_constant` is
#'     `NA` for the `gumbel` rule and `alpha` is `NA` for the others; `memory`
#'     is the p_n used).}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Bartlett, M. S. (1946). *Supplement to the Journal of the Royal Statistical
#' Society*, 8(1), 27--41 (the large-sample variance of sample
#' autocorrelations).
#'
#' Hannan, E. J. and Quinn, B. G. (1979). The determination of the order of
#' an autoregression. *Journal of the Royal Statistical Society, Series B*,
#' 41(2), 190--195.
#'
#' Jirak, M. (2012). Simultaneous confidence bands for Yule--Walker estimators
#' and order selection. *The Annals of Statistics*, 40(1), 494--528.
#'
#' Ma, Y. and Genton, M. G. (2000). Highly robust estimation of the
#' autocovariance function. *Journal of Time Series Analysis*, 21(6),
#' 663--684.
#'
#' @family order estimators
#' @examples
#' threshold_order(LakeHuron)
#' threshold_order(lh, statistic = "acf_bartlett", threshold = "gumbel")
#' fit <- threshold_order(sunspot.year, statistic = "pacf_robust", threshold = "lil")
#' summary(fit)
#' plot(fit)
#' @export
threshold_order <- function(x,
                            statistic = c("pacf", "long_ar_yw", "long_ar_ols", "acf", "acf_bartlett",
                                          "inverse_pacf", "jirak_band", "pacf_robust", "acf_robust"),
                            threshold = c("bic", "lil", "maxk", "fixed", "gumbel"),
                            threshold.constant = NULL, alpha = 0.05, memory = NULL,
                            na.action = na.fail, cl = NULL, var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_threshold_order,
             threshold_options(statistic, threshold, threshold.constant, alpha, memory),
             match.call(), var)
}

threshold_statistics <- c("pacf", "long_ar_yw", "long_ar_ols", "acf", "acf_bartlett",
                          "inverse_pacf", "jirak_band", "pacf_robust", "acf_robust")
threshold_rules <- c("bic", "lil", "maxk", "fixed", "gumbel")
threshold_constants <- c(bic = 1, lil = 1, maxk = 0, fixed = 1.96)

threshold_options <- function(statistic = threshold_statistics, threshold = threshold_rules,
                              threshold.constant = NULL, alpha = 0.05, memory = NULL) {
  statistic <- match_option(statistic, "statistic", threshold_statistics)
  threshold <- match_option(threshold, "threshold", threshold_rules)
  # Every option is checked whichever rule uses it.
  alpha <- check_level(alpha, "alpha")
  if (threshold == "gumbel") {
    if (!is.null(threshold.constant)) check_number(threshold.constant, "threshold.constant", min = 0)
    constant <- NA_real_
  } else {
    constant <- threshold.constant %||% threshold_constants[[threshold]]
    constant <- check_number(constant, "threshold.constant", min = 0,
                             strict = threshold %in% c("bic", "lil"))
    alpha <- NA_real_
  }
  list(statistic = statistic, threshold = threshold, constant = constant, alpha = alpha,
       memory = check_count(memory, "memory", min = 1L))
}

# The default memory, p_n = max(2, min(ceiling(2 log max(n, 3)), m)) with
# m = 2 for n < 12 and floor(n/4) otherwise (the logarithm not doubled for
# pacf_robust): the rule the core applies when no memory is given.
default_memory <- function(n, statistic = "pacf") {
  l <- log(max(n, 3))
  m <- if (n < 12) 2 else floor(n / 4)
  as.integer(max(2, min(ceiling(if (statistic == "pacf_robust") l else 2 * l), m)))
}

# memory for the core: NULL where the default fits the series (it needs
# 2 p_n + 2 observations), else the largest memory that does.
memory_for <- function(n, memory, statistic = "pacf") {
  if (!is.null(memory)) return(memory)
  cap <- as.integer((n - 2) %/% 2)
  if (default_memory(n, statistic) > cap) max(1L, cap) else NULL
}

fit_threshold_order <- function(s, o) {
  # The routine converts both constants whichever rule is chosen; the one the
  # rule does not use is passed as 0.5 and ignored.
  r <- core(rs_fh_order(s$x, o$statistic, o$threshold, if (is.na(o$constant)) 0.5 else o$constant,
                        if (is.na(o$alpha)) 0.5 else o$alpha,
                        memory_for(s$n_used, o$memory, o$statistic)))
  structure(list(order = r$order, values = r$values, studentized = r$studentized, tau = r$tau,
                 statistic = o$statistic, threshold = o$threshold,
                 threshold_constant = o$constant, alpha = o$alpha, memory = r$p_n),
            class = c("threshold_order", "quindle_order"))
}

#' Autoregressive order by Jirak's refitted estimator
#'
#' Estimates the order of an autoregression by refitting Yule--Walker models
#' of every dimension v = 1, ..., p_n and taking the largest index of a
#' significant coefficient over all refits: Jirak's estimator
#' \eqn{\hat q^{(5)}}{q^(5)}.
#'
#' @details
#' Steps:
#' 1. The sample autocovariances \eqn{\hat\gamma(0), \dots, \hat\gamma(p_n)}{gamma(0), ..., gamma(p_n)}
#'    are computed once (divisor n).
#' 2. For each dimension v, the Yule--Walker AR(v) coefficients
#'    \eqn{\phi_{v1}, \dots, \phi_{vv}}{phi_v1, ..., phi_vv} and innovation variance
#'    \eqn{\sigma^2_v}{sigma^2_v} are obtained by the Levinson--Durbin recursion, and each
#'    coefficient is studentized,
#'    \eqn{t_{vj} = |\phi_{vj}| / \sqrt{d_j \sigma^2_v / n}}{t_vj = |phi_vj| / sqrt(d_j sigma^2_v / n)}, with \eqn{d_j}{d_j} the
#'    diagonal of the inverse of the v by v autocovariance matrix.
#' 3. \eqn{q_v}{q_v} is the largest j with \eqn{t_{vj} > \tau}{t_vj > tau}, or 0; the order is
#'    the largest \eqn{q_v}{q_v}.
#'
#' The threshold \eqn{\tau}{tau} is the \eqn{1 - \alpha}{1 - alpha} quantile of the Gumbel
#' approximation to the largest of \eqn{2 \max(p_n, 2)}{2 max(p_n, 2)} standard normal
#' values, which makes the rule control all p_n coefficients at once
#' (Jirak, 2012).
#'
#' Default of `memory`: the rule of [threshold_order()],
#' \eqn{p_n = \min(\lceil 2 \log \max(n, 3)\rceil, m)}{p_n = min(ceiling(2 log max(n, 3)), m)}, at least 2, with m = 2
#' for n < 12 and \eqn{\lfloor n/4 \rfloor}{floor(n/4)} otherwise (10 for n = 100), capped at
#' \eqn{\lfloor (n - 2)/2 \rfloor}{floor((n - 2)/2)}: the series needs at least \eqn{2 p_n + 2}{2 p_n + 2}
#' observations, so the shortest that runs under the defaults has 4.
#'
#' @inheritParams ar_order
#' @param alpha The level of the Gumbel threshold, in (0, 1).
#' @param memory The largest dimension refitted, p_n, at least 1; `NULL` uses
#'   the default in Details.
#'
#' @return An object of class `c("jirak_order", "quindle_order")`, a list with
#'   \item{order}{the estimated order, the largest entry of `per_dimension`.}
#'   \item{per_dimension}{\eqn{q_1, \dots, q_{p_n}}{q_1, ..., q_(p_n)}, the last significant
#'     index in each refit.}
#'   \item{tau}{the threshold.}
#'   \item{alpha, memory}{the options used (`memory` is the p_n used).}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Jirak, M. (2012). Simultaneous confidence bands for Yule--Walker estimators
#' and order selection. *The Annals of Statistics*, 40(1), 494--528.
#'
#' @family order estimators
#' @examples
#' jirak_order(LakeHuron)
#' fit <- jirak_order(sunspot.year, alpha = 0.01)
#' summary(fit)
#' plot(fit)
#' @export
jirak_order <- function(x, alpha = 0.05, memory = NULL, na.action = na.fail, cl = NULL,
                        var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_jirak_order,
             jirak_options(alpha, memory), match.call(), var)
}

jirak_options <- function(alpha = 0.05, memory = NULL) {
  list(alpha = check_level(alpha, "alpha"), memory = check_count(memory, "memory", min = 1L))
}

fit_jirak_order <- function(s, o) {
  r <- core(rs_jirak_order(s$x, o$alpha, memory_for(s$n_used, o$memory)))
  structure(list(order = r$order, per_dimension = r$per_dimension, tau = r$tau, alpha = o$alpha,
                 memory = r$p_n),
            class = c("jirak_order", "quindle_order"))
}
