# Many series at once: lists, matrices and mts, one result per series, failures
# kept per series, and the same results whatever the number of workers.

test_that("a list, a matrix and an mts give one result per series, equal to the single calls", {
  expect_routines("rs_ic_order", "rs_integration_order")
  z <- diff(log(EuStockMarkets))
  one <- function(j) ar_order(as.numeric(z[, j]), ic = "bic")
  fields <- c("order", "values", "sigma2", "n_used")
  for (many in list(ar_order(z, ic = "bic"), ar_order(unclass(z)[, 1:4], ic = "bic"),
                    ar_order(lapply(1:4, function(j) z[, j]), ic = "bic"),
                    ar_order(as.data.frame(z), ic = "bic"))) {
    expect_s3_class(many, "quindle_order_list")
    expect_length(many, 4L)
    for (j in 1:4) expect_identical(many[[j]][fields], one(j)[fields])
  }
  mts <- ar_order(z, ic = "bic")
  expect_identical(names(mts), colnames(z))
  expect_identical(mts$DAX$tsp, tsp(z[, "DAX"]))
  expect_identical(names(ar_order(lapply(1:3, function(j) z[, j]))), paste("Series", 1:3))
  expect_identical(names(ar_order(list(a = z[, 1], z[, 2]))), c("a", "Series 2"))

  df <- as.data.frame(integration_order(z, test = "adf"))
  expect_identical(dim(df), c(4L, 7L))
  expect_identical(df$series, colnames(z))
  expect_identical(df$d, vapply(1:4, function(j) integration_order(z[, j], test = "adf")$d, 1L))
  expect_true(all(is.na(df$error)))
})

test_that("many results print the first 20 series and say how many more there are", {
  expect_routines("rs_ic_order")
  res <- ar_order(lapply(1:25, function(i) ar2_sim(60, i)))
  lines <- format(res)
  expect_identical(lines[1], "AR order by information criterion: 25 series")
  expect_identical(length(lines), 2L + 1L + 20L + 1L)
  expect_identical(lines[length(lines)], "... and 5 more series; as.data.frame() gives them all")
  expect_output(print(res), "Series 20", fixed = TRUE)
})

test_that("a series on which the method fails keeps its message; the others are computed", {
  expect_routines("rs_eacf")
  short <- rnorm(30)
  with_na <- c(as.numeric(LakeHuron)[1:60], NA)
  expect_warning(res <- eacf_order(list(lake = LakeHuron, short = short, gap = with_na),
                                  ar.max = 7, ma.max = 13),
                 "2 of 3 series failed; their messages are in the 'error' column of as.data.frame()",
                 fixed = TRUE)
  expect_s3_class(res$short, "quindle_failure")
  expect_identical(res$short$message, "series of length 30 is too short (need at least 44 for ar.max = 7, ma.max = 13)")
  expect_identical(res$gap$message, paste("'x[[3]]' has 1 missing value (the first at position 61);",
                                          "na.action = na.contiguous uses the longest stretch without them,",
                                          "\"interpolate\" fills them"))
  expect_identical(res$lake$table, eacf_order(LakeHuron)$table)
  df <- as.data.frame(res)
  expect_identical(df$series, c("lake", "short", "gap"))
  expect_identical(df$error, c(NA, res$short$message, res$gap$message))
  expect_identical(df$p, c(res$lake$p, NA, NA))
  # na.contiguous rescues the series with a gap.
  res2 <- eacf_order(list(lake = LakeHuron, gap = with_na), na.action = na.contiguous)
  expect_identical(res2$gap$n_used, 60L)
})

test_that("results do not depend on the number of workers or on the kind of cluster", {
  expect_routines("rs_ic_order", "rs_fh_order")
  set.seed(7)
  sims <- replicate(40, arima.sim(list(ar = c(0.5, 0.2)), 120), simplify = FALSE)
  seq_res <- threshold_order(sims, statistic = "acf_robust")
  expect_identical(drop_calls(threshold_order(sims, statistic = "acf_robust", cl = 2)),
                   drop_calls(seq_res))
  expect_identical(drop_calls(threshold_order(sims, statistic = "acf_robust", cl = 1)),
                   drop_calls(seq_res))
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl))
  expect_identical(drop_calls(threshold_order(sims, statistic = "acf_robust", cl = cl)),
                   drop_calls(seq_res))
  expect_identical(drop_calls(ar_order(sims, cl = cl)), drop_calls(ar_order(sims)))
})

test_that("an empty list gives an empty result", {
  res <- ar_order(list())
  expect_s3_class(res, "quindle_order_list")
  expect_length(res, 0L)
  expect_identical(nrow(as.data.frame(res)), 0L)
})
