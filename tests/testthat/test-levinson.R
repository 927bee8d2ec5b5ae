simulate <- function(kind, n, seed) {
  set.seed(seed)
  switch(kind,
         ar = as.numeric(arima.sim(list(ar = c(0.5, -0.3, 0.2)), n)),
         ma = as.numeric(arima.sim(list(ma = c(0.8, 0.4)), n)),
         wn = rnorm(n) * 3 + 10)
}

# Partial autocorrelations lie in [-1, 1]; differences are measured relative to
# the largest of them, since near-zero lags carry the rounding of the larger ones.
test_that("pacf equals stats::pacf on AR, MA and white-noise series", {
  for (kind in c("ar", "ma", "wn")) {
    for (k in c(1L, 10L, 64L, 80L)) {   # 80 lags go through the FFT path
      x <- simulate(kind, 500, 42)
      fit <- call_routine("rs_levinson", x, k)
      ref <- as.numeric(stats::pacf(x, lag.max = k, plot = FALSE)$acf)
      expect_lt(max(abs(fit$pacf - ref)) / max(abs(ref)), 1e-12, label = paste(kind, k))
    }
  }
})

test_that("the result has pacf, sigma2 and phi of lengths k, k + 1, k", {
  x <- simulate("ar", 200, 1)
  fit <- call_routine("rs_levinson", x, 5L)
  expect_named(fit, c("pacf", "sigma2", "phi"))
  expect_type(fit$pacf, "double")
  expect_length(fit$pacf, 5)
  expect_length(fit$sigma2, 6)
  expect_length(fit$phi, 5)
  # sigma2 starts at the lag-0 autocovariance and phi is the Yule-Walker solution.
  g <- as.numeric(acf(x, type = "covariance", lag.max = 5, plot = FALSE)$acf)
  expect_lt(max_rel_diff(fit$sigma2[1], g[1]), 1e-14)
  yw <- solve(toeplitz(g[1:5]), g[2:6])
  expect_lt(max_rel_diff(fit$phi, yw), 1e-10)
  expect_lt(max_rel_diff(fit$phi, ar.yw(x, aic = FALSE, order.max = 5, demean = TRUE)$ar), 1e-10)
})

test_that("orders below 2 give order 1, with its closed form", {
  x <- c(2, 4, 3, 5, 7, 6, 8)
  one <- call_routine("rs_levinson", x, 1L)
  expect_identical(call_routine("rs_levinson", x, 0L), one)
  expect_identical(call_routine("rs_levinson", x, -3L), one)
  r <- x - mean(x)
  g0 <- sum(r^2) / 7
  g1 <- sum(r[-1] * r[-7]) / 7
  expect_equal(one$pacf, g1 / g0, tolerance = 1e-15)
  expect_equal(one$sigma2, c(g0, g0 * (1 - (g1 / g0)^2)), tolerance = 1e-15)
})

test_that("failures reach R with the core's messages", {
  expect_error(call_routine("rs_levinson", c(1, 2, 3), 5L),
               "series of length 3 is too short (need at least 7)", fixed = TRUE)
  expect_error(call_routine("rs_levinson", c(1, 2, 3, 4), 3L),
               "series of length 4 is too short (need at least 5)", fixed = TRUE)
  expect_silent(call_routine("rs_levinson", c(1, 2, 4, 3, 5), 3L))
  expect_error(call_routine("rs_levinson", c(1, NA, 3, 4, 5), 1L),
               "input contains NaN or infinite values", fixed = TRUE)
  expect_error(call_routine("rs_levinson", c(1, NaN, 3, 4, 5), 1L),
               "input contains NaN or infinite values", fixed = TRUE)
  expect_error(call_routine("rs_levinson", c(1, -Inf, 3, 4, 5), 1L),
               "input contains NaN or infinite values", fixed = TRUE)
  # A short series holding NaN is reported as too short first.
  expect_error(call_routine("rs_levinson", c(1, NaN), 1L),
               "series of length 2 is too short (need at least 3)", fixed = TRUE)
  # A constant series is singular, even where its mean is one ulp off.
  expect_true(Reduce(`+`, rep(4.2, 40)) / 40 != 4.2)
  expect_error(call_routine("rs_levinson", rep(4.2, 40), 2L),
               "sample covariance matrix is singular", fixed = TRUE)
  expect_error(call_routine("rs_levinson", numeric(0), 1L),
               "series of length 0 is too short (need at least 3)", fixed = TRUE)
})

test_that("a huge order fails cleanly without allocating", {
  x <- rnorm(1e6)
  expect_error(call_routine("rs_levinson", x, 2147483647L),
               "series of length 1000000 is too short (need at least 2147483649)", fixed = TRUE)
})
