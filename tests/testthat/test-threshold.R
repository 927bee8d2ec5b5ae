fh <- function(x, statistic, threshold = "bic", c = 2, alpha = 0.05, memory = NULL) {
  call_routine("rs_fh_order", x, statistic, threshold, c, alpha, memory)
}

ar2_series <- function(n, seed) {
  set.seed(seed)
  as.numeric(arima.sim(list(ar = c(0.6, -0.3)), n))
}

# Biased sample autocovariances gamma(0..p) from their definition.
acov_def <- function(x, p) {
  n <- length(x)
  y <- x - mean(x)
  sapply(0:p, function(k) sum(y[1:(n - k)] * y[(1 + k):n]) / n)
}

# Partial autocorrelations of a lag sequence g(0..p) by solving the Toeplitz
# systems of every order (no recursion).
pacf_by_solve <- function(g) {
  p <- length(g) - 1
  sapply(1:p, function(k) {
    phi <- solve(toeplitz(g[1:k]), g[2:(k + 1)])
    phi[k]
  })
}

# The raw Q_n order statistic by enumeration (Rousseeuw & Croux, 1993): the
# k-th smallest pairwise distance, h = floor(m/2) + 1, k = h(h-1)/2.
qn_raw <- function(z) {
  m <- length(z)
  h <- floor(m / 2) + 1
  sort(as.vector(dist(z)))[h * (h - 1) / 2]
}

# Q_n autocorrelations from the Ma-Genton identity. The consistency and
# small-sample factors are common to both scales at a lag and cancel, so the
# raw order statistics define the values; qn may be robustbase::Qn instead.
robust_acf_def <- function(x, p, qn = qn_raw) {
  n <- length(x)
  c(1, sapply(1:p, function(h) {
    u <- x[1:(n - h)] + x[(1 + h):n]
    v <- x[1:(n - h)] - x[(1 + h):n]
    a <- qn(u)^2
    b <- qn(v)^2
    (a - b) / (a + b)
  }))
}

# Common-factor shrinkage towards a positive definite Toeplitz matrix with a
# 0.1% diagonal margin, bisected 40 times.
shrink_def <- function(s) {
  m <- length(s)
  pd <- function(lambda) {
    a <- toeplitz(c(s[1], (1 - lambda) * s[-1]))
    diag(a) <- s[1] - 0.001 * s[1]
    !inherits(try(chol(a), silent = TRUE), "try-error")
  }
  if (pd(0)) return(s)
  lo <- 0
  hi <- 1
  for (i in 1:40) {
    mid <- (hi + lo) * 0.5
    if (pd(mid)) hi <- mid else lo <- mid
  }
  c(s[1], (1 - min(hi, 1)) * s[-1])
}

# Gumbel quantile of the maximum of N = 2 max(p, 2) standard normals.
gumbel_tau <- function(alpha, p) {
  big_n <- 2 * max(p, 2)
  a <- sqrt(2 * log(big_n))
  b <- a - (log(log(big_n)) + log(4 * pi)) / (2 * a)
  b - log(-log(1 - alpha)) / a
}

# The thresholds from their formulas, Ln = ln(max(n, 3)), u = max(p, 2): the
# BIC-like sqrt(c Ln), the law of the iterated logarithm sqrt(2 c ln Ln), the
# max-of-k c + sqrt(2 ln u), the fixed c, and the Gumbel quantile of
# gumbel_tau above (c = alpha).
tau_formula <- function(rule, c, n, p) {
  ln_n <- log(max(n, 3))
  u <- max(p, 2)
  switch(rule,
         bic = sqrt(c * ln_n),
         lil = sqrt(2 * c * log(ln_n)),
         maxk = c + sqrt(2 * log(u)),
         fixed = c,
         gumbel = gumbel_tau(c, p))
}

bartlett_def <- function(r, n) {
  p <- length(r)
  sqrt((1 + 2 * cumsum(c(0, r[-p]^2))) / n)
}

test_that("the result list has its names, types and lengths", {
  x <- ar2_series(100, 1)
  r <- fh(x, "pacf")
  expect_named(r, c("order", "p_n", "tau", "values", "studentized", "statistic", "threshold"))
  expect_type(r$order, "integer")
  expect_type(r$p_n, "integer")
  expect_type(r$tau, "double")
  expect_identical(r$p_n, 10L)
  expect_length(r$values, 10)
  expect_length(r$studentized, 10)
  expect_identical(r$statistic, "pacf")
  expect_identical(r$threshold, "bic")
  expect_identical(r$order, 2L)
  expect_identical(fh(x, "pacf_robust")$p_n, 5L)
  expect_identical(fh(x, "acf_robust")$p_n, 10L)
  # -1 is the default, 1 is used as it is.
  expect_identical(fh(x, "acf", memory = -1L), fh(x, "acf"))
  expect_identical(fh(x, "acf", memory = 1L)$p_n, 1L)
})

test_that("each statistic equals an independent computation", {
  x <- ar2_series(150, 2)
  n <- length(x)
  p <- 6
  g <- acov_def(x, p)
  se0 <- rep(1 / sqrt(n), p)
  phi <- solve(toeplitz(g[1:p]), g[2:(p + 1)])

  r <- fh(x, "pacf", memory = p)
  expect_lt(max_rel_diff(r$values, drop(pacf(x, lag.max = p, plot = FALSE)$acf)), 1e-12)
  expect_identical(r$studentized, r$values / (1 / sqrt(n)))

  r <- fh(x, "long_ar_yw", memory = p)
  expect_lt(max_rel_diff(r$values, phi), 1e-12)
  expect_lt(max_rel_diff(r$values, ar.yw(x, aic = FALSE, order.max = p)$ar), 1e-12)

  r <- fh(x, "acf", memory = p)
  rho <- drop(acf(x, lag.max = p, plot = FALSE)$acf)[-1]
  expect_lt(max_rel_diff(r$values, rho), 1e-12)
  expect_lt(max_rel_diff(r$studentized, rho / se0), 1e-12)

  r <- fh(x, "acf_bartlett", memory = p)
  expect_lt(max_rel_diff(r$values, rho), 1e-12)
  expect_lt(max_rel_diff(r$values / r$studentized, bartlett_def(rho, n)), 1e-12)

  # Least squares without intercept on the lagged design of the series centred
  # at its full-sample mean.
  r <- fh(x, "long_ar_ols", memory = p)
  y <- x - mean(x)
  e <- embed(y, p + 1)
  fit <- summary(lm(e[, 1] ~ e[, -1] - 1))$coefficients
  expect_lt(max_rel_diff(r$values, unname(fit[, 1])), 1e-12)
  expect_lt(max_rel_diff(r$values / r$studentized, unname(fit[, 2])), 1e-12)

  # Inverse autocovariances c_k = sum_j a_j a_{j+k}, a = (1, -phi).
  r <- fh(x, "inverse_pacf", memory = p)
  a <- c(1, -phi)
  ci <- sapply(0:p, function(k) sum(a[1:(p + 1 - k)] * a[(1 + k):(p + 1)]))
  expect_lt(max_rel_diff(r$values, pacf_by_solve(ci)), 1e-12)
  expect_lt(max_rel_diff(r$studentized, r$values / se0), 1e-15)

  # Order-p coefficients with se sqrt(d_k sigma2_p / n), d = diag(Gamma_p^-1).
  r <- fh(x, "jirak_band", memory = p)
  sigma2 <- g[1] - sum(phi * g[2:(p + 1)])
  se <- sqrt(diag(solve(toeplitz(g[1:p]))) * sigma2 / n)
  expect_lt(max_rel_diff(r$values, phi), 1e-12)
  expect_lt(max_rel_diff(r$values / r$studentized, se), 1e-12)
})

test_that("long_ar_yw with memory 1 is gamma(1) / gamma(0)", {
  x <- ar2_series(60, 3)
  g <- acov_def(x, 1)
  r <- fh(x, "long_ar_yw", memory = 1L)
  expect_equal(r$values, g[2] / g[1], tolerance = 1e-14)
  expect_identical(r$studentized, r$values / (1 / sqrt(60)))
})

test_that("the robust statistics equal their definition", {
  x <- ar2_series(120, 4)
  x[c(10, 50, 90)] <- x[c(10, 50, 90)] + c(8, -9, 7)  # outliers
  n <- length(x)
  p <- 6
  rt <- robust_acf_def(x, p)

  r <- fh(x, "acf_robust", memory = p)
  expect_lt(max_rel_diff(r$values, rt[-1]), 1e-12)
  expect_lt(max_rel_diff(r$values / r$studentized, 1.15 * bartlett_def(rt[-1], n)), 1e-12)

  r <- fh(x, "pacf_robust", memory = p)
  expect_lt(max_rel_diff(r$values, pacf_by_solve(shrink_def(rt))), 1e-12)
  expect_lt(max_rel_diff(r$studentized, r$values / (2 / sqrt(n))), 1e-15)

  # A short, strongly dependent series whose Q_n autocorrelations need repair
  # (Toeplitz matrix not positive definite with the 0.1% margin).
  set.seed(1)
  x <- as.numeric(arima.sim(list(ar = 0.95), 30))
  rt <- robust_acf_def(x, p)
  repaired <- shrink_def(rt)
  expect_false(identical(repaired, rt))
  r <- fh(x, "pacf_robust", memory = p)
  expect_lt(max_rel_diff(r$values, pacf_by_solve(repaired)), 1e-12)
  expect_gt(max(abs(r$values - pacf_by_solve(rt))), 1e-3)
  # The reference shrinkage itself: (1, 0.99, 0.2) shrinks by f = 0.76632.
  expect_equal(shrink_def(c(1, 0.99, 0.2))[2] / 0.99, 0.76632, tolerance = 1e-5)
})

test_that("acf_robust agrees with robustbase::Qn", {
  skip_if_not_installed("robustbase")
  x <- ar2_series(120, 4)
  x[c(10, 50, 90)] <- x[c(10, 50, 90)] + c(8, -9, 7)
  rb <- robust_acf_def(x, 6, qn = function(z) robustbase::Qn(z))
  expect_lt(max_rel_diff(fh(x, "acf_robust", memory = 6L)$values, rb[-1]), 1e-12)
})

test_that("the thresholds of the five rules reach the result", {
  x <- ar2_series(100, 5)
  cs <- c(bic = 2, lil = 1, maxk = 0.5, fixed = 2, gumbel = 123)
  for (rule in names(cs)) {
    r <- fh(x, "acf", rule, c = cs[[rule]], alpha = 0.05)
    want <- tau_formula(rule, if (rule == "gumbel") 0.05 else cs[[rule]], 100, 10)
    expect_equal(r$tau, want, tolerance = 1e-14, label = rule)
    expect_identical(r$threshold, rule)
    expect_identical(r$order, max(c(0L, which(abs(r$studentized) > r$tau))))
  }
  # maxk and fixed accept c = 0; fixed then takes the last non-zero lag.
  expect_equal(fh(x, "acf", "maxk", c = 0)$tau, sqrt(2 * log(10)), tolerance = 1e-15)
  expect_identical(fh(x, "acf", "fixed", c = 0)$order, 10L)
})

test_that("failures come in their order with their texts", {
  x <- ar2_series(100, 6)
  const_msg <- paste0("invalid argument: threshold constant must be finite and positive ",
                      "(BicLike/Lil) or non-negative (MaxOfK/Fixed)")
  tau_msg <- "invalid argument: threshold evaluated to a non-finite or negative value"
  exact <- function(expr, msg) expect_error(expr, msg, fixed = TRUE)

  exact(fh(x, "nope", "none"), "unknown threshold 'none'")
  exact(fh(x, "nope", "bic"), "unknown statistic 'nope'")
  exact(fh(x, "PACF", "bic"), "unknown statistic 'PACF'")
  exact(fh(x, "pacf", "Bic"), "unknown threshold 'Bic'")
  # Conversion of all six arguments precedes matching.
  exact(fh(x, "nope", "none", c = "1"), "Expected Numeric, got Strings")
  exact(fh(x, "nope", "none", memory = NA), "Must not be NA.")
  exact(fh(x, "nope", "none", memory = 2.5),
        "Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5")
  # The constant, then the memory, then the length, then finiteness.
  exact(fh(c(1, NaN), "pacf", "bic", c = 0, memory = 0L), const_msg)
  exact(fh(c(1, NaN), "pacf", "gumbel", alpha = 1, memory = 0L), const_msg)
  exact(fh(c(1, NaN), "pacf", "bic", memory = 0L), "invalid argument: memory p_n must be >= 1")
  exact(fh(c(1, NaN), "pacf"), "series of length 2 is too short (need at least 6)")
  exact(fh(c(x, NA), "pacf"), "input contains NaN or infinite values")
  exact(fh(x, "pacf", memory = .Machine$integer.max),
        "series of length 100 is too short (need at least 4294967296)")
  x5 <- c(1, 2, 4, 3, 5)
  exact(fh(x5, "acf"), "series of length 5 is too short (need at least 6)")
  expect_identical(fh(x5, "acf", memory = 1L)$p_n, 1L)
  # A constant series is singular for every statistic, before a bad tau.
  for (s in c("pacf", "long_ar_yw", "long_ar_ols", "acf", "acf_bartlett", "inverse_pacf",
              "jirak_band", "pacf_robust", "acf_robust")) {
    exact(fh(rep(4.2, 40), s), "sample covariance matrix is singular")
    exact(fh(rep(4.2, 40), s, "gumbel", alpha = 0.99, memory = 2L),
          "sample covariance matrix is singular")
  }
  exact(fh(x, "pacf", "gumbel", alpha = 0.99, memory = 2L), tau_msg)
  exact(fh(x, "pacf", "gumbel", alpha = 0.99, memory = 1L), tau_msg)
  # A valid call after the failures.
  expect_identical(fh(x, "pacf")$p_n, 10L)
})

test_that("c and alpha are numbers: NaN and infinities reach the core, NA does not", {
  x <- ar2_series(100, 7)
  const_msg <- paste0("invalid argument: threshold constant must be finite and positive ",
                      "(BicLike/Lil) or non-negative (MaxOfK/Fixed)")
  for (v in c(NaN, Inf, -Inf)) {
    expect_error(fh(x, "acf", "bic", c = v), const_msg, fixed = TRUE)
    expect_error(fh(x, "acf", "gumbel", alpha = v), const_msg, fixed = TRUE)
    # The constant of the other family is ignored.
    expect_identical(fh(x, "acf", "gumbel", c = v)$threshold, "gumbel")
    expect_identical(fh(x, "acf", "fixed", alpha = v)$tau, 2)
  }
  for (bad in list(NA, NA_real_, NA_integer_)) {
    expect_error(fh(x, "acf", c = bad), "Must not be NA.", fixed = TRUE)
    expect_error(fh(x, "acf", alpha = bad), "Must not be NA.", fixed = TRUE)
  }
  expect_error(fh(x, "acf", c = "1"), "Expected Numeric, got Strings", fixed = TRUE)
  expect_error(fh(x, "acf", alpha = "1"), "Expected Numeric, got Strings", fixed = TRUE)
  expect_identical(fh(x, "acf", "fixed", c = 2L)$tau, 2)
})

jirak <- function(x, alpha = 0.05, memory = NULL) {
  call_routine("rs_jirak_order", x, alpha, memory)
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
})

test_that("tau depends on alpha and the memory only", {
  set.seed(8)
  x <- rnorm(200)
  expect_equal(jirak(x, memory = 1L)$tau, gumbel_tau(0.05, 1), tolerance = 1e-14)
  expect_identical(jirak(x, memory = 1L)$tau, jirak(x, memory = 2L)$tau)
  for (m in c(5L, 14L)) {
    expect_equal(jirak(x, memory = m)$tau, gumbel_tau(0.05, m), tolerance = 1e-14)
  }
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

test_that("a long-AR OLS memory whose matrices cannot fit fails at once, naming it", {
  set.seed(3)
  x <- rnorm(1e6)
  expect_error(fh(x, "long_ar_ols", memory = 499999L),
               "invalid argument: memory = 499999 needs 5.5 TiB (5999976000024 bytes)", fixed = TRUE)
})

test_that("tidy() of a Jirak fit marks the refits that attain the order, none at order 0", {
  set.seed(7)
  wn <- rnorm(200)
  fit <- jirak_order(wn)
  expect_identical(fit$order, 0L)
  expect_true(all(fit$per_dimension == 0L))
  td <- tidy(fit)
  expect_identical(td$dimension, seq_len(fit$memory))
  expect_identical(td$selected, rep(FALSE, fit$memory))
  # With a positive order, exactly the dimensions whose q_v equals it.
  fit <- jirak_order(LakeHuron)
  expect_gt(fit$order, 0L)
  expect_identical(tidy(fit)$selected, fit$per_dimension == fit$order)
})
