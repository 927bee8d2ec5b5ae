#' ARMA orders by the extended sample autocorrelation function
#'
#' Identifies the orders (p, q) of an ARMA model
#' \eqn{\phi(B)(x_t - \mu) = \theta(B) e_t}{phi(B)(x_t - mu) = theta(B) e_t} from the extended sample
#' autocorrelation function (EACF) of Tsay and Tiao (1984): a table whose
#' row p and column q hold the lag-(q + 1) autocorrelation of the series
#' filtered by an iterated AR(p) fit. For an ARMA(p, q) series the table shows
#' a triangle of insignificant values with its vertex at (p, q).
#'
#' @details
#' Steps:
#' 1. The series is demeaned and AR(k) models are fitted by least squares for
#'    k = 1, ..., `ar.max` + `ma.max` + 1; the Tsay--Tiao recursion turns them
#'    into the iterated AR coefficients.
#' 2. Cell (p, q) is the lag-(q + 1) sample autocorrelation of the series
#'    filtered by the (q + 1)-th iterated AR(p) fit (row 0 holds the ordinary
#'    autocorrelations at lags 1, ..., `ma.max` + 1). Its standard error is
#'    \eqn{1/\sqrt{n - p - q - 1}}{1/sqrt(n - p - q - 1)}; the cell is marked significant ("x") when
#'    its absolute value exceeds `band` standard errors, and strongly
#'    significant when it exceeds \eqn{\min(3 \cdot band \cdot se, 0.2)}{min(3 * band * se, 0.2)}.
#' 3. The pairs are examined by increasing p + q, then increasing p. The
#'    first pair is selected whose triangle (the cells (p + i, j) with
#'    \eqn{q + i \le j}{q + i <= j}) has at least three cells, none strongly
#'    significant, whose left neighbour (p, q - 1) is significant (when
#'    q > 0) and whose row above has a strongly significant cell (when p > 0).
#'    When no pair qualifies, `found` is `FALSE` and `p`, `q` are `NA`.
#'
#' The defaults `ar.max` = 7, `ma.max` = 13 give the customary 8 by 14 table;
#' `band` = 2 marks cells beyond two standard errors, as in Tsay and Tiao
#' (1984). The series needs at least 2(`ar.max` + `ma.max`) + 4 observations
#' (44 with the defaults).
#'
#' @inheritParams ar_order
#' @param ar.max,ma.max The largest AR and MA orders of the table
#'   (non-negative whole numbers).
#' @param band The multiple of the standard error beyond which a cell is
#'   marked significant (a positive number).
#'
#' @return An object of class `c("eacf_order", "quindle_order")`, a list with
#'   \item{p, q}{the selected orders, `NA` when none was found.}
#'   \item{found}{whether a pair was selected.}
#'   \item{table}{the EACF, a matrix with rows AR order 0, ..., `ar.max` and
#'     columns MA order 0, ..., `ma.max`.}
#'   \item{significant}{a logical matrix of the same shape, the "x" marks.}
#'   \item{ar.max, ma.max, band}{the options used.}
#'   \item{n.used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Tsay, R. S. and Tiao, G. C. (1984). Consistent estimates of autoregressive
#' parameters and extended sample autocorrelation function for stationary and
#' nonstationary ARMA models. *Journal of the American Statistical
#' Association*, 79(385), 84--96.
#'
#' @family order estimators
#' @examples
#' fit <- eacf_order(LakeHuron)
#' fit
#' summary(fit)   # the x/o table
#' plot(fit)
#' eacf_order(WWWusage, ar.max = 4, ma.max = 6)
#' @export
eacf_order <- function(x, ar.max = 7, ma.max = 13, band = 2, na.action = na.fail, cl = NULL) {
  ar.max <- check_count(ar.max, "ar.max", min = 0L, null = FALSE)
  ma.max <- check_count(ma.max, "ma.max", min = 0L, null = FALSE)
  band <- check_number(band, "band", min = 0, strict = TRUE)
  fit_series(x, deparse1(substitute(x)), na.action, cl, fit_eacf_order,
             list(ar.max = ar.max, ma.max = ma.max, band = band), match.call())
}

fit_eacf_order <- function(s, o) {
  r <- core(rs_eacf(s$x, o$ar.max, o$ma.max, o$band))
  dn <- list(AR = as.character(0:o$ar.max), MA = as.character(0:o$ma.max))
  tab <- r$table
  dimnames(tab) <- dn
  sig <- r$significant
  dimnames(sig) <- dn
  structure(list(p = r$p, q = r$q,
                 found = r$found, table = tab, significant = sig, ar.max = o$ar.max,
                 ma.max = o$ma.max, band = o$band),
            class = c("eacf_order", "quindle_order"))
}

