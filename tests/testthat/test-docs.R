# The results that the README, the vignette and the help examples state in
# words: each is checked against what the code gives, so that the text is
# changed when the output changes.

readme_quick_start <- function() {
  path <- test_path("..", "..", "README.md")
  if (!file.exists(path)) return(NULL)
  lines <- readLines(path, warn = FALSE)
  start <- grep("^```r$", lines)[1L]
  if (is.na(start)) return(NULL)
  end <- start + which(lines[-seq_len(start)] == "```")[1L]
  lines[(start + 1L):(end - 1L)]
}

test_that("the README's quick start runs and says what it prints", {
  code <- readme_quick_start()
  if (!is.null(code)) {
    expect_true(any(startsWith(code, "identify_orders(WWWusage)")))
    # Every line but the vignette (not built in the test library) runs.
    exprs <- parse(text = code)
    exprs <- exprs[!vapply(exprs, function(e) identical(e[[1L]], as.name("vignette")), TRUE)]
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off(), add = TRUE)
    for (e in exprs) expect_no_error(utils::capture.output(eval(e, globalenv())))
  }
  # identify_orders(WWWusage): d by ADF, every method on diff(x, differences = 2),
  # then a model chosen by BIC among their candidates.
  w <- identify_orders(WWWusage)
  expect_identical(list(w$d, w$d_source, w$on), list(2L, "adf", "diff(x, differences = 2)"))
  expect_identical(w$answer$criterion, "bic")
  expect_true(w$choice$best %in% seq_len(nrow(w$choice$table)))
  # identify_orders(USAccDeaths): period 12 and D = 1: (0, 1, 1)(0, 1, 1)[12].
  u <- identify_orders(USAccDeaths)
  expect_identical(unlist(u$answer[c("period", "p", "d", "q", "P", "D", "Q")]),
                   c(period = 12L, p = 0L, d = 1L, q = 1L, P = 0L, D = 1L, Q = 1L))
  # arima_order(): order, seasonal, include.mean/drift.
  expect_identical(names(arima_order(u)), c("order", "seasonal", "include.mean", "include.drift"))
  # Options per method reach the method.
  l <- identify_orders(LakeHuron, d = 0, ar = list(method = "burg"), eacf = list(ar.max = 5))
  expect_identical(c(l$results$ar_aic$method, l$results$ar_bic$method), c("burg", "burg"))
  expect_identical(l$results$eacf$ar_max, 5L)
  # plot(): the series, its ACF and PACF, one panel per family, the candidates.
  r <- identify_orders(LakeHuron)
  expect_named(quindle:::report_series_specs(r), c("series", "acf", "pacf"))
  expect_identical(vapply(quindle:::report_panels(r), function(p) class(p)[1L], ""),
                   c("ar_order", "threshold_order", "eacf_order", "svt_order", "integration_order"))
  expect_false(is.null(quindle:::candidate_rows(r)))
  # tidy(ar_order(LakeHuron)): one row per candidate order.
  fit <- ar_order(LakeHuron)
  expect_identical(tidy(fit)$order, 0:fit$order_max)
  # The estimators and identify_orders() take a list; the building blocks
  # take one series.
  two <- list(a = LakeHuron, b = as.numeric(WWWusage))
  expect_s3_class(ar_order(two), "quindle_order_list")
  expect_s3_class(identify_orders(two, methods = "ar"), "quindle_order_list")
  for (f in list(pacf_levinson, qn_scale, robust_acf)) {
    expect_error(f(two), "numeric vector or univariate time series")
  }
})

test_that("the vignette's statements about Lake Huron hold", {
  r <- identify_orders(LakeHuron)
  # "neither test finds the series stationary at 1 %: ADF keeps the unit root
  # (its p-value is 0.019), KPSS rejects stationarity, and the answer is a
  # random walk".
  expect_identical(c(r$results$adf$d, r$results$kpss$d), c(1L, 1L))
  expect_identical(round(r$results$adf$pvalues[1L], 3), 0.019)
  expect_identical(unlist(r$answer[c("p", "d", "q")]), c(p = 0L, d = 1L, q = 0L))
  # "At the level that integration_order() uses by default, 0.043 for n = 98,
  # ADF rejects the unit root (next section), and with d = 0 the answer is
  # an ARMA(1, 1)"; "the two tests disagree" at that level.
  adf <- integration_order(LakeHuron, test = "adf")
  kpss <- suppressWarnings(integration_order(LakeHuron))
  expect_identical(c(round(adf$alpha, 3), adf$d, kpss$d), c(0.043, 0, 1))
  r0 <- identify_orders(LakeHuron, d = 0)
  expect_identical(c(r0$answer$p, r0$answer$q), c(1L, 1L))
  # "The seven criteria agree on order 2".
  ics <- c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl")
  expect_identical(unname(vapply(ics, function(ic) ar_order(LakeHuron, ic = ic)$order, 1L)), rep(2L, 7L))
  # Jirak "finds order 1"; EACF and Hannan-Rissanen "both point to an ARMA(1, 1)".
  expect_identical(jirak_order(LakeHuron)$order, 1L)
  ea <- eacf_order(LakeHuron)
  hr <- hr_order(LakeHuron)
  expect_identical(c(ea$p, ea$q, hr$p, hr$q), c(1L, 1L, 1L, 1L))
  # "Singular-value thresholding and Bauer's criterion find degree 1"; the
  # rank test does not reject rank 0.
  expect_identical(c(svt_order(LakeHuron)$order, svc_order(LakeHuron)$order,
                     rank_order(LakeHuron)$order), c(1L, 1L, 0L))
  # The building blocks "return objects of class acf".
  expect_s3_class(pacf_levinson(LakeHuron), "acf")
  expect_s3_class(robust_acf(LakeHuron), "acf")
})

test_that("the help examples' comments state what the code gives", {
  # ?identify_orders: "period 12, D = 1 by seasonal strength".
  s <- identify_orders(USAccDeaths)$seasonal
  expect_identical(c(s$period, s$D), c(12L, 1L))
  expect_match(s$D_source, "^seasonal strength")
  # "diff(x) is constant: d = 1, with drift".
  o <- identify_orders(1:100)
  expect_identical(list(o$d, o$d_source), list(1L, "constant"))
  expect_true(o$answer$include.drift)
  # ?pacf_levinson: "innovation variances of orders 0, 1, ...": those of the
  # Yule-Walker fits, whose stats::ar() form divides by n - k - 1, not n.
  p <- pacf_levinson(lh)
  n <- length(lh)
  expect_length(p$sigma2, length(drop(p$acf)) + 1L)
  expect_equal(p$sigma2[1L], mean((lh - mean(lh))^2), tolerance = 1e-12)
  for (k in 1:3) {
    yw <- stats::ar.yw(lh, aic = FALSE, order.max = k)$var.pred * (n - k - 1) / n
    expect_equal(p$sigma2[k + 1L], yw, tolerance = 1e-12)
  }
  # ?qn_scale: "one gross error moves the standard deviation, hardly Q_n".
  x <- replace(as.numeric(LakeHuron), 10, 1000)
  expect_lt(abs(qn_scale(x) / qn_scale(LakeHuron) - 1), 0.05)
  expect_gt(sd(x) / sd(LakeHuron), 10)
})
