# Defaults that adapt to n: each R-level rule agrees with the core's own
# default where both apply, and every method runs on the shortest series it
# can handle under its defaults.

test_that("the R statements of the core's default rules match the values the core uses", {
  set.seed(5)
  for (n in c(3, 5, 10, 12, 13, 30, 47, 98, 100, 136, 500, 1000)) {
    x <- rnorm(n)
    if (n >= 12) {
      r <- quindle:::rs_ic_order(x, "aic", "yw", NULL)
      expect_identical(quindle:::default_order_max(n), length(r$values) - 1L, info = n)
    }
    if (n >= 2 * quindle:::default_memory(n) + 2) {
      r <- quindle:::rs_jirak_order(x, 0.05, NULL)
      expect_identical(quindle:::default_memory(n), r$p_n, info = n)
      r <- quindle:::rs_fh_order(x, "pacf_robust", "bic", 1, 0.05, NULL)
      expect_identical(quindle:::default_memory(n, "pacf_robust"), r$p_n, info = n)
    }
    if (n >= 6 * quindle:::default_rank_size(n) - 3) {
      expect_identical(quindle:::default_rank_size(n),
                       quindle:::rs_hankel_rank_order(x, NULL, NULL)$k, info = n)
    }
    if (n >= 40) {
      # The Hannan-Rissanen bounds: f_max is the largest long-AR order AIC can
      # choose, the default order.max of the core's AIC fit.
      m <- quindle:::hr_default_max(n)
      f <- quindle:::rs_hannan_rissanen(x, m, m, FALSE)$long_ar
      expect_lte(f, quindle:::default_order_max(n))
      expect_identical(m, as.integer(max(0, min(5, floor((n - quindle:::default_order_max(n) - 10) / 21)))))
    }
  }
  n <- c(20, 46, 47, 100, 135, 136, 1000)
  expect_identical(vapply(n, quindle:::hr_default_max, 1L), c(0L, 0L, 1L, 3L, 4L, 5L, 5L))
})

test_that("where the core's default fits the series, R passes NULL and the result is the core's", {
  x <- as.numeric(LakeHuron)
  expect_identical(ar_order(x)$values, quindle:::rs_ic_order(x, "aic", "yw", NULL)$values)
  expect_identical(ar_order(x, method = "ols")$values, quindle:::rs_ic_order(x, "aic", "ols", NULL)$values)
  expect_identical(threshold_order(x)$values, quindle:::rs_fh_order(x, "pacf", "bic", 1, 0.5, NULL)$values)
  expect_identical(svc_order(x)$values, quindle:::rs_svc_order(x, "logt", 2, NULL)$values)
  expect_identical(rank_order(x)$pvalues, quindle:::rs_hankel_rank_order(x, NULL, NULL)$pvalues)
  expect_identical(eacf_order(x)$table, unname(quindle:::rs_eacf(x, 7L, 13L, 2)$table),
                   ignore_attr = TRUE)
  expect_identical(integration_order(x)$stats, quindle:::rs_integration_order(x, 2L, NULL, "kpss")$stats)
})

test_that("every method runs at the smallest n it can handle, and says what it needs below it", {
  set.seed(9)
  # function, smallest n under the defaults, the options' value used there.
  cases <- list(
    list(f = function(x) ar_order(x), n = 3, used = function(r) r$order_max, value = 1L),
    list(f = function(x) ar_order(x, method = "burg"), n = 3, used = function(r) r$order_max, value = 1L),
    list(f = function(x) ar_order(x, method = "ols"), n = 4, used = function(r) r$order_max, value = 1L),
    list(f = function(x) threshold_order(x), n = 4, used = function(r) r$memory, value = 1L),
    list(f = function(x) threshold_order(x, statistic = "long_ar_ols"), n = 4,
         used = function(r) r$memory, value = 1L),
    list(f = function(x) jirak_order(x), n = 4, used = function(r) r$memory, value = 1L),
    list(f = function(x) eacf_order(x), n = 4, used = function(r) c(r$ar_max, r$ma_max), value = c(0L, 0L)),
    list(f = function(x) svt_order(x), n = 6, used = function(r) r$k, value = 2L),
    list(f = function(x) rank_order(x), n = 9, used = function(r) r$k, value = 2L),
    list(f = function(x) svc_order(x), n = 4, used = function(r) r$window, value = 1L),
    list(f = function(x) integration_order(x), n = 20, used = function(r) r$max_d, value = 0L),
    list(f = function(x) integration_order(x, test = "adf"), n = 20, used = function(r) r$max_d, value = 0L)
  )
  for (case in cases) {
    x <- rnorm(case$n + 10)
    r <- case$f(x[seq_len(case$n)])
    expect_identical(case$used(r), case$value, info = deparse1(body(case$f)))
    # Below the smallest n, the message names that smallest n, at every shorter length.
    for (m in unique(pmax(case$n - c(1, 2), 2))) {
      if (m >= case$n) next
      expect_error(case$f(x[seq_len(m)]), sprintf("(need at least %d)", case$n), fixed = TRUE,
                   info = paste(deparse1(body(case$f)), m))
    }
    # Growing n by one never makes the call fail.
    expect_no_error(case$f(x[seq_len(case$n + 1)]))
  }
  # The old failures: ar_order(rnorm(11)) and least squares below n = 30.
  expect_identical(ar_order(rnorm(11))$order_max, 9L)
  expect_identical(ar_order(as.numeric(airmiles)[1:12], method = "ols")$order_max, 5L)
  expect_identical(eacf_order(rnorm(43))[c("ar_max", "ma_max")], list(ar_max = 6L, ma_max = 13L))
  expect_identical(eacf_order(rnorm(44))[c("ar_max", "ma_max")], list(ar_max = 7L, ma_max = 13L))
  # SVC: the AIC window, max(2, floor(2 p)), capped at floor(n/4).
  for (n in 8:16) {
    x <- ar2_sim(n, n)
    p <- ar_order(x)$order
    expect_identical(svc_order(x)$window, as.integer(min(max(2, 2 * p), n %/% 4)), info = n)
  }
  # The rank test's size: capped at floor((n + 3)/6) up to n = 14, the default from 15.
  expect_identical(c(rank_order(rnorm(14))$k, rank_order(rnorm(15))$k), c(2L, 3L))
  expect_identical(eacf_order(rnorm(30), ar.max = 2)[c("ar_max", "ma_max")], list(ar_max = 2L, ma_max = 11L))
})

test_that("a constant series is refused by name before any routine runs", {
  flat <- rep(4.2, 40)
  for (f in list(ar_order, threshold_order, jirak_order, eacf_order, hr_order, svt_order,
                 rank_order, svc_order, integration_order, identify_orders, pacf_levinson,
                 robust_acf)) {
    expect_error(f(flat), "'x' is constant", fixed = TRUE)
  }
  expect_identical(qn_scale(flat), 0)
  expect_error(ar_order(c(3, 3)), "'x' is constant", fixed = TRUE)
  res <- suppressWarnings(ar_order(list(a = lh, b = flat)))
  expect_identical(res$b$message, "'x[[2]]' is constant")
  # One differing value is not constant.
  expect_s3_class(ar_order(replace(flat, 7, 4.3)), "ar_order")
})
