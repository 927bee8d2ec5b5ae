# Bauer's SVC estimator of the McMillan degree.

# Canonical correlations between the future (x_t .. x_{t+w-1}) and the past
# (x_{t-1} .. x_{t-w}), t = w .. n-w-1 (0-based), from moment sums of the
# series demeaned by its full mean, whitened with chol() and decomposed with svd().
cancorr_r <- function(x, w) {
  n <- length(x)
  r <- x - mean(x)
  ts <- w:(n - w - 1)
  a <- t(vapply(ts, function(t) r[t + 1 + 0:(w - 1)], numeric(w)))
  b <- t(vapply(ts, function(t) r[t + 1 - 1:w], numeric(w)))
  if (w == 1) {
    a <- t(a)
    b <- t(b)
  }
  lf <- t(chol(crossprod(a)))
  lp <- t(chol(crossprod(b)))
  m <- forwardsolve(lf, crossprod(a, b)) %*% t(solve(lp))
  svd(m)$d
}

set.seed(7)
ar1 <- as.numeric(stats::arima.sim(list(ar = 0.8), n = 300))

test_that("rs_svc_order: correlations agree with chol() and svd(); the criterion values", {
  for (w in c(1L, 3L, 5L)) {
    res <- call_routine("rs_svc_order", ar1, "logt", 1, w)
    expect_named(res, c("order", "correlations", "values", "f", "p"))
    expect_type(res$order, "integer")
    expect_identical(c(res$f, res$p), c(w, w))
    expect_lt(max_rel_diff(res$correlations, cancorr_r(ar1, w)), 1e-12)
    n <- length(ar1)
    expect_length(res$values, w + 1)
    expect_identical(res$values[w + 1], 2 * w * log(n) / n)  # SVC(w): no correlation term
    expect_equal(res$values, 2 * (0:w) * log(n) / n + c(res$correlations, 0)^2, tolerance = 1e-15)
    expect_identical(res$order, which.min(res$values) - 1L)
    fp <- call_routine("rs_svc_order", ar1, "fplogt", 1, w)
    expect_identical(fp$correlations, res$correlations)
    expect_identical(fp$values[w + 1], 2 * w * (w * w * log(n)) / n)
  }
  # Twelve values with window 3: the six pairs t = 3 .. 8.
  x12 <- ar1[1:12]
  expect_lt(max_rel_diff(call_routine("rs_svc_order", x12, "logt", 1, 3L)$correlations,
                         cancorr_r(x12, 3)), 1e-12)
  expect_error(call_routine("rs_svc_order", ar1[1:11], "logt", 1, 3L),
               "series of length 11 is too short (need at least 12)", fixed = TRUE)
})

test_that("rs_svc_order: window rules", {
  zero <- call_routine("rs_svc_order", ar1[1:4], "logt", NaN, 0L)
  expect_identical(zero$f, 1L)
  expect_length(zero$correlations, 1)
  expect_length(zero$values, 2)
  expect_error(call_routine("rs_svc_order", ar1[1:3], "logt", 1, 0L),
               "series of length 3 is too short (need at least 4)", fixed = TRUE)

  p_aic <- call_routine("rs_ic_order", ar1, "aic", "yw", NULL)$order
  expect_gte(p_aic, 1L)
  expect_identical(call_routine("rs_svc_order", ar1, "logt", 2.5, NULL)$f,
                   as.integer(max(floor(2.5 * p_aic), 2)))
  expect_identical(call_routine("rs_svc_order", ar1, "logt", 2.5, -1L)$f,
                   as.integer(max(floor(2.5 * p_aic), 2)))
  expect_identical(call_routine("rs_svc_order", ar1, "logt", -1, NULL)$f, 2L)
  # The window saturates and so does 4w: an ordinary too-short error.
  for (factor in c(Inf, 1e300)) {
    expect_error(call_routine("rs_svc_order", ar1, "logt", factor, NULL),
                 "series of length 300 is too short (need at least 18446744073709551615)",
                 fixed = TRUE)
  }
  expect_error(call_routine("rs_svc_order", ar1, "fplogt", 1, .Machine$integer.max),
               "series of length 300 is too short (need at least 8589934588)", fixed = TRUE)

  set.seed(3)
  noise <- stats::rnorm(300)
  expect_identical(call_routine("rs_ic_order", noise, "aic", "yw", NULL)$order, 0L)
  for (factor in c(0, 5, Inf)) {
    expect_identical(call_routine("rs_svc_order", noise, "logt", factor, NULL)$f, 2L)
  }
})

test_that("rs_svc_order: options and failures", {
  expect_error(call_routine("rs_svc_order", ar1, "LOGT", 1, NULL), "unknown penalty 'LOGT'",
               fixed = TRUE)
  # The penalty is matched before the core looks at the series.
  expect_error(call_routine("rs_svc_order", c(NA, ar1), "aic", 1, NULL), "unknown penalty 'aic'",
               fixed = TRUE)
  expect_error(call_routine("rs_svc_order", ar1, c("logt", "fplogt"), 1, NULL),
               "Expected Scalar, got Strings", fixed = TRUE)
  expect_error(call_routine("rs_svc_order", ar1, "logt", NULL, NULL), "Expected non zero length",
               fixed = TRUE)
  expect_error(call_routine("rs_svc_order", ar1, "logt", 1, NA), "Must not be NA.", fixed = TRUE)
  expect_error(call_routine("rs_svc_order", rep(4.2, 50), "logt", 1, 2L),
               "sample covariance matrix is singular", fixed = TRUE)
  expect_error(call_routine("rs_svc_order", c(ar1, NaN), "logt", 1, 2L),
               "input contains NaN or infinite values", fixed = TRUE)
  expect_error(call_routine("rs_svc_order", c(ar1, NaN), "logt", 1, NULL),
               "input contains NaN or infinite values", fixed = TRUE)
})
