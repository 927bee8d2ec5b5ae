jirak <- function(x, alpha = 0.05, memory = NULL) {
  call_routine("rs_jirak_order", x, alpha, memory)
}

# Gumbel quantile of the maximum of N = 2 max(p, 2) standard normals.
gumbel_tau <- function(alpha, p) {
  big_n <- 2 * max(p, 2)
  a <- sqrt(2 * log(big_n))
  b <- a - (log(log(big_n)) + log(4 * pi)) / (2 * a)
  b - log(-log(1 - alpha)) / a
}

# q_1..q_p from Yule-Walker refits of every dimension solved directly.
jirak_def <- function(x, alpha, p) {
  n <- length(x)
  y <- x - mean(x)
  g <- sapply(0:p, function(k) sum(y[1:(n - k)] * y[(1 + k):n]) / n)
  tau <- gumbel_tau(alpha, p)
  sapply(1:p, function(v) {
    gv <- toeplitz(g[1:v])
    phi <- solve(gv, g[2:(v + 1)])
    sigma2 <- g[1] - sum(phi * g[2:(v + 1)])
    t <- abs(phi) / sqrt(diag(solve(gv)) * sigma2 / n)
    max(c(0L, which(t > tau)))
  })
}

test_that("per_dimension equals refits solved directly", {
  for (seed in 1:5) {
    set.seed(seed)
    x <- as.numeric(arima.sim(list(ar = c(0.5, 0, -0.3)), 100))
    r <- jirak(x)
    expect_named(r, c("order", "p_n", "tau", "per_dimension"))
    expect_type(r$per_dimension, "integer")
    expect_identical(r$p_n, 10L)
    expect_equal(r$tau, gumbel_tau(0.05, 10), tolerance = 1e-14)
    expect_identical(r$per_dimension, jirak_def(x, 0.05, 10))
    expect_identical(r$order, max(r$per_dimension))
    expect_true(all(r$per_dimension <= seq_len(10)))
  }
  expect_equal(jirak(x)$tau, 2.9201, tolerance = 5e-5 / 2.9201)
})

test_that("tau depends on alpha and the memory only", {
  set.seed(8)
  x <- rnorm(200)
  expect_equal(jirak(x, memory = 1L)$tau, 2.5908, tolerance = 5e-5 / 2.5908)
  expect_identical(jirak(x, memory = 1L)$tau, jirak(x, memory = 2L)$tau)
  expect_equal(jirak(x, memory = 5L)$tau, 2.7460, tolerance = 5e-5 / 2.7460)
  expect_equal(jirak(x, memory = 14L)$tau, 3.0088, tolerance = 5e-5 / 3.0088)
  expect_identical(jirak(x[1:40], memory = 5L)$tau, jirak(x, memory = 5L)$tau)
  expect_length(jirak(x, memory = 1L)$per_dimension, 1)
  expect_identical(jirak(x, memory = -3L), jirak(x))
})

test_that("a negative tau is used as it is", {
  set.seed(9)
  x <- rnorm(50)
  r <- jirak(x, alpha = 0.99, memory = 2L)
  expect_lt(r$tau, 0)
  expect_equal(r$tau, -0.11, tolerance = 0.05)
  expect_identical(r$per_dimension, c(1L, 2L))
  expect_identical(r$order, 2L)
})

test_that("failures come in their order with their texts", {
  alpha_msg <- "invalid argument: alpha must be in (0, 1)"
  exact <- function(expr, msg) expect_error(expr, msg, fixed = TRUE)
  for (a in c(0, 1, -0.1, 1.5, NaN, Inf, -Inf)) exact(jirak(c(1, NaN), a, 0L), alpha_msg)
  exact(jirak(c(1, NaN), 0.05, 0L), "invalid argument: memory p_n must be >= 1")
  exact(jirak(c(1, 2, 4, 3, 5)), "series of length 5 is too short (need at least 6)")
  exact(jirak(c(1, 2, NA, 3, 5), memory = 1L), "input contains NaN or infinite values")
  exact(jirak(rep(4.2, 30)), "sample covariance matrix is singular")
  exact(jirak(rnorm(100), memory = .Machine$integer.max),
        "series of length 100 is too short (need at least 4294967296)")
  exact(jirak(rnorm(100), NA), "Must not be NA.")
  exact(jirak(rnorm(100), NA_real_), "Must not be NA.")
  exact(jirak(rnorm(100), "1"), "Expected Numeric, got Strings")
  exact(jirak(rnorm(100), 0.05, NA), "Must not be NA.")
  exact(jirak(1:10), "Expected Doubles got Integers")
  expect_identical(jirak(rnorm(100), 1e-300)$p_n, 10L)
  expect_identical(jirak(c(1, 2, 4, 3, 5), memory = 1L)$p_n, 1L)
})
