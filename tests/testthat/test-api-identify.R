all_routines <- c("rs_ic_order", "rs_fh_order", "rs_jirak_order", "rs_svc_order",
                  "rs_hankel_svt_order", "rs_hankel_rank_order", "rs_eacf", "rs_hannan_rissanen",
                  "rs_integration_order")

test_that("identify_orders(LakeHuron) reports every family on its own line, with the methods' estimates", {
  expect_routines(all_routines)
  rep <- identify_orders(LakeHuron)
  lines <- format(rep)
  expect_identical(lines[1], "Orders identified for LakeHuron (n = 98, 1875 to 1972)")
  for (family in c("AR order ", "AR order, thresholds ", "ARMA (p, q) ", "McMillan degree ",
                   "Integration order d ")) {
    expect_identical(sum(startsWith(lines, family)), 1L, info = family)
  }
  expect_false(any(grepl("failed", lines)))
  expect_output(print(rep), "McMillan degree", fixed = TRUE)

  row <- as.data.frame(rep)
  expect_identical(nrow(row), 1L)
  for (ic in c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl")) {
    expect_identical(row[[paste0("ar_", ic)]], ar_order(LakeHuron, ic = ic)$order, info = ic)
  }
  expected <- c(fh = threshold_order(LakeHuron)$order, jirak = jirak_order(LakeHuron)$order,
                eacf_p = eacf_order(LakeHuron)$p, eacf_q = eacf_order(LakeHuron)$q,
                hr_p = hr_order(LakeHuron)$p, hr_q = hr_order(LakeHuron)$q,
                svt = svt_order(LakeHuron)$order, rank = rank_order(LakeHuron)$order,
                svc = svc_order(LakeHuron)$order,
                d_adf = integration_order(LakeHuron, test = "adf")$d,
                d_kpss = integration_order(LakeHuron, test = "kpss")$d)
  expect_identical(unlist(row[names(expected)]), expected)
  expect_true(is.na(row$failures))
  # The full results are kept, with the calls that reproduce them.
  expect_identical(rep$results$ar_bic$call, quote(ar_order(x, ic = "bic")))
  expect_identical(rep$results$svt$series, "LakeHuron")
})

test_that("a method that fails shows its message in the report instead of stopping it", {
  expect_routines(all_routines)
  set.seed(3)
  x <- arima.sim(list(ar = 0.6), 30)
  rep <- identify_orders(x)
  lines <- format(rep)
  expect_true(any(grepl("EACF failed: series of length 30 is too short (need at least 44)", lines,
                        fixed = TRUE)))
  expect_s3_class(rep$results$eacf, "quindle_failure")
  expect_s3_class(rep$results$ar_aic, "ar_order")
  row <- as.data.frame(rep)
  expect_true(is.na(row$eacf_p))
  expect_match(row$failures, "eacf: series of length 30 is too short (need at least 44)", fixed = TRUE)
  # Every method failing with one message is reported once per family line.
  flat <- identify_orders(rep(1, 40))
  expect_match(format(flat)[3], "AR order +failed: sample covariance matrix is singular")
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
  expect_identical(dim(df), c(200L, 22L))
  expect_identical(df, as.data.frame(seq_res))
})
