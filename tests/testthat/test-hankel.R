# The McMillan-degree estimators on the autocovariance Hankel matrix.

# Autocovariances with divisor n and the full-series mean removed, by stats::acf.
acov_r <- function(x, lag_max) {
  drop(stats::acf(x, lag.max = lag_max, type = "covariance", plot = FALSE, demean = TRUE)$acf)
}

hankel_r <- function(g, k) outer(0:(k - 1), 0:(k - 1), function(i, j) g[i + j + 2])

set.seed(20240611)
arma21 <- as.numeric(stats::arima.sim(list(ar = c(1.2, -0.5), ma = 0.4), n = 300))

test_that("rs_hankel_svt_order: singular values and threshold agree with svd() and acf()", {
  for (k in list(NULL, 4L, 9L)) {
    res <- call_routine("rs_hankel_svt_order", arma21, 0.7, k)
    expect_named(res, c("order", "singular_values", "xi", "k"))
    expect_type(res$order, "integer")
    expect_type(res$k, "integer")
    kk <- res$k
    g <- acov_r(arma21, 2 * kk)
    expect_lt(max_rel_diff(res$singular_values, svd(hankel_r(g, kk))$d), 1e-10)
    n <- length(arma21)
    xi <- 0.7 * sqrt(2 * sum(g^2)) * sqrt(kk * log(n) / n)
    expect_lt(max_rel_diff(res$xi, xi), 1e-12)
    expect_identical(res$order, as.integer(sum(cumprod(res$singular_values > res$xi))))
  }
  expect_identical(call_routine("rs_hankel_svt_order", arma21, 0.7, NULL)$k, 12L)
})

test_that("rs_hankel_svt_order: sizes, thresholds and edge cases", {
  # Default K: max(2, min(ceiling(2 log(max(n, 3))), n %/% 4)).
  for (n in c(8, 15, 100, 200)) {
    res <- call_routine("rs_hankel_svt_order", arma21[seq_len(n)], 1, NULL)
    expect_identical(res$k, as.integer(max(2, min(ceiling(2 * log(n)), n %/% 4))))
    expect_length(res$singular_values, res$k)
  }
  expect_identical(call_routine("rs_hankel_svt_order", arma21[1:200], 1, NULL)$k, 11L)
  expect_error(call_routine("rs_hankel_svt_order", arma21[1:5], 1, NULL),
               "series of length 5 is too short (need at least 6)", fixed = TRUE)
  for (k in c(0L, 1L, 2L)) {
    expect_identical(call_routine("rs_hankel_svt_order", arma21, 1, k)$k, 2L)
  }
  expect_identical(call_routine("rs_hankel_svt_order", arma21, 1, -3L),
                   call_routine("rs_hankel_svt_order", arma21, 1, NULL))
  expect_error(call_routine("rs_hankel_svt_order", arma21, 1, .Machine$integer.max),
               "series of length 300 is too short (need at least 4294967296)", fixed = TRUE)

  zero <- call_routine("rs_hankel_svt_order", arma21, 0, NULL)
  expect_identical(zero$xi, 0)
  expect_identical(zero$order, as.integer(sum(zero$singular_values > 0)))
  nan <- call_routine("rs_hankel_svt_order", arma21, NaN, NULL)
  expect_true(is.nan(nan$xi))
  expect_identical(nan$order, 0L)
  expect_identical(call_routine("rs_hankel_svt_order", arma21, -1, 5L)$order, 5L)

  flat <- call_routine("rs_hankel_svt_order", rep(4.2, 50), 1, NULL)
  expect_identical(flat$order, 0L)
  expect_identical(flat$xi, 0)
  expect_true(all(flat$singular_values == 0))

  expect_error(call_routine("rs_hankel_svt_order", c(arma21, NA), 1, NULL),
               "input contains NaN or infinite values", fixed = TRUE)
  expect_error(call_routine("rs_hankel_svt_order", arma21, NULL, NULL),
               "Expected non zero length", fixed = TRUE)
  expect_error(call_routine("rs_hankel_svt_order", arma21, 1, 2.5),
               "Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5",
               fixed = TRUE)
  expect_error(call_routine("rs_hankel_svt_order", arma21, 1, NA), "Must not be NA.", fixed = TRUE)
})

# The rank test computed from its definition with R's own decompositions:
# Bartlett covariance W, singular vectors from svd(), G mapping the lags to
# the entries of U_perp' H V_perp, weights = eigenvalues of G' W G, and the
# statistic n * (sum of the trailing squared singular values).
rank_tests_r <- function(x, m) {
  n <- length(x)
  big_l <- min(n %/% 3, 4 * m - 2)
  g <- acov_r(x, big_l)
  gam <- function(j) ifelse(abs(j) <= big_l, g[abs(j) + 1], 0)
  q <- 2 * m - 1
  u <- -big_l:big_l
  w <- outer(1:q, 1:q, Vectorize(function(h, k) {
    sum(gam(u) * gam(u + k - h) + gam(u + k) * gam(u - h))
  }))
  s <- svd(hankel_r(g, m))
  lapply(0:(m - 1), function(r) {
    d <- m - r
    uu <- s$u[, (r + 1):m, drop = FALSE]
    vv <- s$v[, (r + 1):m, drop = FALSE]
    gm <- matrix(0, q, d * d)
    for (i in 1:d) for (j in 1:d) {
      gm[, (i - 1) * d + j] <- vapply(0:(q - 1), function(l) {
        st <- max(0, l - m + 1):min(l, m - 1)
        sum(uu[st + 1, i] * vv[l - st + 1, j])
      }, 0)
    }
    wt <- eigen(t(gm) %*% w %*% gm, symmetric = TRUE, only.values = TRUE)$values
    list(stat = n * sum(s$d[(r + 1):m]^2), weights = wt[wt > 1e-12])
  })
}

# Imhof's (1961) tail probability by adaptive quadrature (weights normalised
# to sum 1, which leaves the probability unchanged).
imhof_r <- function(q, lambda) {
  q <- q / sum(lambda)
  lambda <- lambda / sum(lambda)
  f <- function(u) vapply(u, function(v) {
    if (v == 0) return((1 - q) / 2)
    sin(-q * v / 2 + sum(atan(lambda * v)) / 2) / (v * exp(sum(log1p(lambda^2 * v^2)) / 4))
  }, 0)
  0.5 + stats::integrate(f, 0, Inf, subdivisions = 100000L, rel.tol = 1e-10,
                         abs.tol = 1e-13, stop.on.error = FALSE)$value / pi
}

test_that("rs_hankel_rank_order: p-values agree with an independent computation", {
  for (m in c(4L, 5L)) {
    res <- call_routine("rs_hankel_rank_order", arma21, 2, m)  # alpha > 1: every test runs
    expect_identical(res$order, m)
    expect_length(res$pvalues, m)
    ref <- rank_tests_r(arma21, m)
    # T_0 = n ||H||_F^2
    h <- hankel_r(acov_r(arma21, 2 * m), m)
    expect_lt(max_rel_diff(ref[[1]]$stat, length(arma21) * sum(h^2)), 1e-12)
    checked <- 0
    for (r in seq_len(m)) {
      # With six or more weights the integrand decays fast enough for both
      # quadratures; R's adaptive one on the oscillating integrand is then good
      # to about 1e-9 (a wrong weight or statistic moves p by far more).
      if (length(ref[[r]]$weights) >= 6) {
        expect_lt(abs(res$pvalues[r] - imhof_r(ref[[r]]$stat, ref[[r]]$weights)), 1e-8)
        checked <- checked + 1
      }
    }
    expect_gte(checked, 2)
  }
})

test_that("rs_hankel_rank_order: sizes, levels, stopping and failures", {
  res <- call_routine("rs_hankel_rank_order", arma21, NULL, NULL)
  expect_named(res, c("order", "pvalues", "alpha", "k"))
  expect_type(res$order, "integer")
  expect_type(res$k, "integer")
  expect_identical(res$k, 6L)  # ceiling(log(300))
  expect_equal(res$alpha, 0.05 * log(50) / log(300), tolerance = 1e-15)
  expect_length(res$pvalues, res$order + 1L)
  expect_true(all(res$pvalues[seq_len(res$order)] < res$alpha))
  expect_gte(res$pvalues[res$order + 1L], res$alpha)
  expect_identical(call_routine("rs_hankel_rank_order", arma21, NULL, -1L), res)

  expect_equal(call_routine("rs_hankel_rank_order", arma21[1:50], NULL, NULL)$alpha, 0.05,
               tolerance = 1e-15)
  x500 <- as.numeric(stats::arima.sim(list(ar = 0.5), n = 500))
  expect_equal(call_routine("rs_hankel_rank_order", x500, NULL, NULL)$alpha, 0.0315,
               tolerance = 1e-3)

  expect_identical(call_routine("rs_hankel_rank_order", arma21[1:15], NULL, NULL)$k, 3L)
  expect_identical(call_routine("rs_hankel_rank_order", arma21[1:100], NULL, NULL)$k, 5L)
  expect_error(call_routine("rs_hankel_rank_order", arma21[1:14], NULL, NULL),
               "series of length 14 is too short (need at least 15)", fixed = TRUE)
  expect_error(call_routine("rs_hankel_rank_order", numeric(0), NULL, NULL),
               "series of length 0 is too short (need at least 15)", fixed = TRUE)
  for (k in c(0L, 1L, 2L)) {
    expect_identical(call_routine("rs_hankel_rank_order", arma21[1:9], NULL, k)$k, 2L)
  }
  expect_error(call_routine("rs_hankel_rank_order", arma21, NULL, .Machine$integer.max),
               "series of length 300 is too short (need at least 12884901879)", fixed = TRUE)

  low <- call_routine("rs_hankel_rank_order", arma21, 0, 4L)
  expect_identical(low$order, 0L)
  expect_length(low$pvalues, 1)
  high <- call_routine("rs_hankel_rank_order", arma21, 1.5, 4L)
  expect_identical(high$order, 4L)
  expect_length(high$pvalues, 4)

  expect_error(call_routine("rs_hankel_rank_order", rep(4.2, 60), NULL, NULL),
               "sample covariance matrix is singular", fixed = TRUE)
  expect_error(call_routine("rs_hankel_rank_order", c(arma21, Inf), NULL, NULL),
               "input contains NaN or infinite values", fixed = TRUE)
  expect_error(call_routine("rs_hankel_rank_order", arma21, NA_real_, NULL), "Must not be NA.",
               fixed = TRUE)
  expect_error(call_routine("rs_hankel_rank_order", arma21, "a", NULL),
               "Expected Numeric, got Strings", fixed = TRUE)
  # A valid call after the failures.
  expect_identical(call_routine("rs_hankel_rank_order", arma21, NULL, NULL), res)
})

test_that("rs_hankel_rank_order does not depend on the units of the series", {
  res <- call_routine("rs_hankel_rank_order", arma21, NULL, NULL)
  for (j in c(-20, -3, 7)) {
    expect_identical(call_routine("rs_hankel_rank_order", arma21 * 2^j, NULL, NULL), res)
  }
  for (f in c(0.01, 100, 1e-6)) {
    scaled <- call_routine("rs_hankel_rank_order", arma21 * f, NULL, NULL)
    expect_identical(scaled$order, res$order)
    expect_length(scaled$pvalues, length(res$pvalues))
    expect_lt(max(abs(scaled$pvalues - res$pvalues)), 1e-6)
  }
})

test_that("svt_order does not depend on the units of the series", {
  set.seed(1)
  z <- as.numeric(stats::arima.sim(list(ar = 0.6), 300))
  base <- svt_order(z)
  expect_identical(base$order, 1L)
  # Powers of two: the same count, the values scaled exactly.
  for (j in c(-300, -150, -40, 40, 150, 300)) {
    r <- svt_order(z * 2^j)
    expect_identical(r$order, base$order)
    expect_identical(r$singular_values, base$singular_values * 4^j)
    expect_identical(r$xi, base$xi * 4^j)
  }
  # Other units: the same count, the values to rounding. Before the
  # rescaling, both of these gave 0.
  for (f in c(1e40, 1e-100)) {
    r <- svt_order(z * f)
    expect_identical(r$order, base$order)
    expect_lt(abs(r$xi / f^2 / base$xi - 1), 1e-13)
    expect_lt(max(abs(r$singular_values / f^2 - base$singular_values)),
              1e-12 * base$singular_values[1])
  }
})
