ic <- function(x, criterion = "aic", method = "yw", max_order = NULL) {
  call_routine("rs_ic_order", x, criterion, method, max_order)
}

# The message of the error raised by expr, or NA when it succeeds.
error_text <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)

lake <- as.numeric(datasets::LakeHuron)
set.seed(20240611)
ar2 <- as.numeric(arima.sim(list(ar = c(0.5, -0.3)), n = 300))
long <- as.numeric(arima.sim(list(ar = 0.4), n = 1000))
criteria <- c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl")
methods <- c("yw", "ols", "burg")

test_that("the result is a named list of order, values, sigma2 and the caller's names", {
  r <- ic(lake, "bic", "yw")
  expect_named(r, c("order", "values", "sigma2", "criterion", "method"))
  expect_type(r$order, "integer")
  expect_length(r$order, 1L)
  expect_type(r$values, "double")
  expect_length(r$values, 20L)  # n = 98: p = floor(10 log10 98) = 19
  expect_length(r$sigma2, 20L)
  expect_identical(r$order, which.min(r$values) - 1L)
  expect_identical(r[c("criterion", "method")], list(criterion = "bic", method = "yw"))
  # A symbol is a valid text; the echo is its print name.
  expect_identical(ic(lake, as.name("hq"), as.name("burg"))[c("criterion", "method")],
                   list(criterion = "hq", method = "burg"))
})

test_that("the default maximum order follows max(1, min(n - 1, floor(10 log10 n)))", {
  for (case in list(c(50, 16), c(100, 20), c(1000, 30))) {
    x <- long[seq_len(case[1])]
    for (m in methods) {
      r <- ic(x, "aic", m)
      expect_length(r$values, case[2] + 1)
      expect_length(r$sigma2, case[2] + 1)
    }
  }
  # For n <= 11 the cap n - 1 leaves the fits one observation short: n = 10
  # gives p = 9, so the error names p + 2 = 11 (yw, burg) and 2p + 2 = 20 (ols).
  x <- long[1:10]
  expect_identical(error_text(ic(x, "aic", "yw")),
                   "series of length 10 is too short (need at least 11)")
  expect_identical(error_text(ic(x, "aic", "burg")),
                   "series of length 10 is too short (need at least 11)")
  expect_identical(error_text(ic(x, "aic", "ols")),
                   "series of length 10 is too short (need at least 20)")
  # n = 2 gives p = 1: too short for every method.
  expect_identical(error_text(ic(c(1, 2), "aic", "yw")),
                   "series of length 2 is too short (need at least 3)")
  expect_identical(error_text(ic(c(1, 2), "aic", "burg")),
                   "series of length 2 is too short (need at least 3)")
  expect_identical(error_text(ic(c(1, 2), "aic", "ols")),
                   "series of length 2 is too short (need at least 4)")
  expect_identical(error_text(ic(numeric(0), "aic", "yw")),
                   "series of length 0 is too short (need at least 3)")
})

test_that("a negative max_order is the default, like NULL", {
  for (m in methods) {
    ref <- ic(ar2, "hq", m, NULL)
    expect_identical(ic(ar2, "hq", m, -3L), ref)
    expect_identical(ic(ar2, "hq", m, -3), ref)
    expect_identical(ic(ar2, "hq", m, -2147483647L), ref)
  }
})

test_that("max_order = 0 fails for yw and ols and gives order 0 for burg", {
  expect_identical(error_text(ic(ar2, "aic", "ols", 0L)),
                   "invalid argument: max_order must be >= 1")
  expect_identical(error_text(ic(ar2, "aic", "yw", 0L)),
                   "series of length 1 is too short (need at least 2)")
  r <- ic(ar2, "cat", "burg", 0L)
  expect_identical(r$order, 0L)
  expect_identical(r$values, -(1 + 1 / 300))
  expect_equal(r$sigma2, mean((ar2 - mean(ar2))^2), tolerance = 1e-14)
})

test_that("ols needs n >= 2p + 2 while yw and burg need p + 2", {
  x <- ar2[1:11]
  expect_identical(error_text(ic(x, "aic", "ols", 5L)),
                   "series of length 11 is too short (need at least 12)")
  expect_length(ic(ar2[1:12], "aic", "ols", 5L)$sigma2, 6L)
  for (m in c("yw", "burg")) {
    expect_length(ic(ar2[1:7], "aic", m, 5L)$sigma2, 6L)
    expect_identical(error_text(ic(ar2[1:6], "aic", m, 5L)),
                     "series of length 6 is too short (need at least 7)")
  }
})

test_that("a constant series is singular for every method", {
  for (x in list(rep(4.2, 40), rep(-1e-3, 17), rep(0, 12))) {
    for (m in methods) {
      expect_identical(error_text(ic(x, "bic", m, 3L)), "sample covariance matrix is singular")
    }
  }
})

test_that("cat is -(1 + 1/n) at order 0 whatever the data", {
  for (x in list(lake, ar2, 1e6 * ar2[1:40])) {
    for (m in methods) {
      expect_identical(ic(x, "cat", m, 3L)$values[1], -(1 + 1 / length(x)))
    }
  }
})

test_that("option names are matched exactly, method before criterion", {
  cases <- list(
    c("AIC", "yw", "unknown criterion 'AIC'"),
    c("bic ", "yw", "unknown criterion 'bic '"),
    c("", "ols", "unknown criterion ''"),
    c("aic", "YW", "unknown method 'YW'"),
    c("aic", "burg ", "unknown method 'burg '"),
    c("foo", "bar", "unknown method 'bar'"),
    c("Aic", "Ols", "unknown method 'Ols'")
  )
  for (cs in cases) expect_identical(error_text(ic(ar2, cs[1], cs[2])), cs[3])
  # Names are checked before the core sees the series.
  expect_identical(error_text(ic(c(1, NaN), "aic", "lsq")), "unknown method 'lsq'")
  expect_identical(error_text(ic(numeric(0), "AIC", "yw")), "unknown criterion 'AIC'")
  # Every argument is converted before any name is matched.
  expect_identical(error_text(ic(ar2, NA_character_, "bad")), "Must not be NA.")
  expect_identical(error_text(ic(ar2, "bad", NA_character_)), "Must not be NA.")
  expect_identical(error_text(ic(ar2, "bad", "bad", NA)), "Must not be NA.")
  expect_identical(error_text(ic(ar2, c("aic", "bic"), "yw")), "Expected Scalar, got Strings")
  expect_identical(error_text(ic(ar2, "aic", 1)), "Expected Strings got Doubles")
  expect_identical(error_text(ic(1:10, "bad", "bad")), "Expected Doubles got Integers")
})

test_that("max_order converts as an optional integer", {
  expect_identical(error_text(ic(ar2, "aic", "yw", NA_integer_)), "Must not be NA.")
  expect_identical(error_text(ic(ar2, "aic", "yw", NA_real_)), "Must not be NA.")
  expect_identical(error_text(ic(ar2, "aic", "yw", NA)), "Must not be NA.")
  expect_identical(
    error_text(ic(ar2, "aic", "yw", 2.5)),
    "Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5")
  expect_identical(
    error_text(ic(ar2, "aic", "yw", 1e10)),
    paste("Failed to convert a float to a whole number: overflow.",
          "Actual value received: 10000000000.0"))
  expect_identical(error_text(ic(ar2, "aic", "yw", integer(0))), "Expected non zero length")
  expect_identical(error_text(ic(ar2, "aic", "yw", "3")), "Expected Numeric, got Strings")
  expect_identical(ic(ar2, "aic", "yw", 4), ic(ar2, "aic", "yw", 4L))
  expect_length(ic(ar2, "aic", "yw", 4L)$values, 5L)
})

test_that("yw variances are the Levinson-Durbin innovation variances, bit for bit", {
  for (x in list(lake, ar2)) {
    r <- ic(x, "aic", "yw")
    p <- length(r$sigma2) - 1L
    expect_identical(r$sigma2, call_routine("rs_levinson", x, p)$sigma2)
  }
})

test_that("ols variances are lm() residual sums of squares on the common sample over M", {
  for (x in list(lake, ar2[1:120])) {
    p <- 8L
    r <- ic(x, "aic", "ols", p)
    n <- length(x)
    y <- x - mean(x)
    idx <- (p + 1):n
    lags <- sapply(1:p, function(i) y[idx - i])
    expected <- sum(y[idx]^2) / (n - p)
    for (k in 1:p) {
      fit <- lm(y[idx] ~ 0 + lags[, 1:k, drop = FALSE])
      expected <- c(expected, sum(residuals(fit)^2) / (n - p))
    }
    expect_lt(max_rel_diff(r$sigma2, expected), 1e-10)
  }
})

test_that("criterion values agree with the formulas computed in R", {
  formula_values <- function(criterion, s, n) {
    k <- seq_along(s) - 1
    L <- n * log(s)
    g <- k + 1
    switch(criterion,
      aic = L + 2 * k,
      aicc = L + 2 * g + 2 * g * (g + 1) / pmax(n - g - 1, 1),
      bic = L + k * log(n),
      hq = L + 2 * k * max(log(log(n)), 0),
      fpe = s * (n + k) / pmax(n - k, 1),
      cat = {
        w <- (n - k) * s[1] / (n * s)
        c(-(1 + 1 / n), (cumsum(w[-1]) / n - w[-1]))
      },
      mdl = (L + k * log(n)) / 2)
  }
  for (x in list(lake, ar2, ar2[1:12])) {
    for (m in methods) {
      for (cr in criteria) {
        p <- if (length(x) == 12) 5L else NULL
        r <- ic(x, cr, m, p)
        expected <- formula_values(cr, r$sigma2, length(x))
        expect_lt(max_rel_diff(r$values, expected), 1e-12)
        expect_identical(r$order, which.min(r$values) - 1L)
      }
    }
  }
})

test_that("yw aic differences agree with stats::ar", {
  for (x in list(lake, ar2)) {
    r <- ic(x, "aic", "yw")
    p <- length(r$values) - 1L
    peer <- stats::ar(x, aic = TRUE, order.max = p, method = "yule-walker", demean = TRUE)
    expect_lt(max(abs((r$values - min(r$values)) - unname(peer$aic))), 1e-9)
    expect_identical(r$order, peer$order)
  }
  expect_identical(ic(ar2, "bic", "yw")$order, 2L)
})

test_that("bad input fails cleanly and a valid call works afterwards", {
  ref <- ic(lake, "bic", "ols")
  bad <- list(
    list(quote(ic(lake, "bic", "lasso")), "unknown method 'lasso'"),
    list(quote(ic(lake, "BIC", "ols")), "unknown criterion 'BIC'"),
    list(quote(ic(lake, NA_character_, "ols")), "Must not be NA."),
    list(quote(ic(lake, "bic", NA_character_)), "Must not be NA."),
    list(quote(ic(lake, "bic", "yw", 2147483647L)),
         "series of length 98 is too short (need at least 2147483649)"),
    list(quote(ic(lake, "bic", "burg", 2147483647L)),
         "series of length 98 is too short (need at least 2147483649)"),
    list(quote(ic(lake, "bic", "ols", 2147483647L)),
         "series of length 98 is too short (need at least 4294967296)"),
    list(quote(ic(lake, "bic", "ols", 49L)),
         "series of length 98 is too short (need at least 100)"),
    list(quote(ic(c(lake, NaN), "bic", "ols")), "input contains NaN or infinite values"),
    list(quote(ic(c(NA, lake), "bic", "yw")), "input contains NaN or infinite values"),
    list(quote(ic(c(lake, -Inf), "bic", "burg")), "input contains NaN or infinite values")
  )
  for (b in bad) {
    expect_identical(error_text(eval(b[[1]])), b[[2]])
    expect_identical(ic(lake, "bic", "ols"), ref)
  }
})

test_that("an OLS maximum order whose Gram matrix cannot fit fails at once, naming it", {
  # 3 x 499999^2 doubles (6 TB) is beyond any machine's memory; the call must
  # fail before allocating, with the argument and the bytes in the message.
  set.seed(2)
  x <- rnorm(1e6)
  msg <- error_text(ic(x, "aic", "ols", 499999L))
  expect_match(msg, "^invalid argument: max_order = 499999 needs [0-9.]+ TiB \\(5999976000024 bytes\\)")
})
