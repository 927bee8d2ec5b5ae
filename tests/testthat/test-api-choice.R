# The model choice of identify_orders(): candidates, the likelihood step, the
# seasonal steps, d with its constant-difference stop and fallbacks, and the
# way from the answer to a fitted model.

# Replaces an internal function of quindle until the calling test ends.
mock_internal <- function(name, value, env = parent.frame()) {
  ns <- asNamespace("quindle")
  old <- get(name, envir = ns)
  set <- function(v) {
    unlockBinding(name, ns)
    assign(name, v, envir = ns)
    lockBinding(name, ns)
  }
  set(value)
  withr::defer(set(old), envir = env)
}

answer_of <- function(r) unlist(r$answer[c("p", "d", "q", "P", "D", "Q")])

test_that("the candidates are the families' proposals, with their support, ranked by exact BIC", {
  set.seed(11)
  x <- arima.sim(list(ma = 0.8), 200)
  r <- identify_orders(x)
  tab <- r$choice$table
  key <- paste(tab$p, tab$q)
  hr <- r$results$hr
  eacf <- r$results$eacf
  expect_true(paste(hr$p, hr$q) %in% key)
  if (!is.na(eacf$p)) expect_true(paste(eacf$p, eacf$q) %in% key)
  expect_true("0 0" %in% key)
  # Every AR-type estimate proposes (p, 0), and the support counts them.
  ar_votes <- c(vapply(r$results[paste0("ar_", c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl"))],
                       `[[`, 1L, "order"), r$results$fh$order, r$results$jirak$order)
  for (p in unique(ar_votes)) {
    i <- which(tab$p == p & tab$q == 0L)
    expect_length(i, 1L)
    expected <- sum(ar_votes == p) + (hr$p == p && hr$q == 0L) + (!is.na(eacf$p) && eacf$p == p && eacf$q == 0L)
    expect_identical(tab$support[i], as.integer(expected))
  }
  # The criterion of a fitted candidate is BIC from stats::arima's own fit of
  # the same model to the centred series, from its default start, counting
  # the mean and the variance.
  best <- r$choice$best
  z <- as.numeric(x) - mean(x)
  fit <- arima(z, order = c(tab$p[best], 0, tab$q[best]), include.mean = FALSE, method = "ML")
  expect_equal(tab$value[best], -2 * fit$loglik + (length(fit$coef) + 2) * log(200), tolerance = 1e-5)
  fitted <- tab[tab$fitted & !is.na(tab$value), ]
  expect_identical(min(fitted$value), tab$value[best])
  expect_identical(answer_of(r), c(p = 0L, d = 0L, q = 1L, P = 0L, D = 0L, Q = 0L))
  # An MA answer is common on MA(1) series, where a vote of AR estimates never gave one.
  hits <- vapply(1:12, function(i) {
    set.seed(100 + i)
    a <- identify_orders(arima.sim(list(ma = 0.8), 200))$answer
    a$q >= 1L && a$d == 0L
  }, logical(1))
  expect_gte(sum(hits), 9L)
  lines <- format(r)
  expect_true(any(startsWith(lines, "Candidates: exact Gaussian likelihood, BIC on 200 values")))
  expect_true(any(grepl("^\\*  \\(0, 0, 1\\) ", lines)))
  expect_match(lines[length(lines)], "^Answer: ARIMA\\(0, 0, 1\\) with mean; BIC weight [0-9.]+, confidence (low|medium|high)$")
})

test_that("ties in the criterion go to fewer coefficients, then the smaller p", {
  pick <- function(p, q, value) {
    tab <- data.frame(p = p, q = q, P = 0L, Q = 0L, value = value, screen = value)
    i <- quindle:::pick_candidate(tab)
    c(tab$p[i], tab$q[i])
  }
  expect_identical(pick(c(0L, 1L), c(3L, 0L), c(10, 10)), c(1L, 0L))
  expect_identical(pick(c(1L, 0L), c(0L, 1L), c(10, 10)), c(0L, 1L))
  expect_identical(pick(c(1L, 0L), c(0L, 3L), c(10, 9.5)), c(0L, 3L))
  # No fitted value: the screen at the initial estimates decides.
  tab <- data.frame(p = 0:1, q = 0L, P = 0L, Q = 0L, value = NA_real_, screen = c(5, 4))
  expect_identical(quindle:::pick_candidate(tab), 2L)
})

test_that("a failed fit is a note on its candidate, never a lost series", {
  real <- quindle:::fit_candidate
  mock_internal("fit_candidate", function(y, row, ...) {
    if (row$q > 0L) "fit failed: boom" else real(y, row, ...)
  })
  set.seed(11)
  r <- identify_orders(arima.sim(list(ma = 0.8), 200))
  tab <- r$choice$table
  expect_true(all(tab$note[tab$fitted & tab$q > 0L] == "fit failed: boom"))
  expect_identical(r$answer$q, 0L)
  expect_true(any(grepl("; fit failed: boom", format(r), fixed = TRUE)))
  mock_internal("fit_candidate", function(...) "fit failed: boom")
  r <- identify_orders(arima.sim(list(ma = 0.8), 200))
  expect_false(is.na(r$answer$p))
  expect_true(all(is.na(r$choice$table$value)))
})

test_that("the fits without the Hessian have stats::arima's coefficients, likelihood and variance", {
  # The same optimisation, so the same bits; only var.coef, which needs the
  # Hessian, and the residuals, which the choice does not use, are left out. Seasonal and not, from arima's own start and from a
  # given one, and the CSS-ML retry.
  x <- as.numeric(USAccDeaths)
  set.seed(7)
  a <- arima.sim(list(ar = 0.7, ma = -0.4), 300)
  cases <- list(list(x = a, order = c(1L, 0L, 1L), seasonal = list(order = c(0L, 0L, 0L), period = 1L),
                     method = "ML", init = NULL),
                list(x = a, order = c(2L, 0L, 0L), seasonal = list(order = c(0L, 0L, 0L), period = 1L),
                     method = "ML", init = c(0.3, 0.1)),
                list(x = diff(x, lag = 12) - mean(diff(x, lag = 12)), order = c(1L, 0L, 1L),
                     seasonal = list(order = c(0L, 0L, 1L), period = 12L), method = "ML", init = c(0.5, -0.2, -0.4)),
                list(x = diff(x, lag = 12), order = c(0L, 1L, 1L), seasonal = list(order = c(1L, 0L, 0L), period = 12L),
                     method = "CSS-ML", init = NULL))
  for (cs in cases) {
    args <- list(cs$x, order = cs$order, seasonal = cs$seasonal, include.mean = FALSE, method = cs$method,
                 init = cs$init)
    ref <- do.call(stats::arima, args)
    fit <- do.call(quindle:::arima_fit, args)
    expect_identical(fit[c("coef", "loglik", "sigma2", "arma", "nobs")],
                     ref[c("coef", "loglik", "sigma2", "arma", "nobs")])
    expect_null(fit$var.coef)
    expect_null(fit$residuals)
  }
})

test_that("the likelihood step's own ML fit is stats::arima's from the same start, transformed once", {
  # Each fit against stats::arima on the same model and start: coefficients
  # (with their names), likelihood and sigma^2, and the same warning. Where
  # the start has no AR part, arima's second transformation of a given start
  # changes nothing and the two agree to the bit, as they do for the CSS-ML
  # retry; with an AR start the two begin at different points and meet at
  # the same optimum. Seasonal and not, no coefficients at all, an MA start
  # and an optimum outside the invertible region.
  x <- as.numeric(USAccDeaths)
  z12 <- diff(x, lag = 12) - mean(diff(x, lag = 12))
  set.seed(7)
  a <- as.numeric(arima.sim(list(ar = 0.7, ma = -0.4), 300))
  set.seed(28)
  hard <- as.numeric(arima.sim(list(ar = c(0.5, 0.3), ma = c(-0.5, -0.3)), 50))
  set.seed(1)
  over <- diff(rnorm(40))  # over-differenced: the optimum's MA root is on the unit circle
  set.seed(211)
  ma3 <- as.numeric(arima.sim(list(ma = c(-0.5, -0.3, 0.4)), 40))  # BFGS runs out of iterations
  cases <- list(list(z = ma3, p = 0L, q = 3L, P = 0L, Q = 0L, s = 1L, init = c(0.1, 0.1, 0.1)),
                list(z = a, p = 1L, q = 1L, P = 0L, Q = 0L, s = 1L, init = c(0.5, -0.2)),
                list(z = a, p = 2L, q = 0L, P = 0L, Q = 0L, s = 1L, init = c(0.3, 0.1)),
                list(z = a, p = 0L, q = 2L, P = 0L, Q = 0L, s = 1L, init = c(1.5, 0.2)),
                list(z = a, p = 0L, q = 0L, P = 0L, Q = 0L, s = 1L, init = NULL),
                list(z = z12, p = 1L, q = 1L, P = 0L, Q = 1L, s = 12L, init = c(0.5, -0.2, -0.4)),
                list(z = z12, p = 0L, q = 1L, P = 0L, Q = 1L, s = 12L, init = c(-0.3, -0.2)),
                list(z = z12, p = 0L, q = 1L, P = 1L, Q = 0L, s = 12L, init = c(-0.3, -0.2)),
                list(z = hard, p = 0L, q = 2L, P = 0L, Q = 0L, s = 1L, init = c(0.1, 0.1)),
                list(z = over, p = 0L, q = 1L, P = 0L, Q = 0L, s = 1L, init = -0.5),
                list(z = z12, p = 1L, q = 1L, P = 0L, Q = 1L, s = 12L, init = NULL, css = TRUE),
                list(z = z12, p = 0L, q = 1L, P = 1L, Q = 0L, s = 12L, init = NULL, css = TRUE),
                list(z = a, p = 2L, q = 1L, P = 0L, Q = 0L, s = 1L, init = NULL, css = TRUE))
  warned <- function(expr) {
    w <- character(0)
    v <- withCallingHandlers(expr, warning = function(c) {
      w <<- c(w, conditionMessage(c))
      invokeRestart("muffleWarning")
    })
    list(value = v, warnings = w)
  }
  fields <- c("coef", "loglik", "sigma2", "arma", "nobs")
  exact <- 0L
  warnings <- 0L
  for (cs in cases) {
    css <- isTRUE(cs$css)
    ref <- warned(stats::arima(cs$z, order = c(cs$p, 0L, cs$q), seasonal = list(order = c(cs$P, 0L, cs$Q), period = cs$s),
                               include.mean = FALSE, method = if (css) "CSS-ML" else "ML", init = cs$init))
    fit <- warned(quindle:::ml_fit(cs$z, cs[c("p", "q", "P", "Q")], cs$s, cs$init, css = css))
    expect_false(is.null(fit$value))
    expect_identical(fit$warnings, ref$warnings)
    warnings <- warnings + length(ref$warnings)
    if (css || cs$p + cs$P == 0L) {
      exact <- exact + 1L
      expect_identical(fit$value[fields], ref$value[fields])
    } else {
      expect_equal(fit$value$loglik, ref$value$loglik, tolerance = 1e-9)
      expect_equal(fit$value[fields], ref$value[fields], tolerance = 1e-3)
      expect_false(identical(fit$value$coef, ref$value$coef))
    }
  }
  expect_identical(c(exact, warnings), c(9L, 1L))
  # An AR start above tanh(1), which arima's second transformation turns
  # into NaN: fitted from that start, at the optimum arima reaches from its
  # own start by the conditional sum of squares.
  row <- list(p = 1L, q = 0L, P = 0L, Q = 0L)
  set.seed(3)
  b <- as.numeric(arima.sim(list(ar = 0.9), 200))
  expect_warning(try(stats::arima(b, c(1, 0, 0), include.mean = FALSE, method = "ML", init = 0.9), silent = TRUE),
                 "NAs in 'phi'")
  fit <- quindle:::ml_fit(b, row, 1L, 0.9)
  ref <- stats::arima(b, c(1, 0, 0), include.mean = FALSE, method = "CSS-ML")
  expect_equal(fit$loglik, ref$loglik, tolerance = 1e-9)
  expect_equal(fit[fields], ref[fields], tolerance = 1e-3)
  # Starts it leaves to arima: a non-stationary AR start, which arima
  # refuses, and the wrong number of values.
  expect_null(quindle:::ml_fit(a, row, 1L, 1.2))
  expect_error(stats::arima(a, c(1, 0, 0), include.mean = FALSE, method = "ML", init = 1.2), "non-stationary AR part")
  expect_null(quindle:::ml_fit(a, row, 1L, c(0.5, 0.1)))
  # The report with arima for every fit instead: the same answer, and every
  # fitted candidate's likelihood within the optimiser's tolerance.
  set.seed(5)
  y <- arima.sim(list(ar = 0.8, ma = 0.3), 150)
  fast <- identify_orders(y)
  mock_internal("ml_fit", function(...) NULL)
  slow <- identify_orders(y)
  expect_identical(fast$choice$table[c("p", "q", "P", "Q", "fitted")], slow$choice$table[c("p", "q", "P", "Q", "fitted")])
  expect_equal(fast$choice$table$loglik, slow$choice$table$loglik, tolerance = 1e-7)
  expect_identical(fast$answer[c("p", "d", "q", "P", "D", "Q")], slow$answer[c("p", "d", "q", "P", "D", "Q")])
})

test_that("the screen's state-space model and likelihood are stats::makeARIMA's and stats::KalmanLike's", {
  # Every shape of (p, q): state dimension p, q + 1 or 1, an MA shorter
  # than the state (padded with zeros), a seasonal product.
  ex <- quindle:::expand_arma(c(0.5, -0.2), 0.3, 0.4, -0.5, 12L)
  shapes <- list(list(numeric(0), numeric(0)), list(0.7, numeric(0)), list(numeric(0), -0.4),
                 list(c(0.5, 0.2, -0.1), 0.3), list(0.6, c(0.3, 0.2, 0.1)), list(c(1.2, -0.5), c(0.4, 0.1)),
                 list(ex$phi, ex$theta))
  set.seed(12)
  z <- as.numeric(arima.sim(list(ar = 0.5, ma = 0.3), 120))
  for (sh in shapes) {
    ref <- stats::makeARIMA(sh[[1]], sh[[2]], Delta = numeric(0))
    expect_identical(quindle:::arma_model(sh[[1]], sh[[2]]), ref)
    lik <- stats::KalmanLike(z, ref, nit = 0L, update = FALSE)
    expect_identical(quindle:::exact_m2ll(z, sh[[1]], sh[[2]]), 2 * 120 * lik$Lik + 120 + 120 * log(2 * pi))
  }
  # NA coefficients go to makeARIMA, with its warning.
  expect_warning(m <- quindle:::arma_model(c(0.5, NA), 0.2), "NAs in 'phi'")
  expect_identical(m$phi, c(0.5, NA))
})

test_that("the likelihood of y[-1] given y[1] matches the closed form of an AR(1)", {
  set.seed(4)
  y <- as.numeric(arima.sim(list(ar = 0.6), 80)) + 3
  fit <- arima(y, c(1, 0, 0), method = "ML")
  phi <- fit$coef[["ar1"]]
  mu <- fit$coef[["intercept"]]
  closed <- sum(dnorm(y[-1], mu + phi * (y[-80] - mu), sqrt(fit$sigma2), log = TRUE))
  expect_equal(quindle:::conditional_loglik(fit, y[1], 1L), closed, tolerance = 1e-10)
})

test_that("the period comes from frequency(x), or is detected only when asked", {
  r <- identify_orders(USAccDeaths)
  expect_identical(r$seasonal[c("period", "period_source", "D")],
                   list(period = 12L, period_source = "frequency(x)", D = 1L))
  v <- as.numeric(USAccDeaths)
  expect_identical(identify_orders(v)$seasonal$period, 1L)
  auto <- identify_orders(v, period = "auto")
  expect_identical(auto$seasonal$period, 12L)
  expect_match(format(auto)[2], "Seasonal: period 12 (auto: autocorrelation peak", fixed = TRUE)
  set.seed(2)
  expect_identical(identify_orders(rnorm(120), period = "auto")$seasonal$period, 1L)
  expect_identical(identify_orders(USAccDeaths, period = 1)$seasonal$period, 1L)
  expect_identical(identify_orders(v, period = 12)$seasonal$period_source, "given")
})

test_that("D follows the seasonal strength at 0.64, and every family runs on the differenced series", {
  skip_if_not_installed("forecast")
  # Two series on either side of the threshold (strengths 0.624 and 0.656).
  near <- function(a) {
    set.seed(3)
    ts(rnorm(120) + a * rep(sin(2 * pi * (1:12) / 12), 10), frequency = 12)
  }
  set.seed(3)
  cases <- list(USAccDeaths = USAccDeaths, AirPassengers = AirPassengers, UKgas = UKgas,
                noise = ts(rnorm(120), frequency = 12), below = near(1.2), above = near(1.3))
  for (nm in names(cases)) {
    x <- cases[[nm]]
    r <- identify_orders(x, methods = c("ar", "hr", "integration"))
    st <- forecast:::seas.heuristic(x)
    expect_equal(r$seasonal$strength, st, tolerance = 1e-12, info = nm)
    expect_identical(r$seasonal$D, as.integer(st > 0.64), info = nm)
  }
  r <- identify_orders(USAccDeaths)
  xs <- diff(as.numeric(USAccDeaths), lag = 12)
  expect_identical(r$results$adf$d, integration_order(xs, test = "adf")$d)
  y <- if (r$d) diff(xs, differences = r$d) else xs
  expect_identical(r$results$hr$criterion, hr_order(y)$criterion)
  expect_identical(r$results$eacf$table, eacf_order(y)$table)
  lines <- format(r)
  on <- if (r$d == 1L) "[on diff(diff(x, lag = 12))]" else "[on diff(x, lag = 12)]"
  expect_true(endsWith(lines[startsWith(lines, "ARMA (p, q)")], on))
  expect_true(endsWith(lines[startsWith(lines, "Integration order d")], "[on diff(x, lag = 12)]"))
  expect_match(lines[length(lines)], "^Answer: ARIMA\\([0-9], [0-9], [0-9]\\)\\([01], 1, [01]\\)\\[12\\]")
  # The seasonal pairs (P, Q) compete in the likelihood step.
  expect_setequal(unique(paste(r$choice$table$P, r$choice$table$Q)), c("0 0", "1 0", "0 1", "1 1"))
  # D can be given, and OCSB is the peer's test.
  expect_identical(identify_orders(USAccDeaths, D = 0, methods = "ar")$seasonal$D, 0L)
  expect_identical(identify_orders(USAccDeaths, seasonal.test = "ocsb", methods = "ar")$seasonal$D,
                   as.integer(forecast::nsdiffs(USAccDeaths, test = "ocsb")))
  # Fewer than two full periods: no seasonal difference, and the report says why.
  short <- identify_orders(ts(as.numeric(USAccDeaths)[1:22], frequency = 12), methods = "ar")
  expect_identical(short$seasonal$D, 0L)
  expect_match(format(short)[2], "fewer than two full periods (n = 22, period 12)", fixed = TRUE)
})

test_that("each candidate names its proposers once, the choice before its neighbours and runners-up", {
  cr <- matrix(c(1, 0.2, 2, 3, 0.1, 4, 5, 6, 0.3), 3L, 3L)  # best: (1, 1), (1, 0), (2, 2)
  fam <- function(cls, p) structure(list(order = p), class = c(cls, "quindle_order"))
  results <- list(hr = structure(list(p = 1L, q = 1L, criterion = cr), class = c("hr_order", "quindle_order")),
                  eacf = structure(list(p = 0L, q = 1L), class = c("eacf_order", "quindle_order")),
                  ar_aic = fam("ar_order", 1L), ar_bic = fam("ar_order", 3L), fh = fam("threshold_order", 3L))
  tab <- quindle:::choice_candidates(results, quindle:::seasonal_pairs(1L, 100L))
  expect_identical(paste(tab$p, tab$q), c("1 1", "0 1", "2 1", "1 0", "1 2", "2 2", "3 0", "0 0"))
  expect_identical(tab$proposed_by, c("Hannan-Rissanen", "HR neighbour, EACF", "HR neighbour", "HR neighbour, aic",
                                      "HR neighbour", "HR runner-up", "bic, Fine-Hwang", "white noise"))
  expect_identical(tab$support, c(1L, 1L, 0L, 1L, 0L, 0L, 2L, 0L))
})

test_that("a (p, q) with p + q at least the period meets no seasonal pair", {
  ar <- function(p) structure(list(order = p), class = c("ar_order", "quindle_order"))
  results <- list(ar_aic = ar(14L), ar_bic = ar(2L), ar_hq = ar(11L), ar_fpe = ar(12L))
  tab <- quindle:::choice_candidates(results, quindle:::seasonal_pairs(12L, 240L), 12L)
  pairs <- tapply(paste(tab$P, tab$Q), paste(tab$p, tab$q), function(v) paste(sort(v), collapse = " | "))
  every <- "0 0 | 0 1 | 1 0 | 1 1"
  expect_identical(pairs[c("0 0", "1 0", "0 1", "1 1", "2 0", "11 0")], rep(every, 6), ignore_attr = TRUE)
  expect_identical(pairs[c("12 0", "14 0")], c("0 0", "0 0"), ignore_attr = TRUE)
  # Each row keeps its proposers and support.
  expect_identical(tab$support[tab$p == 14L], 1L)
  expect_identical(tab$proposed_by[tab$p == 11L], rep("hq", 4L))
  # Without a period every (p, q) has its one row.
  flat <- quindle:::choice_candidates(results, quindle:::seasonal_pairs(1L, 240L), 1L)
  expect_identical(nrow(flat), length(unique(paste(flat$p, flat$q))))
})

test_that("a constant difference stops the differencing", {
  r <- identify_orders(1:100)
  expect_identical(answer_of(r), c(p = 0L, d = 1L, q = 0L, P = 0L, D = 0L, Q = 0L))
  expect_true(r$answer$include.drift)
  expect_identical(r$d_source, "constant")
  expect_match(format(r)[3], "Differences: d = 1, as diff(x) is constant", fixed = TRUE)
  expect_identical(identify_orders(3 * (1:60) + 0.1)$answer$d, 1L)
  r2 <- identify_orders((1:50)^2)
  expect_identical(c(r2$answer$d, r2$answer$p, r2$answer$q), c(2L, 0L, 0L))
  expect_false(r2$answer$include.drift)
})

test_that("a failed unit-root step is said, uses the other test, and lowers the confidence", {
  # Both tests fail on 15 values: d falls back to 1 and d = 0 competes.
  set.seed(7)
  x <- arima.sim(list(ar = 0.5), 15)
  r <- identify_orders(x)
  expect_identical(r$d_source, "fallback")
  expect_true(any(r$choice$table$d == 0L))
  expect_true(any(r$choice$table$proposed_by == "d fallback"))
  expect_match(format(r)[3], "by fallback: both unit-root tests failed (series of length 15 is too short", fixed = TRUE)
  expect_true(any(grepl("(both unit-root tests failed", format(r), fixed = TRUE)))
  # One test fails: the other chooses d, the report says so, the confidence drops.
  real <- quindle:::fit_integration_order
  mock_internal("fit_integration_order", function(s, o) {
    if (o$test == "adf") stop("simulated failure") else real(s, o)
  })
  r <- identify_orders(WWWusage)
  expect_identical(r$d_source, "kpss")
  expect_identical(r$d, integration_order(WWWusage, test = "kpss", alpha = 0.01)$d)
  expect_match(format(r)[3], "by KPSS (alpha = 0.01), as ADF failed (simulated failure); d by KPSS instead",
               fixed = TRUE)
  w <- r$answer$weight
  level <- if (w >= 0.9) 3L else if (w >= 0.6) 2L else 1L
  expect_identical(r$answer$confidence, c("low", "low", "medium")[level])
})

test_that("an MA root near 1 after differencing lets the model at d - 1 compete", {
  set.seed(21)
  x <- as.numeric(arima.sim(list(ar = 0.5), 300)) + 5
  # Force the unit-root step to over-difference (one difference, tests agreeing).
  mock_internal("choose_d", function(...) {
    list(d = 1L, source = "adf", result = NULL, fallback = FALSE, note = NULL, disagree = FALSE)
  })
  r <- identify_orders(x)
  tab <- r$choice$table
  expect_true(any(tab$proposed_by == "over-differencing check"))
  expect_identical(answer_of(r), c(p = 1L, d = 0L, q = 0L, P = 0L, D = 0L, Q = 0L))
  expect_true(r$answer$include.mean)
})

test_that("arima_order(), fit_orders() and fable_model() carry the answer to a model", {
  r <- identify_orders(USAccDeaths)
  a <- arima_order(r)
  expect_named(a, c("order", "seasonal", "include.mean", "include.drift"))
  expect_identical(a$order, c(r$answer$p, r$answer$d, r$answer$q))
  expect_identical(a$seasonal, list(order = c(r$answer$P, 1L, r$answer$Q), period = 12L))
  fit <- fit_orders(r)
  ref <- arima(USAccDeaths, order = a$order, seasonal = a$seasonal, include.mean = a$include.mean)
  expect_identical(coef(fit), coef(ref))
  expect_identical(deparse(fable_model(r)),
                   sprintf("y ~ 0 + pdq(%d, %d, %d) + PDQ(%d, 1, %d, period = 12)", a$order[1], a$order[2],
                           a$order[3], a$seasonal$order[1], a$seasonal$order[3]))
  lin <- identify_orders(1:100)
  expect_identical(deparse(fable_model(lin, quote(value))), "value ~ 1 + pdq(0, 1, 0) + PDQ(0, 0, 0)")
  set.seed(1)
  expect_identical(names(coef(fit_orders(lin, 1:100 + rnorm(100, sd = 0.1)))), "drift")
  expect_error(arima_order(ar_order(LakeHuron)), "'x' must be a result of identify_orders() on one series",
               fixed = TRUE)
  expect_error(fit_orders(r, 1:10), "'y' has 10 values where the report used 72", fixed = TRUE)
})

test_that("feat_orders() names its formals, so fabletools passes d on, and gives the seasonal orders", {
  expect_true(all(c("x", "d", "methods", "period", "D") %in% names(formals(feat_orders))))
  f <- feat_orders(as.numeric(USAccDeaths), period = 12)
  expect_identical(unname(f[c("P", "D", "Q", "period")]),
                   as.double(unlist(identify_orders(USAccDeaths)$answer[c("P", "D", "Q", "period")])))
  expect_identical(unname(feat_orders(LakeHuron, d = 1)["d"]), 1)
  skip_if_not_installed("fabletools")
  skip_if_not_installed("tsibble")
  tb <- tsibble::as_tsibble(ts(cbind(a = as.numeric(LakeHuron), b = as.numeric(Nile)[1:98]), start = 1875))
  ft <- fabletools::features(tb, value, feat_orders, d = 1)
  expect_identical(ft$d, c(1, 1))
})

test_that("summary() of a report lists every candidate, the fitted ones first by criterion", {
  r <- identify_orders(USAccDeaths)
  sm <- summary(r)
  expect_s3_class(sm, "summary.quindle_order")
  expect_identical(nrow(sm$table), nrow(r$choice$table))
  fitted <- sm$table[sm$table$fitted & !is.na(sm$table$bic), ]
  expect_false(is.unsorted(fitted$bic))
  expect_identical(unlist(sm$table[1L, c("p", "q", "P", "Q")]),
                   unlist(r$answer[c("p", "q", "P", "Q")]))
  expect_true(any(grepl("Answer: ARIMA", capture.output(print(sm)), fixed = TRUE)))
})

test_that("the starting values are the least-squares regression on lagged values and innovations", {
  hr_start <- getFromNamespace("hr_start", "quindle")
  set.seed(21)
  z <- as.numeric(arima.sim(list(ar = 0.5, ma = 0.3), 150))
  z <- z - mean(z)
  e <- c(rep(NA, 3), rnorm(147))
  # (p, q, P, Q) with s = 4: columns z at lags 1, 2, 4 and e at lags 1, 4.
  st <- hr_start(z, e, 2L, 1L, 1L, 1L, 4L)
  t <- 8:150
  X <- cbind(z[t - 1], z[t - 2], z[t - 4], e[t - 1], e[t - 4])
  b <- unname(stats::lm.fit(X, z[t])$coefficients)
  expect_equal(c(st$phi, st$Phi, st$theta, st$Theta), b, tolerance = 1e-12)
  # Collinear columns leave the start at zero.
  zc <- rep(c(1, -1), 75)
  st0 <- hr_start(zc, rep(0, 150), 1L, 1L, 0L, 0L, 1L)
  expect_identical(c(st0$phi, st0$theta), c(0, 0))
})

test_that("the long autoregression's residuals and the drift's AR fit are stats::ar.yw's, to the bit", {
  # Computed without ar.yw's copies and lagged-value matrix, in the same
  # arithmetic: short and long (several blocks of rows) series, a random
  # walk, heavy tails, and orders up to n / 3; errors as ar.yw's.
  long_ar_residuals <- getFromNamespace("long_ar_residuals", "quindle")
  yw_aic <- getFromNamespace("yw_aic", "quindle")
  set.seed(31)
  cases <- list(list(rnorm(12), 3L), list(cumsum(rnorm(400)), 12L),
                list(as.numeric(arima.sim(list(ar = c(0.5, 0.3), ma = -0.4), 150000)), 25L),
                list(rt(3000, 2) * 1e5, 40L), list(rnorm(30), 50L), list(rnorm(500) + 1e6, 8L))
  for (cs in cases) {
    x <- cs[[1]]
    z <- x - mean(x)
    o <- max(1L, min(cs[[2]], length(z) %/% 3L))
    ref <- as.double(stats::ar.yw(z, aic = FALSE, order.max = o, demean = FALSE)$resid)
    expect_identical(long_ar_residuals(z, cs[[2]]), ref)
    om <- min(length(x) %/% 4L, floor(10 * log10(length(x))))
    f <- stats::ar.yw(x, order.max = om)
    expect_identical(yw_aic(x, om), list(order = f$order, ar = f$ar, var.pred = f$var.pred))
  }
  expect_error(yw_aic(rnorm(3), 0), "'order.max' must be >= 1")
  expect_error(yw_aic(rep(1, 10), 2), "zero-variance series")
  expect_error(stats::ar.yw(rep(1, 10), order.max = 2), "zero-variance series")
})

test_that("starting values are shrunk until every root lies outside radius 1.05", {
  shrink_roots <- getFromNamespace("shrink_roots", "quindle")
  # The loop with polyroot at every degree, as the reference.
  by_polyroot <- function(co, sign) {
    if (!length(co)) return(co)
    for (i in 1:50) {
      if (all(Mod(polyroot(c(1, sign * co))) > 1.05)) return(co)
      co <- co * 0.85
    }
    co * 0
  }
  edge <- 1 / 1.05
  cases <- list(0.5, -0.5, 0.96, -0.96, 1.3, -40, 0, edge, edge * (1 + 2^-52),
                edge * (1 - 2^-52), 1e300, c(0.5, 0.3), c(1.2, -0.5), c(0.2, 0.1, 0.9))
  for (co in cases) {
    for (sign in c(-1, 1)) expect_identical(shrink_roots(co, sign), by_polyroot(co, sign))
  }
  # A linear polynomial is shrunk by 0.85 until |c| < 1 / 1.05: 0.96 once.
  expect_identical(shrink_roots(0.96, 1), 0.96 * 0.85)
  expect_identical(shrink_roots(0.9, -1), 0.9)
})

test_that("a start regression without rows leaves the start at zero", {
  hr_start <- getFromNamespace("hr_start", "quindle")
  # Lags 7 and 8 of e, which misses its first 3 values, need t >= 11 and
  # t >= 12 in a series of 10 values: no row.
  z <- c(0.4, -1.2, 0.3, 0.8, -0.5, 1.1, -0.9, 0.2, 0.6, -0.7)
  e <- c(rep(NA, 3), z[4:10])
  for (q in 7:8) expect_identical(hr_start(z, e, 0L, q, 0L, 0L, 1L)$theta, numeric(q))
})

test_that("the checked options are reused only for the same arguments", {
  x <- as.numeric(arima.sim(list(ar = 0.5), 120))
  a <- identify_orders(x, criterion = "aic")
  b <- identify_orders(x)
  expect_identical(a$answer$criterion, "aic")
  expect_identical(b$answer$criterion, "bic")
  expect_error(identify_orders(x, ar = list(foo = 1)), "'ar' must be a list of arguments")
})
