# Hannan & Rissanen (1982) from lm(), given the long-AR order f: Yule-Walker
# long AR by a Toeplitz solve, every candidate regression by lm() on the
# common sample t = f + max(P, Q) + 1 .. n, and the optional second pass.
hr_reference <- function(x, f, P, Q, erratum) {
  n <- length(x)
  z <- x - mean(x)
  g <- drop(stats::acf(z, lag.max = f, type = "covariance", plot = FALSE)$acf)
  a <- solve(stats::toeplitz(g[1:f]), g[2:(f + 1)])
  u <- rep(0, n)
  for (t in (f + 1):n) u[t] <- z[t] - sum(a * z[t - (1:f)])
  o <- f + max(P, Q)
  N <- n - o
  rows <- (o + 1):n
  pass <- function(u) {
    best <- NULL
    grid <- matrix(NA_real_, P + 1, Q + 1)
    for (p in 0:P) for (q in 0:Q) {
      if (p + q == 0) {
        cf <- numeric(0)
        rss <- sum(z[rows]^2)
      } else {
        X <- cbind(vapply(seq_len(p), function(i) z[rows - i], rows + 0),
                   vapply(seq_len(q), function(j) u[rows - j], rows + 0))
        fit <- lm(z[rows] ~ 0 + X)
        cf <- unname(coef(fit))
        rss <- sum(residuals(fit)^2)
      }
      crit <- (p + q) * log(N) / N + log(max(rss / N, 1e-300))
      grid[p + 1, q + 1] <- crit
      if (is.null(best) || crit < best$crit) {
        best <- list(p = p, q = q, cf = cf, sigma2 = rss / N, crit = crit)
      }
    }
    best$grid <- grid
    best
  }
  s <- pass(u)
  if (erratum) {
    e <- rep(0, n)
    ip <- seq_len(s$p)
    iq <- seq_len(s$q)
    for (t in (max(s$p, s$q) + 1):n) {
      e[t] <- z[t] - sum(s$cf[ip] * z[t - ip]) - sum(s$cf[s$p + iq] * e[t - iq])
    }
    s <- pass(e)
  }
  list(p = s$p, q = s$q, phi = s$cf[seq_len(s$p)], theta = s$cf[s$p + seq_len(s$q)],
       sigma2 = s$sigma2, criterion = s$grid)
}

long_ar_order <- function(x) max(1L, call_routine("rs_ic_order", x, "aic", "yw", NULL)$order)

lake <- as.numeric(datasets::LakeHuron)

test_that("rs_hannan_rissanen returns orders, estimates and the long-AR order", {
  res <- call_routine("rs_hannan_rissanen", lake, 3L, 3L, FALSE)
  expect_named(res, c("p", "q", "phi", "theta", "sigma2", "long_ar"))
  expect_identical(lapply(res, typeof),
                   list(p = "integer", q = "integer", phi = "double", theta = "double",
                        sigma2 = "double", long_ar = "integer"))
  # The selection is the first minimum of the grid computed in R, p outer and
  # q inner.
  grid <- quindle:::hr_criterion_grid(lake, 3L, 3L, FALSE, res$long_ar)
  expect_identical(dim(grid), c(4L, 4L))
  expect_identical(which(t(grid) == min(grid))[1], as.integer(res$p * 4L + res$q + 1L))
  expect_identical(c(res$p, res$q, res$long_ar), c(1L, 1L, 2L))
  expect_length(res$phi, res$p)
  expect_length(res$theta, res$q)
})

test_that("the selected regression equals lm() on the same design, both passes", {
  set.seed(21)
  y <- as.numeric(arima.sim(list(ar = 0.6, ma = -0.4), 400))
  z <- as.numeric(arima.sim(list(ar = c(0.5, 0.3), ma = 0.5), 300))
  for (case in list(list(lake, 3, 3), list(lake, 2, 0), list(y, 4, 4), list(z, 2, 3),
                    list(z, 0, 2))) {
    for (erratum in c(FALSE, TRUE)) {
      x <- case[[1]]
      res <- call_routine("rs_hannan_rissanen", x, case[[2]], case[[3]], erratum)
      expect_identical(res$long_ar, long_ar_order(x))
      ref <- hr_reference(x, res$long_ar, case[[2]], case[[3]], erratum)
      expect_identical(c(res$p, res$q), as.integer(c(ref$p, ref$q)))
      expect_lt(max_rel_diff(c(res$phi, res$theta, res$sigma2), c(ref$phi, ref$theta, ref$sigma2)),
                1e-12)
      # The criterion of every candidate of the last pass, as the R level
      # computes it. A candidate is left out (NA) only when its design is
      # collinear: with p > f lags of z, the lagged long-AR residuals are exact
      # combinations of them.
      grid <- quindle:::hr_criterion_grid(x, case[[2]], case[[3]], erratum, res$long_ar)
      fitted <- !is.na(grid)
      expect_lt(max(abs(grid[fitted] - ref$criterion[fitted])), 1e-12)
      left_out <- which(!fitted, arr.ind = TRUE) - 1L
      expect_true(all(left_out[, 1] > res$long_ar & left_out[, 2] > 0), info = deparse(left_out))
    }
  }
})

test_that("max_p = max_q = 0 gives the mean square after the long AR", {
  for (x in list(lake, lake[1:40])) {
    res <- call_routine("rs_hannan_rissanen", x, 0L, -2L, TRUE)
    f <- long_ar_order(x)
    z <- x - mean(x)
    expect_identical(res[c("p", "q", "phi", "theta", "long_ar")],
                     list(p = 0L, q = 0L, phi = numeric(0), theta = numeric(0), long_ar = f))
    expect_lt(max_rel_diff(res$sigma2, sum(z[(f + 1):length(x)]^2) / (length(x) - f)), 1e-14)
  }
})

test_that("a long-AR order 0 is reported as 1", {
  set.seed(4)
  wn <- rnorm(200)
  expect_identical(call_routine("rs_ic_order", wn, "aic", "yw", NULL)$order, 0L)
  res <- call_routine("rs_hannan_rissanen", wn, 2L, 2L, FALSE)
  expect_identical(res$long_ar, 1L)
  ref <- hr_reference(wn, 1, 2, 2, FALSE)
  expect_identical(c(res$p, res$q), as.integer(c(ref$p, ref$q)))
})

test_that("with a first pass of (0, 0) the second pass uses the series as innovations", {
  # MA(3) with theta_1 = 0: z_t is uncorrelated with e_{t-1} but not with
  # z_{t-1}, so lagged long-AR residuals explain nothing and the lagged series
  # does.
  set.seed(1)
  x <- as.numeric(arima.sim(list(ma = c(0, 0.5, 0.5)), 500))
  first <- call_routine("rs_hannan_rissanen", x, 0L, 1L, FALSE)
  expect_identical(c(first$p, first$q), c(0L, 0L))
  second <- call_routine("rs_hannan_rissanen", x, 0L, 1L, TRUE)
  expect_identical(c(second$p, second$q), c(0L, 1L))
  f <- second$long_ar
  z <- x - mean(x)
  rows <- (f + 2):length(x)
  fit <- lm(z[rows] ~ 0 + z[rows - 1])
  expect_lt(max_rel_diff(c(second$theta, second$sigma2),
                         c(unname(coef(fit)), sum(residuals(fit)^2) / length(rows))), 1e-12)
})

test_that("length rules with the long-AR order chosen on the series", {
  # f changes with n, so the needed length is recomputed for every prefix.
  seen <- character(0)
  for (PQ in list(c(0, 0), c(1, 1), c(2, 1))) for (n in 5:60) {
    y <- lake[1:n]
    res <- tryCatch(call_routine("rs_hannan_rissanen", y, PQ[1], PQ[2], FALSE),
                    error = conditionMessage)
    ic <- tryCatch(call_routine("rs_ic_order", y, "aic", "yw", NULL)$order,
                   error = conditionMessage)
    if (is.character(ic)) {
      seen <- c(seen, "ic")
      expect_identical(res, ic)
      next
    }
    o <- max(1L, ic) + max(PQ)
    need <- max(2 * o + 2, o + 10 * (sum(PQ) + 1))
    if (n < need) {
      seen <- c(seen, "short")
      expect_identical(res, sprintf("series of length %d is too short (need at least %d)", n, need))
    } else {
      seen <- c(seen, "fit")
      expect_type(res, "list")
    }
  }
  expect_setequal(seen, c("ic", "short", "fit"))
  expect_error(call_routine("rs_hannan_rissanen", lake[1:11], 0L, 0L, FALSE),
               "series of length 11 is too short (need at least 12)", fixed = TRUE)
})

test_that("huge bounds fail with the ordinary too-short error", {
  big <- .Machine$integer.max
  # f = 2 for Lake Huron: 2 (2 + big) + 2.
  for (args in list(list(big, 0L), list(1L, big), list(big, big))) {
    expect_error(call_routine("rs_hannan_rissanen", lake, args[[1]], args[[2]], FALSE),
                 "series of length 98 is too short (need at least 4294967300)", fixed = TRUE)
  }
  expect_identical(call_routine("rs_hannan_rissanen", lake, -1L, -7, FALSE),
                   call_routine("rs_hannan_rissanen", lake, 0L, 0L, FALSE))
})

test_that("errors: conversion of the logical erratum, non-finite and constant series", {
  hr <- function(erratum) call_routine("rs_hannan_rissanen", lake, 1L, 1L, erratum)
  expect_error(hr(NA), "Must not be NA.", fixed = TRUE)
  expect_error(hr(1), "Expected Logicals got Doubles", fixed = TRUE)
  expect_error(hr(logical(0)), "Expected non zero length", fixed = TRUE)
  expect_error(hr(c(TRUE, FALSE)), "Expected Scalar, got Logicals", fixed = TRUE)
  expect_error(call_routine("rs_hannan_rissanen", c(lake, Inf), 1L, 1L, FALSE),
               "input contains NaN or infinite values", fixed = TRUE)
  expect_error(call_routine("rs_hannan_rissanen", rep(4.2, 60), 1L, 1L, FALSE),
               "sample covariance matrix is singular", fixed = TRUE)
  expect_error(call_routine("rs_hannan_rissanen", lake, 1L, "2", FALSE),
               "Expected Numeric, got Strings", fixed = TRUE)
  expect_identical(hr(TRUE)$long_ar, 2L)
})

test_that("simulated ARMA(1,1), AR(2) and MA(1) series of length 500", {
  # A sanity check of the whole chain with one fixed seed per model, not a
  # tuned fixture.
  for (case in list(list(list(ar = 0.7, ma = 0.4), c(1L, 1L)),
                    list(list(ar = c(0.5, 0.3)), c(2L, 0L)),
                    list(list(ma = 0.6), c(0L, 1L)))) {
    set.seed(2024)
    x <- as.numeric(arima.sim(case[[1]], n = 500))
    for (erratum in c(FALSE, TRUE)) {
      res <- call_routine("rs_hannan_rissanen", x, 3L, 3L, erratum)
      expect_identical(c(res$p, res$q), case[[2]])
    }
  }
})

test_that("the criterion grid computed in R is the routine's own, on a table of series", {
  # The grids the routine itself returned before the grid moved to the R
  # level, for ARMA, AR, MA with a mean, white noise, two data sets and a
  # series of scale 1e6, both passes: the same candidates left out, the same
  # first minimum, and every value to rounding.
  cases <- readRDS(test_path("fixtures", "hr_criterion_grid.rds"))
  for (case in cases) {
    res <- call_routine("rs_hannan_rissanen", case$x, case$P, case$Q, case$erratum)
    expect_identical(c(res$p, res$q, res$long_ar), c(case$pq, case$long_ar))
    grid <- quindle:::hr_criterion_grid(case$x, case$P, case$Q, case$erratum, res$long_ar)
    expect_identical(is.na(grid), is.na(case$criterion))
    # Each criterion is (p + q) log N / N + log sigma^2; where the two nearly
    # cancel, rounding is relative to the terms rather than to their sum.
    big_n <- length(case$x) - res$long_ar - max(case$P, case$Q)
    penalty <- outer(0:case$P, 0:case$Q, "+") * log(big_n) / big_n
    scale <- abs(penalty) + abs(case$criterion - penalty)
    expect_true(all(abs(grid - case$criterion) <= 1e-12 * scale, na.rm = TRUE))
    expect_identical(which(t(grid) == min(grid, na.rm = TRUE))[1],
                     as.integer(res$p * (case$Q + 1L) + res$q + 1L))
  }
})

test_that("the criterion grid of a series longer than one block of rows is the definition's", {
  # Three blocks of rows (the grid takes the centred series and innovations a
  # block at a time): every criterion, both passes, against the regressions
  # on the whole design.
  set.seed(30)
  x <- as.numeric(arima.sim(list(ar = 0.5, ma = 0.4), 2L * 65536L + 500L)) + 3
  # The shift is the mean summed left to right in double precision, as the
  # routine centres, through stats' compiled filter or stats::filter itself.
  shift <- Reduce(`+`, x) / length(x)
  expect_identical(quindle:::centre_shift(x), shift)
  cache <- quindle:::stats_native_cache
  kept <- quindle:::stats_native("rfilter", c(rfilter = "C_rfilter"))
  assign("rfilter", NULL, envir = cache)
  expect_identical(quindle:::centre_shift(x), shift)
  assign("rfilter", kept, envir = cache)
  for (erratum in c(FALSE, TRUE)) {
    res <- call_routine("rs_hannan_rissanen", x, 2L, 2L, erratum)
    ref <- hr_reference(x, res$long_ar, 2L, 2L, erratum)
    grid <- quindle:::hr_criterion_grid(x, 2L, 2L, erratum, res$long_ar)
    expect_lt(max(abs(grid - ref$criterion)), 1e-12)
    expect_identical(c(res$p, res$q), as.integer(c(ref$p, ref$q)))
  }
})

test_that("the grid's batched solves and residual sums have each pair's own bits", {
  own_solve <- function(f, b) backsolve(f, forwardsolve(t(f), b))
  own_rss <- function(d, y, b, cols) sum((y - d[, cols, drop = FALSE] %*% b)^2)
  set.seed(31)
  spd <- function(k) crossprod(matrix(rnorm(4 * k * k), 4 * k, k))
  factors <- lapply(c(1, 3, 4, 2, 5), function(k) chol(spd(k)))
  rhs <- lapply(factors, function(f) rnorm(ncol(f)))
  # Bitwise: the reference BLAS sums each element's terms in a fixed order.
  # Block-diagonal matrices of up to 256 rows (one here), 4 rows and 1.
  for (rows in c(256L, 4L, 1L)) {
    expect_identical(quindle:::solve_by_blocks(factors, rhs, rows), Map(own_solve, factors, rhs))
  }
  # A block whose solution overflows leaves the others their own bits.
  tiny <- c(factors[1:2], list(matrix(1e-200)), factors[3:5])
  sols <- quindle:::solve_by_blocks(tiny, c(rhs[1:2], list(1e200), rhs[3:5]))
  expect_identical(sols[-3], Map(own_solve, factors, rhs))
  expect_identical(sols[[3]], Inf)
  # Residual sums: the batch, and a design with an infinite column, which a
  # pair without that column never sees.
  d <- matrix(rnorm(600), 100, 6)
  y <- rnorm(100)
  cols <- list(1L, 1:3, c(1:2, 5:6), 4:6)
  beta <- lapply(cols, function(cc) rnorm(length(cc)))
  expect_identical(quindle:::residual_sums(d, y, beta, cols), unlist(Map(own_rss, list(d), list(y), beta, cols)))
  d[7, 4] <- Inf
  got <- quindle:::residual_sums(d, y, beta, cols)
  expect_identical(got[1:3], unlist(Map(own_rss, list(d), list(y), beta[1:3], cols[1:3])))
  expect_false(is.finite(got[4]))
})
