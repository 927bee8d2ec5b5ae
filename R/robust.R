#' Q_n robust scale estimator
#'
#' Computes the Q_n scale estimator of Rousseeuw and Croux (1993): a constant
#' times the k-th smallest of the n(n - 1)/2 pairwise distances
#' \eqn{|x_i - x_j|}{|x_i - x_j|}, with \eqn{k = \binom{h}{2}}{k = choose(h, 2)} and
#' \eqn{h = \lfloor n/2 \rfloor + 1}{h = floor(n/2) + 1}. It is consistent for the standard
#' deviation at the normal distribution and has a 50% breakdown point.
#'
#' @details
#' The order statistic is found by the O(n log n) selection algorithm of Croux
#' and Rousseeuw (1992), without forming the pairwise distances. The constant
#' is 2.21914 times the small-sample correction factor, so that the result
#' equals `robustbase::Qn(x)` with its default constants. Fewer than two
#' observations give 0.
#'
#' @inheritParams pacf_levinson
#'
#' @return A single number, the scale estimate.
#'
#' @references
#' Rousseeuw, P. J. and Croux, C. (1993). Alternatives to the median absolute
#' deviation. *Journal of the American Statistical Association*, 88(424),
#' 1273--1283.
#'
#' Croux, C. and Rousseeuw, P. J. (1992). Time-efficient algorithms for two
#' highly robust estimators of scale. In *Computational Statistics*, Vol. 1,
#' 411--428. Physica, Heidelberg.
#'
#' @family building blocks
#' @examples
#' qn_scale(LakeHuron)
#' sd(LakeHuron)
#' # One gross error moves the standard deviation, hardly Q_n.
#' x <- replace(as.numeric(LakeHuron), 10, 1000)
#' c(qn = qn_scale(x), sd = sd(x))
#' @export
qn_scale <- function(x, na.action = na.fail) {
  s <- prepare_series(x, na.action, series_name(substitute(x)), constant_ok = TRUE,
                      scale_check = FALSE)
  q <- NULL
  k <- scale_exponent(s$x, function() q <<- core(rs_qn(s$x)))
  if (k == 0L && !is.null(q)) return(q)
  core(rs_qn(times_power_of_two(s$x, -k))) * 2^k
}

#' Robust autocorrelations based on Q_n
#'
#' Computes robust autocorrelations of a series at lags 0 to `lag.max` by the
#' identity of Ma and Genton (2000), \eqn{\mathrm{Cov}(u, v) = (\mathrm{Var}(u
#' + v) - \mathrm{Var}(u - v))/4}{Cov(u, v) = (Var(u + v) - Var(u - v))/4}, with each variance replaced by the square of
#' a Q_n scale ([qn_scale()]).
#'
#' @details
#' For lag h, with \eqn{a = Q_n(x_t + x_{t+h})^2}{a = Q_n(x_t + x_(t+h))^2} and
#' \eqn{b = Q_n(x_t - x_{t+h})^2}{b = Q_n(x_t - x_(t+h))^2} over t = 1, ..., n - h, the robust
#' autocorrelation is (a - b)/(a + b); it lies between -1 and 1 by
#' construction and is close to the ordinary autocorrelation for Gaussian
#' data, but a few outliers hardly move it. A lag at which both scales are 0
#' is an error.
#'
#' Default of `lag.max`: \eqn{\max(1, \min(n - 2, \lfloor 10 \log_{10} n
#' \rfloor))}{max(1, min(n - 2, floor(10 log_(10) n)))}, the default of [stats::acf()] capped so that the series has at
#' least `lag.max` + 2 observations.
#'
#' @inheritParams pacf_levinson
#'
#' @return An object of class `c("robust_acf", "acf")`, which prints and plots
#'   as the result of [stats::acf()]: a list with `acf` (the autocorrelations
#'   at lags 0 to `lag.max`, an array of dimension `c(lag.max + 1, 1, 1)`),
#'   `type` (`"correlation"`), `n.used`, `lag` (the lags in time units),
#'   `series`, `snames` (`NULL`) and `call`.
#'
#' @references
#' Ma, Y. and Genton, M. G. (2000). Highly robust estimation of the
#' autocovariance function. *Journal of Time Series Analysis*, 21(6),
#' 663--684.
#'
#' Rousseeuw, P. J. and Croux, C. (1993). Alternatives to the median absolute
#' deviation. *Journal of the American Statistical Association*, 88(424),
#' 1273--1283.
#'
#' @family building blocks
#' @examples
#' r <- robust_acf(LakeHuron, lag.max = 10)
#' r
#' plot(r)
#' # Compare with the ordinary autocorrelations.
#' drop(acf(LakeHuron, lag.max = 10, plot = FALSE)$acf)
#' @export
robust_acf <- function(x, lag.max = NULL, na.action = na.fail) {
  series <- series_name(substitute(x))
  lag.max <- check_count(lag.max, "lag.max", min = 1L)
  s <- prepare_series(x, na.action, series, scale_check = FALSE)
  if (is.null(lag.max)) lag.max <- default_lag_max(s$n_used)
  k <- scale_exponent(s$x, function() core(rs_qn(s$x)))
  r <- core(rs_robust_acf(times_power_of_two(s$x, -k), lag.max))
  structure(list(acf = array(r, c(lag.max + 1L, 1L, 1L)), type = "correlation",
                 n.used = s$n_used, lag = acf_lags(0:lag.max, s$tsp), series = series,
                 snames = NULL, call = match.call()),
            class = c("robust_acf", "acf"))
}

# Q_n is scale-equivariant and the robust autocorrelation scale-free, and a
# scaling by a power of two is exact in floating point. The series is
# rescaled, by 2^k, only when its sums x_t + x_(t+h) could overflow (a value
# beyond 2^1021) or the squares of its typical scale (the median absolute
# deviation) could overflow or underflow (beyond 2^500 or below 2^-500);
# any other series is used as it is. The result is this k.
#
# The median absolute deviation takes three n-sized vectors, so it is computed
# only when cheaper facts leave the rule open (the series being finite):
# - Above: every |x_i - median| is at most max - min, and rounding keeps that
#   order, so a range up to 2^500 bounds the deviation by 2^500. It also keeps
#   every value within 2^1021 unless the series is constant (doubles beyond
#   2^1021 are at least 2^968 apart), and a constant series has Q_n 0 at any
#   scale (robust_acf refuses it).
# - Below, by the values: when no value has 0 < |x_i| < 2^-440, every value is
#   a multiple of 2^-492 (the spacing of the doubles at 2^-440), and so are
#   their differences and sums as rounded. The median (a value or the mean of
#   two) is a multiple of 2^-494, each |x_i - median| too, and their median a
#   multiple of 2^-496: 0 or at least 2^-496. A series of one sign whose
#   values are all at least 2^-440 in size shows this in its extremes.
# - Below, by Q_n: the h = floor(n/2) + 1 values nearest the median lie within
#   its h-th smallest distance, at most twice the deviation, so at least
#   choose(h, 2) pairwise distances are at most four times the deviation and
#   Q_n = c_n d_(k) (c_n < 2.3) is at most 9.2 times it, up to a few
#   roundings. A Q_n of at least 2^-486 puts the deviation above 2^-490.
# `qn` returns the Q_n of x as it is; it is called only when the extremes do
# not settle the rule.
scale_exponent <- function(x, qn) {
  if (length(x) < 2L) return(0L)
  lo <- min(x)
  hi <- max(x)
  if (hi - lo <= 2^500 && (lo >= 2^-440 || hi <= -2^-440 || qn() >= 2^-486)) return(0L)
  spread <- stats::median(abs(x - stats::median(x)))
  k <- if (spread > 0 && (spread > 2^500 || spread < 2^-500)) floor(log2(spread)) else 0
  as.integer(max(k, ceiling(log2(max(-lo, hi))) - 1021))  # max(abs(x))
}

# x * 2^e, exact: in two steps when 2^e itself is beyond the doubles (a series
# of subnormal scale is multiplied by up to 2^1074); x itself when e = 0.
times_power_of_two <- function(x, e) {
  if (e == 0) return(x)
  half <- e %/% 2
  if (abs(e) > 1000) x * 2^half * 2^(e - half) else x * 2^e
}
