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
#' (44 with the defaults). On a shorter series the default table shrinks to
#' fit: with \eqn{t = \lfloor (n - 4)/2 \rfloor}{t = floor((n - 4)/2)} orders in all, `ar.max` =
#' \eqn{\lfloor 7t/20 \rfloor}{floor(7t/20)} and `ma.max` = t - `ar.max` (a bound that is given is
#' kept and the other takes what remains), so the shortest series that runs
#' under the defaults has 4 observations.
#'
#' The strong marks are capped at 0.2 in absolute value: on short series,
#' where \eqn{3 \cdot band \cdot se}{3 * band * se} exceeds 0.2, a cell can count as strongly
#' significant for the triangle rule without being significant at `band`
#' standard errors.
#'
#' A series whose values are all equal is refused with "'x' is constant".
#'
#' @inheritParams ar_order
#' @param ar.max,ma.max The largest AR and MA orders of the table
#'   (non-negative whole numbers); `NULL` uses the defaults in Details.
#' @param band The multiple of the standard error beyond which a cell is
#'   marked significant (a positive number).
#'
#' @return An object of class `c("eacf_order", "quindle_order")`, a list with
#'   \item{p, q}{the selected orders, `NA` when none was found.}
#'   \item{found}{whether a pair was selected.}
#'   \item{table}{the EACF, a matrix with rows AR order 0, ..., `ar.max` and
#'     columns MA order 0, ..., `ma.max`.}
#'   \item{significant}{a logical matrix of the same shape, the cells
#'     beyond `band` standard errors ("X" and "x" in the pictures of
#'     `summary()` and `plot()`).}
#'   \item{ar_max, ma_max, band}{the options used (after the default rule).}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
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
#' summary(fit)   # the table of marks
#' plot(fit)
#' eacf_order(WWWusage, ar.max = 4, ma.max = 6)
#' @export
eacf_order <- function(x, ar.max = NULL, ma.max = NULL, band = 2, na.action = na.fail, cl = NULL,
                       var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_eacf_order,
             eacf_options(ar.max, ma.max, band), match.call(), var)
}

eacf_options <- function(ar.max = NULL, ma.max = NULL, band = 2) {
  list(ar.max = check_count(ar.max, "ar.max", min = 0L),
       ma.max = check_count(ma.max, "ma.max", min = 0L),
       band = check_number(band, "band", min = 0, strict = TRUE))
}

# The default table: AR orders 0 to 7 and MA orders 0 to 13 where the series
# allows it (2(ar.max + ma.max) + 4 observations), else the largest table of
# about the same shape that fits, t = floor((n - 4)/2) orders in all with
# ar.max = floor(7t/20). A bound given by the user is kept and the other
# fills what remains.
eacf_bounds <- function(n, ar.max, ma.max) {
  t <- max(0L, (n - 4L) %/% 2L)
  if (is.null(ar.max)) {
    ar.max <- if (is.null(ma.max)) min(7L, (7L * t) %/% 20L) else max(0L, min(7L, t - ma.max))
  }
  if (is.null(ma.max)) ma.max <- max(0L, min(13L, t - ar.max))
  c(as.integer(ar.max), as.integer(ma.max))
}

fit_eacf_order <- function(s, o) {
  b <- eacf_bounds(s$n_used, o$ar.max, o$ma.max)
  r <- core(rs_eacf(s$x, b[1L], b[2L], o$band))
  dn <- list(AR = as.character(0:b[1L]), MA = as.character(0:b[2L]))
  tab <- r$table
  dimnames(tab) <- dn
  # The routine marks significant cells 1 and 0, and reports -1 for both
  # orders when no vertex is found; users get a logical matrix and NA.
  sig <- r$significant != 0
  dimnames(sig) <- dn
  p <- if (r$found) r$p else NA_integer_
  q <- if (r$found) r$q else NA_integer_
  structure(list(p = p, q = q, found = r$found, table = tab, significant = sig,
                 ar_max = b[1L], ma_max = b[2L], band = o$band),
            class = c("eacf_order", "quindle_order"))
}
