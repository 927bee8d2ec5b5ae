# Independent EACF of Tsay & Tiao (1984): iteration-0 fits by lm(), the
# recursion on lists of coefficient vectors, filtered autocorrelations.
eacf_reference <- function(x, P, Q) {
  z <- x - mean(x)
  n <- length(z)
  K <- P + Q + 1
  ar <- list(lapply(1:K, function(k) {
    X <- sapply(1:k, function(i) z[(k + 1 - i):(n - i)])
    unname(coef(lm(z[(k + 1):n] ~ 0 + X)))
  }))
  for (j in 1:(Q + 1)) {
    prev <- ar[[j]]
    ar[[j + 1]] <- lapply(seq_len(K - j), function(k) {
      prev[[k + 1]][1:k] - c(-1, prev[[k]])[1:k] * prev[[k + 1]][k + 1] / prev[[k]][k]
    })
  }
  r <- function(y, h) {
    y <- y - mean(y)
    sum(y[1:(length(y) - h)] * y[(1 + h):length(y)]) / sum(y^2)
  }
  tab <- matrix(0, P + 1, Q + 1)
  for (p in 0:P) for (c in 0:Q) {
    w <- z
    if (p > 0) {
      a <- ar[[c + 2]][[p]]
      w <- z[(p + 1):n] - vapply((p + 1):n, function(t) sum(a * z[t - (1:p)]), 0)
    }
    tab[p + 1, c + 1] <- r(w, c + 1)
  }
  tab
}

# The selection rule on a table, written from its definition.
eacf_select <- function(tab, n, band) {
  P <- nrow(tab) - 1
  Q <- ncol(tab) - 1
  se <- outer(0:P, 0:Q, function(p, c) 1 / sqrt(n - p - c - 1))
  sig <- abs(tab) > se * band
  sig[is.na(sig)] <- FALSE  # a NaN band marks nothing
  wide <- se * (3 * band)
  strong <- abs(tab) > ifelse(is.nan(wide), 0.2, pmin(wide, 0.2))
  for (s in 0:(P + Q)) for (p in 0:min(P, s)) {
    q <- s - p
    if (q > Q) next
    cells <- do.call(rbind, lapply(0:(P - p), function(i) {
      if (q + i > Q) NULL else cbind(p + i, (q + i):Q)
    }))
    if (is.null(cells) || nrow(cells) < 3 || any(strong[cells + 1])) next
    if (q > 0 && !sig[p + 1, q]) next
    if (p > 0 && !any(strong[p, ])) next
    return(c(p, q))
  }
  c(-1L, -1L)
}

lake <- as.numeric(datasets::LakeHuron)

test_that("rs_eacf returns the orders, the table and the marks with their shapes", {
  res <- call_routine("rs_eacf", lake, 7L, 13L, 1.96)
  expect_named(res, c("p", "q", "found", "table", "significant"))
  expect_identical(res[c("p", "q", "found")], list(p = 1L, q = 1L, found = TRUE))
  expect_identical(attributes(res$table), list(dim = c(8L, 14L)))
  expect_identical(attributes(res$significant), list(dim = c(8L, 14L)))
  expect_type(res$significant, "double")
  se <- outer(0:7, 0:13, function(p, c) 1 / sqrt(length(lake) - p - c - 1))
  expect_identical(res$significant, (abs(res$table) > se * 1.96) + 0)
})

test_that("row 0 is the sample autocorrelation at lags 1..Q+1", {
  for (Q in c(0L, 3L, 13L)) {
    res <- call_routine("rs_eacf", lake, 2L, Q, 1.96)
    expected <- drop(stats::acf(lake, lag.max = Q + 1, plot = FALSE)$acf)[-1]
    expect_lt(max_rel_diff(res$table[1, ], expected), 1e-12)
  }
})

test_that("the table equals lm() fits pushed through the recursion", {
  # Normal equations (here) against QR (lm): the autocorrelations agree to
  # 1e-12 absolutely; relative agreement is lost only on cells near zero.
  set.seed(11)
  y <- as.numeric(arima.sim(list(ar = 0.7, ma = 0.5), 300))
  for (case in list(list(lake, 7, 13), list(y, 5, 5), list(y, 0, 4), list(y, 3, 0))) {
    res <- call_routine("rs_eacf", case[[1]], case[[2]], case[[3]], 1.96)
    expect_lt(max(abs(res$table - eacf_reference(case[[1]], case[[2]], case[[3]]))), 1e-12)
  }
})

test_that("the selection follows the triangle rule", {
  set.seed(5)
  series <- list(lake, as.numeric(arima.sim(list(ar = 0.7, ma = 0.5), 200)),
                 as.numeric(arima.sim(list(ma = -0.6), 200)), rnorm(200))
  for (x in series) for (PQ in list(c(7, 13), c(3, 3), c(5, 2), c(1, 4))) {
    res <- call_routine("rs_eacf", x, PQ[1], PQ[2], 1.96)
    expect_identical(c(res$p, res$q), as.integer(eacf_select(res$table, length(x), 1.96)))
    expect_identical(res$found, res$p >= 0L)
  }
})

test_that("small tables: P = Q = 0 never selects, P = Q = 1 gives (0, 0) or nothing", {
  set.seed(3)
  wn <- rnorm(500)  # |r| < 0.2 everywhere: with band NaN no cell is strong
  ar <- as.numeric(arima.sim(list(ar = 0.9), 500))
  orders <- function(x, P, Q, band) {
    res <- call_routine("rs_eacf", x, P, Q, band)
    c(res$p, res$q)
  }
  expect_identical(orders(wn, 0L, 0L, NaN), c(-1L, -1L))   # one cell
  expect_identical(orders(wn, 0L, 1L, NaN), c(-1L, -1L))   # two cells
  expect_identical(orders(wn, 1L, 0L, NaN), c(-1L, -1L))   # one cell
  expect_identical(orders(wn, 1L, 1L, NaN), c(0L, 0L))     # three cells
  expect_identical(orders(wn, 0L, 2L, NaN), c(0L, 0L))     # three cells
  expect_identical(orders(ar, 1L, 1L, 1.96), c(-1L, -1L))  # row 0 strong
  expect_identical(orders(ar, 0L, 0L, 1.96), c(-1L, -1L))
  expect_identical(orders(lake, 0L, 0L, 1.96), c(-1L, -1L))
  for (x in list(wn, ar, lake, rnorm(100), as.numeric(arima.sim(list(ma = 0.8), 100)))) {
    for (band in c(1, 1.96, 3)) expect_true(list(orders(x, 1L, 1L, band)) %in% list(c(0L, 0L), c(-1L, -1L)))
  }
})

test_that("band is not validated: negative marks everything, NaN nothing", {
  neg <- call_routine("rs_eacf", lake, 3L, 3L, -1)
  expect_true(all(neg$significant == 1))
  expect_identical(neg[c("p", "q", "found")], list(p = -1L, q = -1L, found = FALSE))
  nan <- call_routine("rs_eacf", lake, 3L, 3L, NaN)
  expect_true(all(nan$significant == 0))
  # With no significant cell only vertices in column 0 qualify; strong marks
  # use the threshold 0.2.
  expect_true(nan$q %in% c(-1L, 0L))
  expect_identical(c(nan$p, nan$q), as.integer(eacf_select(nan$table, length(lake), NaN)))
  expect_identical(nan$table, neg$table)
  expect_identical(call_routine("rs_eacf", lake, 3L, 3L, 2L)$table, neg$table)
})

test_that("length rule, bounds and errors", {
  for (PQ in list(c(0, 0), c(2, 3), c(4, 0))) {
    need <- 2 * sum(PQ) + 4
    expect_error(call_routine("rs_eacf", lake[1:(need - 1)], PQ[1], PQ[2], 1.96),
                 sprintf("series of length %d is too short (need at least %d)", need - 1, need),
                 fixed = TRUE)
    expect_silent(call_routine("rs_eacf", lake[1:need], PQ[1], PQ[2], 1.96))
  }
  expect_identical(call_routine("rs_eacf", lake, -3L, -1L, 1.96),
                   call_routine("rs_eacf", lake, 0L, 0L, 1.96))
  expect_identical(call_routine("rs_eacf", lake, 2L, -5, 1.96),
                   call_routine("rs_eacf", lake, 2L, 0L, 1.96))
  big <- .Machine$integer.max
  expect_error(call_routine("rs_eacf", lake, big, big, 1.96),
               "series of length 98 is too short (need at least 8589934592)", fixed = TRUE)
  expect_error(call_routine("rs_eacf", rep(5, 40), 2L, 2L, 1.96),
               "sample covariance matrix is singular", fixed = TRUE)
  expect_error(call_routine("rs_eacf", c(lake[1:20], NA), 2L, 2L, 1.96),
               "input contains NaN or infinite values", fixed = TRUE)
  expect_error(call_routine("rs_eacf", lake, 2.5, 2L, 1.96),
               "Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5",
               fixed = TRUE)
  expect_error(call_routine("rs_eacf", lake, 2L, 2L, NA_real_), "Must not be NA.", fixed = TRUE)
  expect_error(call_routine("rs_eacf", lake, 2L, 2L, "a"), "Expected Numeric, got Strings",
               fixed = TRUE)
})

test_that("simulated ARMA(1,1), AR(2) and MA(1) series of length 500", {
  # A sanity check of the whole chain with one fixed seed per model, not a
  # tuned fixture.
  orders <- function(model) {
    set.seed(2024)
    res <- call_routine("rs_eacf", as.numeric(arima.sim(model, n = 500)), 6L, 6L, 1.96)
    c(res$p, res$q)
  }
  expect_identical(orders(list(ar = 0.7, ma = 0.4)), c(1L, 1L))
  expect_identical(orders(list(ma = 0.6)), c(0L, 1L))
  # The AR(2) is not recovered at this seed: row 2 is clear, but (1, 1) has
  # the same p + q and comes first, and its triangle is clear too, because
  # its corner cell (0.12, significant) stays below the strong threshold 0.2.
  expect_identical(orders(list(ar = c(0.5, 0.3))), c(1L, 1L))
})
