# identify_orders(): d first, then every family on the differenced series,
# per-method options and the choice of methods (the model choice has its own
# file, test-api-choice.R).

all_routines <- c("rs_ic_order", "rs_fh_order", "rs_jirak_order", "rs_svc_order",
                  "rs_hankel_svt_order", "rs_hankel_rank_order", "rs_eacf", "rs_hannan_rissanen",
                  "rs_integration_order")

# The estimates of every method, called one by one on y (the differenced
# series) and the unit-root tests on x, as the report's columns.
single_calls <- function(x, y) {
  c(stats::setNames(vapply(c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl"),
                           function(ic) ar_order(y, ic = ic)$order, 1L),
                    paste0("ar_", c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl"))),
    fh = threshold_order(y)$order, jirak = jirak_order(y)$order, eacf_p = eacf_order(y)$p,
    eacf_q = eacf_order(y)$q, hr_p = hr_order(y)$p, hr_q = hr_order(y)$q,
    svt = svt_order(y)$order, rank = rank_order(y)$order, svc = svc_order(y)$order,
    # (the report does not pass on the warning of a p-value clipped to the table)
    d_adf = suppressWarnings(integration_order(x, test = "adf", alpha = 0.01))$d,
    d_kpss = suppressWarnings(integration_order(x, test = "kpss", alpha = 0.01))$d)
}

test_that("d = \"auto\" differences as ADF at 1 % says; every estimate equals its own call on that series", {
  expect_routines(all_routines)
  for (case in list(list(x = LakeHuron, name = "LakeHuron"), list(x = WWWusage, name = "WWWusage"))) {
    x <- case$x
    d <- suppressWarnings(integration_order(x, test = "adf", alpha = 0.01))$d
    y <- if (d > 0) diff(as.numeric(x), differences = d) else as.numeric(x)
    rep <- identify_orders(x)
    expect_identical(rep$d, d, info = case$name)
    expect_identical(rep$d_source, "adf")
    row <- as.data.frame(rep)
    expected <- single_calls(x, y)
    expect_identical(unlist(row[names(expected)]), expected, info = case$name)
    expect_identical(row$d, d)
    expect_true(is.na(row$error))
    # The full results are kept, with the calls that reproduce them.
    expect_identical(rep$results$ar_bic$call, quote(ar_order(y, ic = "bic")))
    expect_identical(rep$results$kpss$call, quote(integration_order(x, test = "kpss", alpha = 0.01)))
    expect_identical(rep$results$svt$series, rep$series)
    lines <- format(rep)
    on <- if (d == 0) "[on x]" else if (d == 1) "[on diff(x)]" else "[on diff(x, differences = 2)]"
    for (family in c("AR order ", "AR order, thresholds ", "ARMA (p, q) ", "McMillan degree ")) {
      hit <- lines[startsWith(lines, family)]
      expect_length(hit, 1L)
      expect_true(endsWith(hit, on), info = paste(case$name, family))
    }
    expect_true(endsWith(lines[startsWith(lines, "Integration order d ")], "[on x]"))
  }
  # LakeHuron: ADF at 1 % keeps the unit root, and the report says so.
  lake <- format(identify_orders(LakeHuron))
  expect_identical(lake[1:3], c("Orders identified for LakeHuron (n = 98, 1875 to 1972)",
                                "Seasonal: none (frequency(x) = 1)",
                                "Differences: d = 1, by ADF (alpha = 0.01); the estimates below use diff(x)"))
  # Both unit-root tests show their level.
  expect_match(lake[startsWith(lake, "Integration")], "ADF 1 (alpha = 0.01), KPSS 1 (alpha = 0.01)",
               fixed = TRUE)
})

test_that("the default d step: ADF at 1 % without a seasonal period, KPSS at 10 % with one", {
  # LakeHuron (n = 98): ADF rejects the unit root at the routine's own level
  # 0.05 log 50 / log n = 0.0427 (alpha = NULL), not at 1 %.
  lake <- identify_orders(LakeHuron, methods = "ar")
  rule <- identify_orders(LakeHuron, methods = "ar", integration = list(alpha = NULL))
  expect_identical(list(lake$d_source, lake$d_result$alpha, lake$d), list("adf", 0.01, 1L))
  expect_identical(list(rule$d_source, rule$d_result$alpha, rule$d),
                   list("adf", integration_order(LakeHuron, test = "adf")$alpha, 0L))
  # co2 has period 12 and D = 1: KPSS at 10 % differences diff(co2, lag = 12)
  # once, ADF (1 %) not at all. The test follows the period, whatever the level.
  runs <- list(list(args = list(), source = "kpss", alpha = 0.1, d = 1L),
               list(args = list(d.test = "adf"), source = "adf", alpha = 0.01, d = 0L),
               list(args = list(integration = list(alpha = 0.05)), source = "kpss", alpha = 0.05, d = 1L),
               list(args = list(d.test = "kpss", integration = list(alpha = NULL)), source = "kpss",
                    alpha = suppressWarnings(integration_order(diff(co2, lag = 12), test = "kpss"))$alpha, d = 1L),
               list(args = list(period = "none"), source = "adf", alpha = 0.01, d = 1L))
  for (run in runs) {
    r <- do.call(identify_orders, c(list(co2, methods = "ar"), run$args))
    expect_identical(list(r$d_source, r$d_result$alpha, r$d), unname(run[c("source", "alpha", "d")]),
                     info = deparse(run$args))
  }
})

test_that("d can be forced and d.test chooses the test; the series and its tsp move with d", {
  expect_routines(all_routines)
  for (d in 0:2) {
    rep <- identify_orders(WWWusage, d = d, methods = c("ar", "eacf"))
    y <- if (d > 0) diff(as.numeric(WWWusage), differences = d) else as.numeric(WWWusage)
    expect_identical(rep$d, d)
    expect_identical(rep$d_source, "given")
    expect_identical(rep$results$eacf$table, eacf_order(y)$table)
    expect_identical(rep$results$ar_aic$n_used, length(y))
  }
  rep <- identify_orders(WWWusage, d.test = "kpss")
  expect_identical(rep$d, integration_order(WWWusage, test = "kpss", alpha = 0.1)$d)
  expect_identical(rep$d, 1L)
  expect_identical(rep$results$svt$tsp, c(2, 100, 1))
})

test_that("per-method options are passed on, methods are chosen, and the report keeps only those", {
  expect_routines(all_routines)
  rep <- identify_orders(LakeHuron, d = 0, methods = c("ar", "eacf", "svt", "integration"),
                         ar = list(method = "burg", ic = c("bic", "aic")),
                         eacf = list(ar.max = 5, ma.max = 6), svt = list(threshold.constant = 0.5),
                         integration = list(test = "adf", max.d = 1))
  expect_identical(names(rep$results), c("ar_bic", "ar_aic", "eacf", "svt", "adf"))
  expect_identical(rep$results$ar_bic[c("order", "values")],
                   ar_order(LakeHuron, ic = "bic", method = "burg")[c("order", "values")])
  expect_identical(rep$results$eacf$table, eacf_order(LakeHuron, ar.max = 5, ma.max = 6)$table)
  expect_identical(rep$results$svt$order, svt_order(LakeHuron, threshold.constant = 0.5)$order)
  expect_identical(rep$results$adf$max_d, 1L)
  expect_identical(rep$results$eacf$call, quote(eacf_order(y, ar.max = 5, ma.max = 6)))
  lines <- format(rep)
  expect_false(any(startsWith(lines, "McMillan degree") & grepl("SVC", lines)))
  expect_false(any(startsWith(lines, "AR order, thresholds")))
  expect_match(lines[startsWith(lines, "AR order ")], "aic [0-9]+, bic [0-9]+ \\(Burg, orders 0 to 19\\)")
  row <- as.data.frame(rep)
  expect_true(is.na(row$fh) && is.na(row$d_kpss))
  expect_identical(row$eacf_p, rep$results$eacf$p)
})

test_that("a method that fails shows its message in the report instead of stopping it", {
  expect_routines(all_routines)
  set.seed(3)
  x <- arima.sim(list(ar = 0.6), 30)
  rep <- identify_orders(x, d = 0, eacf = list(ar.max = 7, ma.max = 13))
  lines <- format(rep)
  expect_true(any(grepl("EACF failed: series of length 30 is too short (need at least 44)", lines,
                        fixed = TRUE)))
  expect_s3_class(rep$results$eacf, "quindle_failure")
  expect_s3_class(rep$results$ar_aic, "ar_order")
  row <- as.data.frame(rep)
  expect_true(is.na(row$eacf_p))
  expect_match(row$error, "eacf: series of length 30 is too short (need at least 44)", fixed = TRUE)
  # A constant series is refused before any method runs.
  expect_error(identify_orders(rep(1, 40)), "'x' is constant", fixed = TRUE)
})

test_that("200 simulated series with cl = 2 give the same reports as sequentially", {
  expect_routines(all_routines)
  set.seed(2024)
  sims <- lapply(1:200, function(i) arima.sim(list(ar = 0.5, ma = 0.3), 80))
  seq_res <- identify_orders(sims)
  par_res <- identify_orders(sims, cl = 2)
  expect_s3_class(par_res, "quindle_order_list")
  expect_length(par_res, 200L)
  expect_identical(drop_calls(par_res), drop_calls(seq_res))
  df <- as.data.frame(par_res)
  expect_identical(dim(df), c(200L, 33L))
  expect_identical(df, as.data.frame(seq_res))
  expect_identical(df$d[1:5], vapply(sims[1:5], function(s) identify_orders(s)$answer$d, 1L))
})
