# print, summary, format and as.data.frame pinned by snapshots; every plot
# method draws to a file device, with base graphics and with ggplot2.

fits <- function() {
  list(
    ar = ar_order(LakeHuron, ic = "bic"),
    threshold = threshold_order(lh, statistic = "acf_bartlett", threshold = "gumbel"),
    jirak = jirak_order(LakeHuron),
    eacf = eacf_order(LakeHuron, ar.max = 4, ma.max = 6),
    hr = hr_order(LakeHuron),
    svt = svt_order(lh),
    rank = rank_order(WWWusage, alpha = 0.05),
    svc = svc_order(LakeHuron),
    integration = integration_order(LakeHuron)
  )
}

routines_of_fits <- c("rs_ic_order", "rs_fh_order", "rs_jirak_order", "rs_eacf",
                      "rs_hannan_rissanen", "rs_hankel_svt_order", "rs_hankel_rank_order",
                      "rs_svc_order", "rs_integration_order")

test_that("results print, summarise, format and convert as pinned", {
  expect_routines(routines_of_fits)
  f <- fits()
  for (kind in names(f)) {
    expect_s3_class(f[[kind]], c(paste0(kind, "_order"), "quindle_order"), exact = TRUE)
  }
  expect_snapshot(for (fit in f) print(fit), cran = TRUE)
  expect_snapshot(for (fit in f) print(summary(fit)), cran = TRUE)
  expect_snapshot(for (fit in f) print(as.data.frame(fit)), cran = TRUE)
  for (fit in f) {
    expect_identical(format(fit), utils::capture.output(print(fit)))
    expect_identical(nrow(as.data.frame(fit)), 1L)
  }
  # print returns its argument invisibly.
  expect_invisible(print(f$ar))
  expect_identical(withVisible(print(f$ar))$value, f$ar)
})

test_that("the shape of a result does not depend on the options", {
  expect_routines("rs_fh_order", "rs_eacf", "rs_hannan_rissanen")
  expect_identical(names(threshold_order(LakeHuron)),
                   names(threshold_order(LakeHuron, threshold = "gumbel", statistic = "acf")))
  expect_identical(names(eacf_order(LakeHuron)), names(eacf_order(LakeHuron, ar.max = 0, ma.max = 0)))
  white <- hr_order(ar2_sim(200, 1), ar.max = 0, ma.max = 0)
  expect_identical(names(white), names(hr_order(LakeHuron)))
  expect_identical(white$phi, stats::setNames(numeric(0), character(0)))
})

test_that("the report and the results for many series print as pinned", {
  expect_routines(routines_of_fits)
  expect_snapshot(print(identify_orders(LakeHuron)), cran = TRUE)
  expect_snapshot(print(identify_orders(lh)), cran = TRUE)
  expect_snapshot({
    many <- suppressWarnings(ar_order(list(LakeHuron = LakeHuron, lh = lh, short = 1:2)))
    print(many)
    print(as.data.frame(many))
  }, cran = TRUE)
})

test_that("the building blocks print as stats' acf objects and as pinned", {
  expect_routines("rs_levinson", "rs_robust_acf", "rs_qn")
  expect_snapshot({
    print(pacf_levinson(lh, lag.max = 8))
    print(robust_acf(LakeHuron, lag.max = 8))
    print(qn_scale(LakeHuron))
  }, cran = TRUE)
})

test_that("every plot method draws without error on a file device", {
  expect_routines(routines_of_fits, "rs_levinson", "rs_robust_acf")
  set.seed(11)
  f <- fits()
  # Also the white-noise cases: no coefficients, no EACF vertex, degree 0.
  wn <- ar2_sim(200, 5)
  f$hr_white <- hr_order(rnorm(300), ar.max = 0, ma.max = 0)
  f$eacf_none <- eacf_order(LakeHuron, ar.max = 0, ma.max = 0)
  f$threshold_zero <- threshold_order(rnorm(100), threshold = "fixed", threshold.constant = 10)
  f$svt_zero <- svt_order(rnorm(50), threshold.constant = 100)
  for (kind in names(f)) {
    expect_true(draws_without_error(plot(f[[kind]])), info = kind)
  }
  expect_true(draws_without_error(plot(pacf_levinson(lh))))
  expect_true(draws_without_error(plot(robust_acf(wn))))
})

test_that("autoplot draws every result with ggplot2", {
  skip_if_not_installed("ggplot2")
  expect_routines(routines_of_fits)
  set.seed(12)
  f <- fits()
  f$hr_white <- hr_order(rnorm(300), ar.max = 0, ma.max = 0)
  f$eacf_none <- eacf_order(LakeHuron, ar.max = 0, ma.max = 0)
  for (kind in names(f)) {
    p <- ggplot2::autoplot(f[[kind]])
    expect_s3_class(p, "ggplot")
    expect_true(draws_without_error(print(p)), info = kind)
  }
})

test_that("the report, many series and the robust ACF plot, with base graphics and ggplot2", {
  set.seed(13)
  sims <- lapply(1:12, function(i) arima.sim(list(ar = 0.5), 120))
  many <- identify_orders(sims)
  for (obj in list(identify_orders(LakeHuron), many, ar_order(sims), robust_acf(LakeHuron))) {
    expect_true(draws_without_error(plot(obj)))
  }
  skip_if_not_installed("ggplot2")
  for (obj in list(identify_orders(LakeHuron), many, ar_order(sims))) {
    p <- ggplot2::autoplot(obj)
    expect_s3_class(p, "ggplot")
    expect_true(draws_without_error(print(p)))
  }
})

test_that("plot details: labels, the off-scale order 0, whole-number axes, the EACF triangle", {
  expect_identical(quindle:::series_label(c("S$LakeHuron", "datasets::LakeHuron", "S[[\"a b\"]]", "x")),
                   c("LakeHuron", "LakeHuron", "a b", "x"))
  sp <- quindle:::plot_spec(ar_order(LakeHuron))
  expect_lt(sp$ylim[2], sp$y[1])
  expect_true(all(sp$y[-1] >= sp$ylim[1] & sp$y[-1] <= sp$ylim[2]))
  expect_match(sp$note, "order 0 off the scale", fixed = TRUE)
  expect_true(quindle:::plot_spec(jirak_order(sunspot.year))$integer_y)
  expect_identical(quindle:::integer_breaks(c(0, 12)), c(0, 2, 4, 6, 8, 10, 12))
  expect_match(quindle:::plot_spec(integration_order(WWWusage, test = "adf"))$note, "stationary below")
  fit <- eacf_order(diff(WWWusage))
  tri <- quindle:::eacf_triangle(fit)
  expect_true(all(tri$ma - fit$q >= tri$ar - fit$p & tri$ar >= fit$p))
  expect_false(any(fit$significant[cbind(tri$ar + 1, tri$ma + 1)] & tri$ar == fit$p & tri$ma == fit$q))
  expect_identical(nrow(quindle:::eacf_triangle(eacf_order(LakeHuron, ar.max = 0, ma.max = 0))), 0L)
})
