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
  expect_identical(res$short$message, "series of length 30 is too short (need at least 44) for ar.max = 7, ma.max = 13")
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

test_that("tsibble keys never merge or drop series; gaps and duplicate rows are never used silently", {
  skip_if_not_installed("tsibble")
  expect_routines("rs_ic_order")
  set.seed(5)
  y <- rnorm(300)
  # Key values that a joined label would confuse ("a/b" + "c" and "a" + "b/c"),
  # and a key that is NA: three series each.
  tb <- tsibble::tsibble(k1 = rep(c("a/b", "a", "a"), each = 100), k2 = rep(c("c", "b/c", NA), each = 100),
                         t = rep(1:100, 3), y = y, key = c(k1, k2), index = t)
  res <- ar_order(tb)
  expect_length(res, 3L)
  df <- as.data.frame(res)
  expect_identical(nrow(df), 3L)
  keys <- attr(res, "keys")
  for (i in 1:3) {
    rows <- which(tb$k1 == keys$k1[i] & (tb$k2 == keys$k2[i] | (is.na(tb$k2) & is.na(keys$k2[i]))))
    expect_identical(res[[i]]$values, ar_order(tb$y[rows])$values, info = i)
  }
  # An implicit gap (no rows for t = 51..100) becomes missing values, which
  # na.action handles: an error that says so by default, the longest
  # stretch with na.contiguous.
  gap <- tsibble::tsibble(t = c(1:50, 101:150), y = y[1:100], index = t)
  expect_error(ar_order(gap), paste("'x' has 50 missing values (the first at position 51, from time points",
                                    "missing in the tsibble's index)"), fixed = TRUE)
  expect_identical(ar_order(gap, na.action = na.contiguous)$n_used, 50L)
  expect_warning(fit <- ar_order(gap, na.action = "interpolate"), "filled 50 missing values", fixed = TRUE)
  expect_identical(fit$n_used, 150L)
  keyed_gap <- tsibble::tsibble(k = rep(c("a", "b"), each = 60), t = c(1:60, 1:30, 41:70),
                                y = y[1:120], key = k, index = t)
  expect_warning(res <- ar_order(keyed_gap), "1 of 2 series failed", fixed = TRUE)
  expect_identical(res$a$values, ar_order(y[1:60])$values)
  expect_match(res$b$message, "10 missing values (the first at position 31", fixed = TRUE)
  # Two rows with the same key and index are an error naming the first.
  dup <- tsibble::build_tsibble(data.frame(k = "a", t = c(1:20, 7, 21:40), y = y[1:41]),
                                key = "k", index = "t", validate = FALSE)
  expect_error(ar_order(dup), "'x' has more than one row at t = 7 (k = a): a tsibble has one row per key and time",
               fixed = TRUE)
})

test_that("var takes a bare name or a string; a data frame with a time column is one series", {
  skip_if_not_installed("tsibble")
  expect_routines("rs_ic_order")
  set.seed(6)
  y <- as.numeric(arima.sim(list(ar = 0.6), 120))
  tb <- tsibble::tsibble(m = tsibble::yearmonth("2001-03") + 0:119, y = y, w = rnorm(120), index = m)
  ref <- ar_order(y)$values
  expect_identical(ar_order(tb, var = y)$values, ref)
  expect_identical(ar_order(tb, var = "y")$values, ref)
  v <- "y"
  expect_identical(ar_order(tb, var = v)$values, ref)
  # A monthly index gives the series its period.
  expect_identical(identify_orders(tb, var = y)$answer, identify_orders(ts(y, start = c(2001, 3), frequency = 12))$answer)
  expect_error(ar_order(tb, var = nope), "'var' must name a measured variable of the tsibble: y, w (a bare name or a string)",
               fixed = TRUE)
  # The time is used: a monthly index gives a monthly ts.
  expect_equal(ar_order(tb, var = y)$tsp, c(2001 + 2 / 12, 2001 + 121 / 12, 12), tolerance = 1e-12)

  df <- data.frame(month = tsibble::yearmonth("2001-03") + 0:119, y = y)
  fit <- ar_order(df[sample(120), ])   # rows in any order: the time orders them
  expect_s3_class(fit, "ar_order")
  expect_identical(fit$values, ref)
  expect_equal(fit$tsp, c(2001 + 2 / 12, 2001 + 121 / 12, 12), tolerance = 1e-12)
  expect_s3_class(identify_orders(data.frame(day = as.Date("2020-01-01") + 0:119, y = y)), "order_report")
  # Several numeric columns stay several series, unless var chooses one.
  two <- data.frame(day = as.Date("2020-01-01") + 0:119, y = y, z = rev(y))
  expect_s3_class(ar_order(two), "quindle_order_list")
  expect_identical(ar_order(two, var = z)$values, ar_order(rev(y))$values)
  # Two rows at one time (long data without its key) are refused, not merged.
  long <- data.frame(day = rep(as.Date("2020-01-01") + 0:59, 2), id = rep(1:2, each = 60), y = y)
  long$id <- as.character(long$id)
  expect_error(ar_order(long), "'x' has more than one row at day = 2020-01-01 (row 61)", fixed = TRUE)
})

test_that("summary() of many series counts each estimate and the failures", {
  set.seed(3)
  xs <- c(replicate(6, arima.sim(list(ar = 0.5), 150), simplify = FALSE), list(c(1, 2)))
  cases <- list(
    list(fit = suppressWarnings(ar_order(xs)), key = function(g) as.character(g$order)),
    list(fit = suppressWarnings(eacf_order(xs)), key = function(g) sprintf("(%d, %d)", g$p, g$q)),
    list(fit = suppressWarnings(identify_orders(xs, methods = c("ar", "hr"))),
         key = function(g) sprintf("ARIMA(%d, %d, %d)%s", g$p, g$d, g$q,
                                   ifelse(g$drift, " with drift", ""))))
  for (case in cases) {
    s <- summary(case$fit)
    g <- generics::glance(case$fit)
    ok <- is.na(g$error)
    expect_identical(s$failed, 1L)
    expected <- table(case$key(g[ok, ]))
    got <- setNames(s$table$series, s$table[[1L]])
    expect_identical(got[names(expected)], setNames(as.integer(expected), names(expected)))
    expect_equal(sum(s$table$share), 1, tolerance = 1e-12)
    out <- capture.output(print(s))
    expect_match(out[1L], "7 series, 1 failed", fixed = TRUE)
  }
})
