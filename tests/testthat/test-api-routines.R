# Each exported function returns what the routine it wraps computes, with the
# options translated as documented.

x_lh <- as.numeric(LakeHuron)

test_that("ar_order returns the information-criterion selection of rs_ic_order", {
  expect_routines("rs_ic_order")
  cases <- list(
    list(ic = "aic", method = "yule_walker", core = "yw", order.max = NULL),
    list(ic = "bic", method = "burg", core = "burg", order.max = 8L),
    list(ic = "cat", method = "ols", core = "ols", order.max = 6L),
    list(ic = "hq", method = "yw", core = "yw", order.max = 3L)
  )
  for (case in cases) {
    fit <- ar_order(LakeHuron, ic = case$ic, method = case$method, order.max = case$order.max)
    r <- call_routine("rs_ic_order", x_lh, case$ic, case$core, case$order.max)
    expect_identical(fit[c("order", "values", "sigma2")], r[c("order", "values", "sigma2")])
    expect_identical(fit$ic, case$ic)
    expect_identical(fit$order_max, length(r$values) - 1L)
  }
  # The default maximum order is that of stats::ar: floor(10 log10 n).
  expect_identical(ar_order(LakeHuron)$order_max, as.integer(floor(10 * log10(98))))
  expect_identical(ar_order(LakeHuron, method = "yw")$method, "yule_walker")
})

test_that("threshold_order returns the selection of rs_fh_order with the documented constants", {
  expect_routines("rs_fh_order")
  cases <- list(
    list(statistic = "pacf", threshold = "bic", c = NULL, c_used = 1, memory = NULL),
    list(statistic = "acf_bartlett", threshold = "lil", c = NULL, c_used = 1, memory = 6L),
    list(statistic = "long_ar_ols", threshold = "maxk", c = NULL, c_used = 0, memory = NULL),
    list(statistic = "inverse_pacf", threshold = "fixed", c = NULL, c_used = 1.96, memory = 4L),
    list(statistic = "jirak_band", threshold = "bic", c = 2, c_used = 2, memory = NULL),
    list(statistic = "pacf_robust", threshold = "fixed", c = 2.5, c_used = 2.5, memory = NULL)
  )
  for (case in cases) {
    fit <- threshold_order(LakeHuron, statistic = case$statistic, threshold = case$threshold,
                           threshold.constant = case$c, memory = case$memory)
    r <- call_routine("rs_fh_order", x_lh, case$statistic, case$threshold, case$c_used, 0.05,
                      case$memory)
    expect_identical(fit[c("order", "values", "studentized", "tau")],
                     r[c("order", "values", "studentized", "tau")])
    expect_identical(fit$memory, r$p_n)
    expect_identical(fit$threshold_constant, case$c_used)
    expect_identical(fit$alpha, NA_real_)
  }
  fit <- threshold_order(lh, statistic = "acf_robust", threshold = "gumbel", alpha = 0.1)
  r <- call_routine("rs_fh_order", as.numeric(lh), "acf_robust", "gumbel", 1, 0.1, NULL)
  expect_identical(fit[c("order", "values", "studentized", "tau")],
                   r[c("order", "values", "studentized", "tau")])
  expect_identical(c(fit$threshold_constant, fit$alpha), c(NA, 0.1))
})

test_that("jirak_order returns the estimate of rs_jirak_order", {
  expect_routines("rs_jirak_order")
  for (case in list(list(alpha = 0.05, memory = NULL), list(alpha = 0.01, memory = 5L))) {
    fit <- jirak_order(sunspot.year, alpha = case$alpha, memory = case$memory)
    r <- call_routine("rs_jirak_order", as.numeric(sunspot.year), case$alpha, case$memory)
    expect_identical(fit[c("order", "per_dimension", "tau")], r[c("order", "per_dimension", "tau")])
    expect_identical(fit$memory, r$p_n)
  }
})

test_that("eacf_order returns the table of rs_eacf with labelled dimensions and logical marks", {
  expect_routines("rs_eacf")
  fit <- eacf_order(LakeHuron)
  r <- call_routine("rs_eacf", x_lh, 7L, 13L, 2)
  expect_identical(unname(fit$table), r$table)
  expect_identical(unname(fit$significant), r$significant == 1)
  expect_identical(dimnames(fit$table), list(AR = as.character(0:7), MA = as.character(0:13)))
  expect_true(r$found)
  expect_identical(c(fit$p, fit$q, fit$found), c(r$p, r$q, r$found))
  # Nothing found: NA orders instead of the routine's -1.
  none <- eacf_order(LakeHuron, ar.max = 0, ma.max = 0)
  expect_identical(call_routine("rs_eacf", x_lh, 0L, 0L, 2)[c("p", "q", "found")],
                   list(p = -1L, q = -1L, found = FALSE))
  expect_false(none$found)
  expect_identical(c(none$p, none$q), c(NA_integer_, NA_integer_))
  expect_identical(dim(none$table), c(1L, 1L))
})

test_that("hr_order returns the fit of rs_hannan_rissanen, with the documented default bounds", {
  expect_routines("rs_hannan_rissanen")
  fit <- hr_order(LakeHuron)
  # n = 98: f_max = 19, floor((98 - 19 - 10) / 21) = 3.
  expect_identical(c(fit$ar_max, fit$ma_max), c(3L, 3L))
  r <- call_routine("rs_hannan_rissanen", x_lh, 3L, 3L, FALSE)
  expect_identical(unname(fit$phi), r$phi)
  expect_identical(unname(fit$theta), r$theta)
  expect_identical(c(fit$p, fit$q, fit$long_ar), c(r$p, r$q, r$long_ar))
  expect_identical(fit$sigma2, r$sigma2)
  expect_identical(names(fit$phi), sprintf("ar%d", seq_len(r$p)))
  # The criterion grid is computed in R; the routine's pair is its minimum.
  expect_identical(dim(fit$criterion), c(4L, 4L))
  expect_identical(which(fit$criterion == min(fit$criterion), arr.ind = TRUE)[1, ] - 1L,
                   c(row = r$p, col = r$q))
  # tidy(): one row per candidate pair with its criterion, the selection marked.
  td <- tidy(fit)
  expect_identical(nrow(td), length(fit$criterion))
  expect_identical(td$statistic[td$selected], fit$criterion[r$p + 1L, r$q + 1L])
  expect_identical(td$statistic[td$p == 2L & td$q == 0L], fit$criterion[3L, 1L])
  fit2 <- hr_order(WWWusage, ar.max = 2, ma.max = 1, rebuild.innovations = TRUE)
  r2 <- call_routine("rs_hannan_rissanen", as.numeric(WWWusage), 2L, 1L, TRUE)
  expect_identical(unname(c(fit2$phi, fit2$theta)), c(r2$phi, r2$theta))
  # The default bounds meet the ten-observations-per-coefficient rule.
  n <- c(20, 46, 47, 100, 135, 136, 1000)
  expect_identical(vapply(n, quindle:::hr_default_max, 1L), c(0L, 0L, 1L, 3L, 4L, 5L, 5L))
})

test_that("svt_order, rank_order and svc_order return the McMillan-degree estimates of their routines", {
  expect_routines("rs_hankel_svt_order", "rs_hankel_rank_order", "rs_svc_order")
  fit <- svt_order(LakeHuron, threshold.constant = 0.8, k = 6)
  r <- call_routine("rs_hankel_svt_order", x_lh, 0.8, 6L)
  expect_identical(fit[c("order", "singular_values", "xi", "k")], r[c("order", "singular_values", "xi", "k")])
  expect_identical(svt_order(LakeHuron)$k, call_routine("rs_hankel_svt_order", x_lh, 1, NULL)$k)

  fit <- rank_order(WWWusage)
  r <- call_routine("rs_hankel_rank_order", as.numeric(WWWusage), NULL, NULL)
  expect_identical(fit[c("order", "pvalues", "alpha", "k")], r[c("order", "pvalues", "alpha", "k")])
  expect_equal(fit$alpha, 0.05 * log(50) / log(100), tolerance = 1e-15)
  fit <- rank_order(lh, alpha = 0.1, k = 3)
  r <- call_routine("rs_hankel_rank_order", as.numeric(lh), 0.1, 3L)
  expect_identical(fit[c("order", "pvalues", "alpha", "k")], r[c("order", "pvalues", "alpha", "k")])

  for (case in list(list(penalty = "log_t", wf = 2, w = NULL), list(penalty = "fp_log_t", wf = 3, w = NULL),
                    list(penalty = "log_t", wf = 2, w = 5L))) {
    fit <- svc_order(WWWusage, penalty = case$penalty, window.factor = case$wf, window = case$w)
    r <- call_routine("rs_svc_order", as.numeric(WWWusage), sub("_", "", sub("_", "", case$penalty)),
                      case$wf, case$w)
    expect_identical(fit[c("order", "correlations", "values")], r[c("order", "correlations", "values")])
    expect_identical(fit$window, r$f)
  }
})

test_that("integration_order returns the sequential tests of rs_integration_order", {
  expect_routines("rs_integration_order")
  cases <- list(list(test = "kpss", max.d = 2, alpha = NULL), list(test = "adf", max.d = 1, alpha = 0.1),
                list(test = "kpss", max.d = 0, alpha = 0.01))
  for (case in cases) {
    fit <- integration_order(LakeHuron, test = case$test, max.d = case$max.d, alpha = case$alpha)
    r <- call_routine("rs_integration_order", x_lh, as.integer(case$max.d), case$alpha, case$test)
    expect_identical(fit[c("d", "stats", "crits", "alpha", "test")], r[c("d", "stats", "crits", "alpha", "test")])
  }
})

test_that("the building blocks return their routines' values, in the shape of stats' acf objects", {
  expect_routines("rs_levinson", "rs_qn", "rs_robust_acf")
  p <- pacf_levinson(lh, lag.max = 12)
  r <- call_routine("rs_levinson", as.numeric(lh), 12L)
  expect_identical(drop(p$acf), r$pacf)
  expect_identical(unclass(p)[c("sigma2", "phi")], r[c("sigma2", "phi")])
  expect_s3_class(p, "acf")
  # Same partial autocorrelations as stats::pacf (a different order of operations).
  expect_equal(drop(p$acf), drop(stats::pacf(lh, lag.max = 12, plot = FALSE)$acf), tolerance = 1e-12)
  expect_identical(length(pacf_levinson(lh)$acf), as.integer(floor(10 * log10(48))))
  expect_identical(length(pacf_levinson(c(1, 3, 2))$acf), 1L)

  ra <- robust_acf(LakeHuron, lag.max = 6)
  expect_identical(drop(ra$acf), call_routine("rs_robust_acf", x_lh, 6L))
  expect_identical(drop(ra$lag), 0:6 + 0)
  expect_identical(qn_scale(LakeHuron), call_routine("rs_qn", x_lh))
  skip_if_not_installed("robustbase")
  expect_equal(qn_scale(LakeHuron), robustbase::Qn(x_lh), tolerance = 1e-14)
})

test_that("integer input is converted to double and gives the same results", {
  expect_routines("rs_ic_order", "rs_eacf", "rs_integration_order", "rs_qn")
  xi <- as.integer(round(100 * LakeHuron))
  xd <- as.double(xi)
  fields <- c("order", "values", "sigma2", "n_used")
  expect_identical(ar_order(xi)[fields], ar_order(xd)[fields])
  expect_identical(eacf_order(xi)$table, eacf_order(xd)$table)
  expect_identical(integration_order(xi)$stats, integration_order(xd)$stats)
  expect_identical(qn_scale(xi), qn_scale(xd))
})
