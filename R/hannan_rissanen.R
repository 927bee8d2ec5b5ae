#' ARMA orders and initial estimates by the Hannan--Rissanen procedure
#'
#' Selects the orders (p, q) of an ARMA model
#' \eqn{z_t = \phi_1 z_{t-1} + \dots + \phi_p z_{t-p} + e_t + \theta_1 e_{t-1}
#' + \dots + \theta_q e_{t-q}}{z_t = phi_1 z_(t-1) + ... + phi_p z_(t-p) + e_t + theta_1 e_(t-1) + ... + theta_q e_(t-q)} (z the demeaned series) by the regressions of
#' Hannan and Rissanen (1982), which also give initial estimates of the
#' coefficients.
#'
#' @details
#' Steps:
#' 1. A long autoregression, of the order f chosen by AIC (as
#'    `ar_order(x, "aic")`, at least 1), is fitted by Yule--Walker; its
#'    residuals estimate the innovations \eqn{e_t}{e_t}.
#' 2. For every p = 0, ..., `ar.max` and q = 0, ..., `ma.max`, \eqn{z_t}{z_t} is
#'    regressed by least squares on \eqn{z_{t-1}, \dots, z_{t-p}}{z_(t-1), ..., z_(t-p)} and the
#'    estimated innovations \eqn{\hat e_{t-1}, \dots, \hat e_{t-q}}{e_(t-1), ..., e_(t-q)}, all pairs
#'    on the same N observations; the criterion is
#'    \eqn{\log \hat\sigma^2 + (p + q) \log N / N}{log sigma^2 + (p + q) log N / N}, a BIC.
#' 3. The pair with the smallest criterion is selected (ties go to the smaller
#'    p, then the smaller q); its coefficients are the initial estimates.
#' 4. With `rebuild.innovations = TRUE`, the innovations are rebuilt recursively from the
#'    selected model and the search of step 2 is run again with them (the
#'    correction of Hannan and Rissanen, 1983).
#'
#' Default of `ar.max` and `ma.max`: \eqn{m = \min(5, \lfloor (n - f_{max} -
#' 10) / 21 \rfloor)}{m = min(5, floor((n - f_max - 10) / 21))}, at least 0, where \eqn{f_{max} = \max(1, \min(n - 1,
#' \lfloor 10 \log_{10} n \rfloor))}{f_max = max(1, min(n - 1, floor(10 log_(10) n)))} is the largest long-AR order AIC can
#' choose. The procedure needs ten observations per coefficient of the largest
#' candidate, n - f - max(p, q) \eqn{\ge}{>=} 10(`ar.max` + `ma.max` + 1); m is
#' the largest bound, capped at the customary 5, that meets this for every
#' long-AR order (3 for n = 100, 5 from n = 136 on; 0 below n = 41).
#'
#' Ties: the smaller pair wins only when the computed criteria are equal to
#' the last bit. Pairs whose criteria tie in exact arithmetic (for example
#' when an added regressor explains nothing) usually differ by rounding
#' error in floating point, and the rounding then decides between them;
#' other implementations, which accumulate the sums in another order, may
#' decide such a tie the other way.
#'
#' A series whose values are all equal is refused with "'x' is constant".
#'
#' @inheritParams ar_order
#' @param ar.max,ma.max The largest AR and MA orders considered (non-negative
#'   whole numbers); `NULL` uses the default in Details.
#' @param rebuild.innovations Whether to run the second pass with innovations
#'   rebuilt recursively from the first pass's model (step 4).
#'
#' @return An object of class `c("hr_order", "quindle_order")`, a list with
#'   \item{p, q}{the selected orders.}
#'   \item{phi, theta}{the initial AR and MA estimates (lengths p and q).}
#'   \item{sigma2}{the residual variance of the selected regression.}
#'   \item{long_ar}{the order f of the long autoregression.}
#'   \item{criterion}{the criterion of every pair in the last pass, a matrix
#'     with rows p = 0, ..., `ar_max` and columns q = 0, ..., `ma_max`; `NA`
#'     where a pair's regression was left out (its normal equations are not
#'     positive definite). The compiled routine returns only the selection;
#'     this grid is computed in R from the series and the routine's long-AR
#'     order by the same regressions (steps 1 and 2, with the second pass's
#'     innovations rebuilt from the routine's first-pass model), and agrees
#'     with the routine's own criteria to rounding, 1e-12 relative to the
#'     size of the two terms of each. `plot()` draws it as a heat map with the
#'     selected pair boxed, and `tidy()` gives one row per pair.}
#'   \item{ar_max, ma_max, rebuild_innovations}{the options used.}
#'   \item{n_used, series, tsp, call}{as in [ar_order()].}
#'
#'   For many series, a `"quindle_order_list"` as in [ar_order()].
#'
#' @references
#' Hannan, E. J. and Rissanen, J. (1982). Recursive estimation of mixed
#' autoregressive-moving average order. *Biometrika*, 69(1), 81--94.
#' Correction (1983), *Biometrika*, 70(1), 303.
#'
#' @family order estimators
#' @examples
#' hr_order(LakeHuron)
#' fit <- hr_order(WWWusage, rebuild.innovations = TRUE)
#' summary(fit)
#' plot(fit)
#' @export
hr_order <- function(x, ar.max = NULL, ma.max = NULL, rebuild.innovations = FALSE,
                     na.action = na.fail, cl = NULL, var = NULL) {
  fit_series(x, series_name(substitute(x)), na.action, cl, fit_hr_order,
             hr_options(ar.max, ma.max, rebuild.innovations), match.call(), var)
}

hr_options <- function(ar.max = NULL, ma.max = NULL, rebuild.innovations = FALSE) {
  list(ar.max = check_count(ar.max, "ar.max", min = 0L),
       ma.max = check_count(ma.max, "ma.max", min = 0L),
       rebuild = check_flag(rebuild.innovations, "rebuild.innovations"))
}

# The default bound m = max(0, min(5, floor((n - f_max - 10) / 21))), with
# f_max the largest long-AR order AIC can choose (the default order.max of
# ar_order()).
hr_default_max <- function(n) {
  as.integer(max(0, min(5, floor((n - default_order_max(n) - 10) / 21))))
}

fit_hr_order <- function(s, o) {
  ar.max <- o$ar.max %||% hr_default_max(s$n_used)
  ma.max <- o$ma.max %||% hr_default_max(s$n_used)
  r <- core(rs_hannan_rissanen(s$x, ar.max, ma.max, o$rebuild))
  structure(list(p = r$p, q = r$q, phi = stats::setNames(r$phi, sprintf("ar%d", seq_len(r$p))),
                 theta = stats::setNames(r$theta, sprintf("ma%d", seq_len(r$q))), sigma2 = r$sigma2,
                 long_ar = r$long_ar,
                 criterion = hr_criterion_grid(s$x, ar.max, ma.max, o$rebuild, r$long_ar),
                 ar_max = ar.max, ma_max = ma.max, rebuild_innovations = o$rebuild),
            class = c("hr_order", "quindle_order"))
}

# The shift that centres the series, its mean summed left to right in
# double precision (NULL for a series whose values are all equal, which
# centres to exact zeros); the routine centres the same way. The centred
# series is x - shift, value by value: centred_values() gives any stretch
# of it, so that only the routine's input needs the whole of it.
centre_shift <- function(x) {
  n <- length(x)
  # (All values equal the first exactly when the smallest equals the largest.)
  if (min(x) == max(x)) return(NULL)
  # The running sum of the recursive filter y_t = x_t + y_(t-1) is taken in
  # double precision in the same order (Reduce(`+`, x) gives the same bits,
  # one closure call per value); block by block, each block starting from the
  # sum so far, so that no copy of the whole series is made. The filter is
  # stats::filter's compiled routine, called as stats::filter calls it (whose
  # checks and ts bookkeeping cost more than the sum of a short series).
  rf <- stats_native("rfilter", c(rfilter = "C_rfilter"))
  total <- 0
  for (r in split_rows(n, hr_grid_block)) {
    total <- if (is.null(rf)) {
      stats::filter(x[r], 1, method = "recursive", init = total)[length(r)]
    } else .Call(rf$rfilter, x[r], 1, c(total, double(length(r))))[length(r) + 1L]
  }
  total / n
}

centred_values <- function(x, shift, idx) if (is.null(shift)) numeric(length(idx)) else x[idx] - shift

# The criterion of every candidate (p, q) in the last pass of the procedure,
# recomputed from the series and the routine's long-AR order f (which the
# routine reports but whose grid it does not): z the centred series, the
# innovations u_t = z_t - sum_j a_j z_(t-j) from the Yule-Walker AR(f) fit of
# z, and for each pair the least-squares regression of z_t on
# z_(t-1), ..., z_(t-p), u_(t-1), ..., u_(t-q) over t = o + 1, ..., n with
# o = f + max(ar.max, ma.max); its criterion is
# (p + q) log N / N + log(max(RSS / N, 1e-300)), N = n - o (Hannan and
# Rissanen, 1982). With `rebuild`, u are the innovations rebuilt from the
# first pass's model, which the routine gives when asked without the second
# pass. NA where the normal equations of a pair are not positive definite,
# the candidates the routine leaves out. The values agree with the routine's
# own to rounding (1e-12 relative): the sums are taken in another order.
#
# Memory: the whole centred series exists only as the input of the
# Yule-Walker fit (and of the rebuilt innovations); the regressions take z
# and u a block of rows at a time, computed for the block from the series,
# so that a long series costs one copy of itself, not three.
hr_criterion_grid <- function(x, ar.max, ma.max, rebuild, long_ar) {
  x <- as.double(x)
  n <- length(x)
  shift <- centre_shift(x)
  f <- long_ar
  z_of <- function(idx) centred_values(x, shift, idx)
  # (The garbage of the centring's blocks goes before the two copies of the
  # series that the Yule-Walker fit holds, z and the routine's own.)
  release_garbage(2 * n)
  z <- if (is.null(shift)) numeric(n) else x - shift
  a <- core(rs_levinson(z, f))$phi
  if (rebuild) {
    first <- core(rs_hannan_rissanen(x, ar.max, ma.max, FALSE))
    u_all <- rebuilt_innovations(z, first$phi, first$theta)
    u_of <- function(lo, hi) u_all[lo:hi]
  } else {
    # u_t for t = lo, ..., hi (0 for t <= f): sum_j a_j z_(t-j) accumulated
    # lag by lag, the order of the matrix-vector product it replaces, without
    # its n x f matrix of lagged values.
    u_of <- function(lo, hi) {
      u <- numeric(hi - lo + 1L)
      lo1 <- max(lo, f + 1L)
      if (lo1 > hi) return(u)
      zb <- z_of((lo1 - f):hi)
      m <- hi - lo1 + 1L
      acc <- numeric(m)
      for (j in seq_len(f)) acc <- acc + a[j] * zb[(f + 1L - j):(f + m - j)]
      u[(lo1 - lo + 1L):(hi - lo + 1L)] <- zb[f + seq_len(m)] - acc
      u
    }
  }
  z <- NULL
  o <- f + max(ar.max, ma.max)
  rows <- (o + 1L):n
  big_n <- length(rows)
  k_all <- ar.max + ma.max
  # The regressors of rows[r], built a block of rows at a time, so that a long
  # series never holds the whole N x (ar.max + ma.max) design: one block when
  # N <= hr_grid_block, the usual case, else cross products summed by block.
  block_design <- function(r) {
    lo <- rows[r[1L]]
    hi <- rows[r[length(r)]]
    lag <- max(ar.max, ma.max)
    zb <- z_of((lo - lag):hi)
    ub <- if (ma.max) u_of(lo - ma.max, hi - 1L)
    m <- hi - lo + 1L
    d <- matrix(0, m, k_all)
    for (j in seq_len(ar.max)) d[, j] <- zb[(lag + 1L - j):(lag + m - j)]
    for (j in seq_len(ma.max)) d[, ar.max + j] <- ub[(ma.max + 1L - j):(ma.max + m - j)]
    d
  }
  blocks <- split_rows(big_n, hr_grid_block)
  xtx <- matrix(0, k_all, k_all)
  xty <- matrix(0, k_all, 1L)
  yy <- 0
  one <- length(blocks) == 1L
  for (r in blocks) {
    d <- block_design(r)
    y <- z_of(rows[r])
    if (one) {
      xtx <- crossprod(d)
      xty <- crossprod(d, y)
    } else {
      xtx <- xtx + crossprod(d)
      xty <- xty + crossprod(d, y)
    }
    yy <- yy + sum(y^2)
  }
  grid <- matrix(NA_real_, ar.max + 1L, ma.max + 1L)
  pp <- rep(0:ar.max, times = ma.max + 1L)
  qq <- rep(0:ma.max, each = ar.max + 1L)
  cols_of <- lapply(seq_along(pp), function(k) c(seq_len(pp[k]), ar.max + seq_len(qq[k])))
  factors <- vector("list", length(pp))
  # One handler for the whole grid (a handler per pair cost as much as the
  # pair's regression): a pair whose Cholesky factorisation fails is left
  # without coefficients (NA in the grid) and the loop resumes after it; any
  # other error is raised.
  factoring <- FALSE
  k <- 1L
  while (k <= length(pp)) {
    k <- tryCatch({
      for (k in k:length(pp)) {
        cols <- cols_of[[k]]
        if (length(cols)) {
          factoring <- TRUE
          factors[[k]] <- chol.default(xtx[cols, cols, drop = FALSE])
          factoring <- FALSE
        }
      }
      k + 1L
    }, error = function(e) {
      if (!factoring) stop(e)
      factoring <<- FALSE
      k + 1L
    })
  }
  ok <- which(!vapply(factors, is.null, logical(1)))
  beta <- vector("list", length(pp))
  beta[ok] <- solve_by_blocks(factors[ok], lapply(cols_of[ok], function(cols) xty[cols]))
  rss <- numeric(length(pp))
  for (r in blocks) {
    d <- if (one) d else block_design(r)
    rss[ok] <- rss[ok] + residual_sums(d, z_of(rows[r]), beta[ok], cols_of[ok])
  }
  for (k in seq_along(pp)) {
    cols <- cols_of[[k]]
    if (length(cols) && is.null(beta[[k]])) next
    value <- if (length(cols)) rss[k] else yy
    grid[k] <- length(cols) * log(big_n) / big_n + log(max(value / big_n, 1e-300))
  }
  grid
}

# The solutions b_i of R_i' R_i b_i = c_i for upper triangular factors R_i,
# by the two triangular solves of backsolve on a block-diagonal matrix of
# several factors (about 256 rows at most) instead of two per factor (a grid
# of 36 pairs spent most of its time in those calls). Outside the blocks
# the matrix is zero, and each zero term adds an exact zero to a sum, while
# each block's own terms come in the order of its own solve: with the
# reference BLAS every b_i has the bits of its own two solves (a blocked
# BLAS may round both ways differently). A non-finite value in one block
# would reach the others as 0 * Inf, so then each block of that matrix is
# solved on its own.
solve_by_blocks <- function(factors, rhs, rows = 256L) {
  solve2 <- function(r, b) backsolve(r, backsolve(r, b, transpose = TRUE))
  k <- lengths(rhs)
  out <- vector("list", length(k))
  group <- cumsum(k) %/% (rows + 1L)
  for (g in unique(group)) {
    i <- which(group == g)
    ends <- cumsum(k[i])
    starts <- ends - k[i] + 1L
    big <- matrix(0, ends[length(i)], ends[length(i)])
    for (j in seq_along(i)) big[starts[j]:ends[j], starts[j]:ends[j]] <- factors[[i[j]]]
    b <- solve2(big, unlist(rhs[i]))
    finite <- all(is.finite(b))
    for (j in seq_along(i)) {
      out[[i[j]]] <- if (finite) b[starts[j]:ends[j]] else solve2(factors[[i[j]]], rhs[[i[j]]])
    }
  }
  out
}

# sum((y - d[, cols_i] %*% b_i)^2) for every pair i, from one product of d
# with the coefficients in the columns of a matrix (zero outside each pair's
# columns: the reference BLAS skips those terms, so each fitted value is
# summed as the pair's own product sums it), a few pairs at a time for a
# long block (at most 2^18 fitted values at once). A non-finite value in d
# or in the coefficients would reach the other pairs as 0 * Inf, and R's
# product sums such operands in another precision, so then each pair's
# product is taken on its own.
residual_sums <- function(d, y, beta, cols_of) {
  if (!length(beta)) return(numeric(0))
  if (!is.finite(sum(d)) || !all(is.finite(unlist(beta)))) {
    return(vapply(seq_along(beta), function(i) {
      sum((y - d[, cols_of[[i]], drop = FALSE] %*% beta[[i]])^2)
    }, numeric(1)))
  }
  out <- numeric(length(beta))
  for (g in split_rows(length(beta), max(1L, 2^18 %/% length(y)))) {
    b <- matrix(0, ncol(d), length(g))
    for (j in seq_along(g)) b[cols_of[[g[j]]], j] <- beta[[g[j]]]
    e <- y - d %*% b
    out[g] <- colSums(e * e)
  }
  out
}

# Collects R's garbage before a step that holds `cells` values at once
# (measured: the grid's Yule-Walker fit of a series of 1e7 values, which
# holds z and the routine's copy of it, peaked at 4.96 times the series
# with the garbage of the centring's blocks still resident, 3.87 times
# without). R collects only when its heap reaches a trigger that grows with
# the heap. Below 2^23 values (64 MB, R's initial trigger, which bounds the
# garbage anyway) a collection, about 50 ms, would not pay.
release_garbage <- function(cells) {
  if (cells >= 2^23) invisible(gc(verbose = FALSE))
}

# Rows of the criterion grid's regressions per block: 2^16 rows of ten
# regressors are 5 MB.
hr_grid_block <- 65536L

# 1, ..., n cut into consecutive blocks of at most `size`.
split_rows <- function(n, size) {
  starts <- seq.int(1L, n, by = size)
  lapply(starts, function(s) s:min(n, s + size - 1L))
}

# e_t = z_t - sum_i phi_i z_(t-i) - sum_j theta_j e_(t-j), zero up to
# t = max(p, q): the innovations of the fitted model (Hannan and Rissanen,
# 1982, correction 1983).
rebuilt_innovations <- function(z, phi, theta) {
  n <- length(z)
  p <- length(phi)
  q <- length(theta)
  e <- numeric(n)
  start <- max(p, q)
  if (start >= n) return(e)
  t <- (start + 1L):n
  w <- z[t]
  for (i in seq_len(p)) w <- w - phi[i] * z[t - i]
  e[t] <- if (q) as.numeric(stats::filter(w, -theta, method = "recursive")) else w
  e
}
