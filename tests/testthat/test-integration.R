# rs_integration_order: sequential ADF / KPSS tests for the order of integration.

# The Schwarz-criterion order of a Yule-Walker autoregression of dy, with the
# default maximum order, computed from stats::pacf (Durbin-Levinson on the
# sample autocorrelations): the lag length the ADF regression should use.
bic_yw_lag <- function(dy) {
  m <- length(dy)
  p <- max(1, min(m - 1, floor(10 * log10(m))))
  g0 <- mean((dy - mean(dy))^2)
  phi <- stats::pacf(dy, lag.max = p, plot = FALSE, demean = TRUE)$acf[, 1, 1]
  s2 <- g0 * cumprod(c(1, 1 - phi^2))
  which.min(m * log(s2) + (0:p) * log(m)) - 1L
}

# The Dickey-Fuller tau with a constant and k lagged differences, by urca. The
# regression runs over t = k + 2 .. N - 1 (0-based), that is urca's own layout
# applied to the series without its first value.
urca_tau <- function(y, k) urca::ur.df(y[-1], type = "drift", lags = k)@teststat[1, "tau2"]

kpss_eta <- function(y) {
  suppressWarnings(unname(tseries::kpss.test(y, null = "Level", lshort = TRUE)$statistic))
}

walk <- function(seed, n) { set.seed(seed); cumsum(rnorm(n)) }
walk2 <- function(seed, n) cumsum(walk(seed, n))

test_that("the result has d, stats, crits, alpha and test", {
  r <- call_routine("rs_integration_order", walk(1, 200), 3L, NULL, "kpss")
  expect_named(r, c("d", "stats", "crits", "alpha", "test"))
  expect_type(r$d, "integer")
  expect_type(r$stats, "double")
  expect_type(r$crits, "double")
  expect_type(r$alpha, "double")
  expect_identical(r$test, "kpss")
  expect_length(r$stats, r$d + 1L)
  expect_length(r$crits, r$d + 1L)
  expect_length(r$alpha, 1L)
})

test_that("a random walk is integrated of order 1 and a doubly integrated walk of order 2", {
  rw <- walk(1, 200)
  i2 <- walk2(1, 200)
  for (test in c("adf", "kpss")) {
    r1 <- call_routine("rs_integration_order", rw, 3L, NULL, test)
    r2 <- call_routine("rs_integration_order", i2, 3L, NULL, test)
    expect_identical(r1$d, 1L, label = test)
    expect_identical(r2$d, 2L, label = test)
    expect_length(r2$stats, 3L)
    # max_d = 0 tests once and reports 0 although the level-0 test rejects.
    r0 <- call_routine("rs_integration_order", rw, 0L, NULL, test)
    expect_identical(r0$d, 0L)
    expect_identical(r0$stats, r1$stats[1])
  }
})

test_that("the KPSS statistic at every level equals tseries::kpss.test", {
  skip_if_not_installed("tseries")
  y <- walk2(1, 200)
  r <- call_routine("rs_integration_order", y, 3L, NULL, "kpss")
  peer <- vapply(seq_along(r$stats) - 1L, function(d) {
    kpss_eta(if (d == 0L) y else diff(y, differences = d))
  }, numeric(1))
  expect_lt(max_rel_diff(r$stats, peer), 1e-12)
  lh <- as.numeric(datasets::LakeHuron)
  expect_lt(max_rel_diff(call_routine("rs_integration_order", lh, 0L, NULL, "kpss")$stats,
                         kpss_eta(lh)), 1e-12)
})

test_that("the ADF statistic at every level equals urca's tau at the selected lag", {
  skip_if_not_installed("urca")
  y <- walk2(1, 200)
  r <- call_routine("rs_integration_order", y, 3L, NULL, "adf")
  expect_length(r$stats, 3L)
  for (d in 0:2) {
    yd <- if (d == 0L) y else diff(y, differences = d)
    k <- bic_yw_lag(diff(yd))
    expect_identical(k, call_routine("rs_ic_order", diff(yd), "bic", "yw", NULL)$order)
    expect_lt(max_rel_diff(r$stats[d + 1L], urca_tau(yd, k)), 1e-10)
  }
  # Lake Huron, stationary at level 0 by this test.
  lh <- as.numeric(datasets::LakeHuron)
  k <- bic_yw_lag(diff(lh))
  expect_lt(max_rel_diff(call_routine("rs_integration_order", lh, 0L, NULL, "adf")$stats,
                         urca_tau(lh, k)), 1e-10)
})

test_that("the ADF regression needs N = 2k + 6 values", {
  skip_if_not_installed("urca")
  # N = 20 and lag 7: k + 4 = 11 rows and k + 2 = 9 columns.
  y <- walk(927, 20)
  expect_identical(bic_yw_lag(diff(y)), 7L)
  r <- call_routine("rs_integration_order", y, 0L, NULL, "adf")
  expect_lt(max_rel_diff(r$stats, urca_tau(y, 7)), 1e-10)
  # N = 21 and lag 8: one value short.
  set.seed(54203)
  z <- rnorm(21)
  expect_identical(bic_yw_lag(diff(z)), 8L)
  expect_error(call_routine("rs_integration_order", z, 0L, NULL, "adf"),
               "series of length 21 is too short (need at least 22)", fixed = TRUE)
})

test_that("the series needs 4 max_d + 20 values, checked before finiteness", {
  y27 <- walk(3, 27)
  y28 <- walk(3, 28)
  for (test in c("adf", "kpss")) {
    expect_error(call_routine("rs_integration_order", y27, 2L, NULL, test),
                 "series of length 27 is too short (need at least 28)", fixed = TRUE)
    expect_error(call_routine("rs_integration_order", replace(y27, 5, NA), 2L, NULL, test),
                 "series of length 27 is too short (need at least 28)", fixed = TRUE)
    expect_type(call_routine("rs_integration_order", y28, 2L, NULL, test)$d, "integer")
    expect_error(call_routine("rs_integration_order", replace(y28, 5, Inf), 2L, NULL, test),
                 "input contains NaN or infinite values", fixed = TRUE)
    expect_error(call_routine("rs_integration_order", numeric(0), 0L, NULL, test),
                 "series of length 0 is too short (need at least 20)", fixed = TRUE)
    # 4 * .Machine$integer.max + 20 does not overflow.
    expect_error(call_routine("rs_integration_order", y28, .Machine$integer.max, NULL, test),
                 "series of length 28 is too short (need at least 8589934608)", fixed = TRUE)
  }
})

test_that("a negative max_d is taken as 0", {
  rw <- walk(1, 200)
  for (test in c("adf", "kpss")) {
    r <- call_routine("rs_integration_order", rw, -1L, NULL, test)
    expect_identical(r, call_routine("rs_integration_order", rw, 0L, NULL, test))
    expect_identical(r$d, 0L)
    expect_length(r$stats, 1L)
    expect_length(r$crits, 1L)
  }
  # -1 would need 16 values under the size rule; as 0 it needs 20.
  expect_error(call_routine("rs_integration_order", walk(1, 19), -1L, NULL, "kpss"),
               "series of length 19 is too short (need at least 20)", fixed = TRUE)
})

test_that("the default level is 0.05 ln 50 / max(ln n, 1)", {
  y50 <- walk(4, 50)
  a <- call_routine("rs_integration_order", y50, 1L, NULL, "adf")
  k <- call_routine("rs_integration_order", y50, 1L, NULL, "kpss")
  expect_equal(a$alpha, 0.05, tolerance = 1e-15)
  expect_identical(k$alpha, a$alpha)
  expect_lt(max_rel_diff(a$crits, rep(-2.8713, length(a$crits))), 1e-14)
  expect_lt(max_rel_diff(k$crits, rep(0.4635, length(k$crits))), 1e-14)
  n <- 200
  expect_equal(call_routine("rs_integration_order", walk(1, n), 1L, NULL, "kpss")$alpha,
               0.05 * log(50) / log(n), tolerance = 1e-15)
})

test_that("alpha is a number: interpolated, clamped to the table, reported as given", {
  y <- walk(5, 60)
  w <- (log(0.075) - log(0.05)) / (log(0.1) - log(0.05))
  cases <- list(
    list(alpha = 0.075, adf = -2.8713 + (-2.5726 + 2.8713) * w,
         kpss = 0.4635 + (0.3477 - 0.4635) * w),
    list(alpha = 1L, adf = -1.5691, kpss = 0.1189),     # integer converted
    list(alpha = Inf, adf = -1.5691, kpss = 0.1189),    # clamped to the 0.5 row
    list(alpha = -Inf, adf = -4.2971, kpss = 1.3136),   # clamped to the 0.0005 row
    list(alpha = NaN, adf = -1.5691, kpss = 0.1189))    # NaN takes the 0.5 row
  for (cs in cases) {
    for (test in c("adf", "kpss")) {
      r <- call_routine("rs_integration_order", y, 1L, cs$alpha, test)
      expect_identical(r$alpha, as.double(cs$alpha))
      expect_lt(max_rel_diff(r$crits[1], cs[[test]]), 1e-14)
    }
  }
  for (bad in list(NA, NA_real_, NA_integer_)) {
    expect_error(call_routine("rs_integration_order", y, 1L, bad, "adf"), "Must not be NA.",
                 fixed = TRUE)
  }
  expect_error(call_routine("rs_integration_order", y, 1L, "0.05", "adf"),
               "Expected Numeric, got Strings", fixed = TRUE)
  expect_error(call_routine("rs_integration_order", y, 1L, c(0.05, 0.1), "adf"),
               "Expected Scalar, got Doubles", fixed = TRUE)
  expect_error(call_routine("rs_integration_order", y, 1L, numeric(0), "adf"),
               "Expected non zero length", fixed = TRUE)
})

test_that("a constant series fails the KPSS test as singular", {
  expect_error(call_routine("rs_integration_order", rep(4.2, 40), 2L, NULL, "kpss"),
               "sample covariance matrix is singular", fixed = TRUE)
})

test_that("the test name is matched exactly after conversion and before the core", {
  for (bad in c("ADF", "Kpss", "adf ", "pp")) {
    expect_error(call_routine("rs_integration_order", walk(1, 100), 1L, NULL, bad),
                 sprintf("unknown test '%s'", bad), fixed = TRUE)
  }
  # Before the core: a too-short series with an unknown test reports the test.
  expect_error(call_routine("rs_integration_order", numeric(3), 1L, NULL, "pp"),
               "unknown test 'pp'", fixed = TRUE)
  # After conversion: a bad argument is reported before the name is looked at.
  expect_error(call_routine("rs_integration_order", 1:30, 1L, NULL, "pp"),
               "Expected Doubles got Integers", fixed = TRUE)
  expect_error(call_routine("rs_integration_order", walk(1, 30), 1.5, NULL, "pp"),
               "Failed to convert a float to a whole number: not a whole number. Actual value received: 1.5",
               fixed = TRUE)
  expect_error(call_routine("rs_integration_order", walk(1, 30), 1L, NA, "pp"),
               "Must not be NA.", fixed = TRUE)
  expect_error(call_routine("rs_integration_order", walk(1, 30), 1L, NULL, NA_character_),
               "Must not be NA.", fixed = TRUE)
  # A valid call works after the failures.
  expect_identical(call_routine("rs_integration_order", walk(1, 200), 3L, NULL, "adf")$d, 1L)
})

# The package's tables, typed from the literature (Dickey and Fuller, 1979;
# Kwiatkowski et al., 1992), and the p-value by approx() on them, clipped at
# the ends (rule = 2), as tseries reads its own tables.
unit_root_tables <- list(
  level = c(0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5),
  adf = c(-4.2971, -4.1176, -3.8743, -3.673, -3.4508, -3.1363, -2.8713, -2.5726, -2.3749,
          -2.2203, -1.9725, -1.5691),
  kpss = c(1.3136, 1.1739, 1.0087, 0.8769, 0.7521, 0.5837, 0.4635, 0.3477, 0.2847, 0.2421,
           0.1842, 0.1189))
table_p <- function(stat, test) {
  stats::approx(unit_root_tables[[test]], unit_root_tables$level, stat, rule = 2)$y
}

test_that("integration_order adds each step's lag, p-value from the table and 1-10 % critical values", {
  y <- walk2(3, 300)
  for (test in c("adf", "kpss")) {
    r <- suppressWarnings(integration_order(y, test = test, max.d = 2))
    expect_identical(r[c("d", "stats", "crits")],
                     call_routine("rs_integration_order", y, 2L, NULL, test)[c("d", "stats", "crits")])
    steps <- length(r$stats)
    expect_type(r$lag, "integer")
    expect_length(r$lag, steps)
    z <- y
    for (s in seq_len(steps)) {
      want <- if (test == "adf") bic_yw_lag(diff(z)) else floor(4 * (length(z) / 100)^0.25)
      expect_identical(r$lag[s], as.integer(want))
      z <- diff(z)
    }
    expect_equal(r$pvalues, table_p(r$stats, test), tolerance = 1e-13)
    expect_identical(dim(r$critical_values), c(steps, 4L))
    want_cv <- unit_root_tables[[test]][match(c(0.01, 0.025, 0.05, 0.1), unit_root_tables$level)]
    for (s in seq_len(steps)) expect_identical(unname(r$critical_values[s, ]), want_cv)
  }
})

test_that("the R tables are the routine's: every row is its critical value at that level", {
  x <- walk(1, 200)
  tab <- quindle:::unit_root_table
  expect_identical(nrow(tab), 12L)
  for (test in c("adf", "kpss")) {
    for (i in seq_len(nrow(tab))) {
      r <- call_routine("rs_integration_order", x, 0L, tab$level[i], test)
      expect_identical(r$crits, tab[[test]][i], label = sprintf("%s at %g", test, tab$level[i]))
    }
    # And the values typed here from the literature.
    expect_identical(tab[[test]], unit_root_tables[[test]])
  }
  expect_identical(tab$level, unit_root_tables$level)
})

test_that("the ADF lag and the KPSS bandwidth are the routine's rules", {
  # The ADF lag is the BIC order of the Yule-Walker fit of the differences:
  # the statistic the routine reports is the t-ratio with that many lags.
  skip_if_not_installed("urca")
  for (seed in 1:3) {
    y <- walk(seed, 150)
    k <- quindle:::adf_lag(diff(y))
    expect_identical(k, bic_yw_lag(diff(y)))
    r <- call_routine("rs_integration_order", y, 0L, NULL, "adf")
    expect_lt(max_rel_diff(r$stats, urca_tau(y, k)), 1e-10)
  }
  expect_identical(quindle:::kpss_bandwidth(c(20, 99, 100, 1000, 1e4)), c(2L, 3L, 4L, 7L, 12L))
})

test_that("a level or a p-value clipped to the table's range is said in a warning", {
  x <- walk(1, 200)
  for (a in c(1e-4, 0.6)) {
    expect_warning(fit <- integration_order(x, alpha = a, max.d = 0), class = "quindle_clipped")
    end <- if (a < 0.0005) 1L else 12L
    expect_identical(fit$crits, quindle:::unit_root_table$kpss[end])
  }
  # This walk's KPSS statistic lies beyond the 0.0005 row ("at most"), that
  # of its difference below the 0.5 row ("at least").
  expect_warning(fit <- integration_order(walk(3, 200), max.d = 1),
                 "d = 0: at most 5e-04; d = 1: at least 0.5", class = "quindle_clipped")
  expect_identical(fit$pvalues, c(0.0005, 0.5))
  # Inside the table: no warning; identify_orders() uses d alone and stays quiet.
  expect_no_warning(fit <- integration_order(x, max.d = 1))
  expect_true(all(fit$pvalues > 0.0005 & fit$pvalues < 0.5))
  expect_no_warning(identify_orders(walk(3, 200), methods = "ar"))
  expect_identical(quindle:::table_p_value(-2.8713, "adf"), 0.05)
  expect_equal(quindle:::table_p_value((0.4635 + 0.3477) / 2, "kpss"), 0.075, tolerance = 1e-15)
  expect_identical(quindle:::table_p_value(NaN, "adf"), NaN)
})
