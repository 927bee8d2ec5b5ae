# tidy() and glance() for every result class (shapes pinned by snapshots), and
# tsibble and data-frame input.

test_that("tidy() gives one row per candidate with its statistic and the choice; glance() one row", {
  fits <- list(
    ar = ar_order(LakeHuron, ic = "bic"),
    threshold = threshold_order(lh),
    jirak = jirak_order(LakeHuron),
    eacf = eacf_order(LakeHuron, ar.max = 3, ma.max = 4),
    hr = hr_order(LakeHuron),
    svt = svt_order(LakeHuron),
    rank = rank_order(WWWusage, alpha = 0.05),
    svc = svc_order(LakeHuron),
    integration = integration_order(WWWusage)
  )
  shape <- function(df) vapply(df, function(v) class(v)[1L], "")
  expect_snapshot(for (k in names(fits)) {
    cat(k, ":", nrow(tidy(fits[[k]])), "rows;", paste(names(shape(tidy(fits[[k]]))),
                                                       shape(tidy(fits[[k]])), collapse = ", "), "\n")
    cat(k, ": glance", paste(names(glance(fits[[k]])), collapse = ", "), "\n")
  }, cran = TRUE)
  # The statistic and the choice are those of the result.
  t <- tidy(fits$ar)
  expect_identical(t$statistic, fits$ar$values)
  expect_identical(t$order[t$selected], fits$ar$order)
  t <- tidy(fits$eacf)
  expect_identical(nrow(t), 4L * 5L)
  expect_identical(t$statistic[t$p == 1 & t$q == 2], fits$eacf$table[2, 3])
  expect_identical(t$significant[t$p == 2 & t$q == 0], fits$eacf$significant[3, 1])
  expect_identical(sum(t$selected), as.integer(fits$eacf$found))
  expect_identical(tidy(fits$integration)$statistic, fits$integration$stats)
  expect_identical(which(tidy(fits$integration)$selected) - 1L, fits$integration$d)
  expect_identical(tidy(fits$rank)$statistic, fits$rank$pvalues)
  expect_identical(sum(tidy(fits$svt)$selected), fits$svt$order)
  expect_identical(tidy(fits$threshold)$statistic, fits$threshold$studentized)
  for (k in names(fits)) expect_identical(glance(fits[[k]]), as.data.frame(fits[[k]]), info = k)
  # The acf objects: lag and value.
  p <- pacf_levinson(lh, lag.max = 5)
  expect_identical(tidy(p)$statistic, drop(p$acf))
  expect_identical(glance(robust_acf(lh, lag.max = 4))$lag_max, 4L)
})

test_that("the report and many series tidy into one table", {
  rep <- identify_orders(LakeHuron)
  t <- tidy(rep)
  expect_identical(t$method, names(rep$results))
  expect_identical(t$p[t$method == "eacf"], rep$results$eacf$p)
  expect_identical(t$order[t$method == "kpss"], rep$results$kpss$d)
  expect_identical(t$input[t$method %in% c("ar_aic", "adf")], c("x", "x"))
  expect_identical(t$agrees[t$method == "hr"], rep$results$hr$p == rep$answer$p && rep$results$hr$q == rep$answer$q)
  expect_identical(glance(rep), as.data.frame(rep))

  many <- suppressWarnings(ar_order(list(a = LakeHuron, b = lh, bad = 1:2)))
  t <- tidy(many)
  expect_identical(unique(t$series), c("a", "b"))
  expect_identical(t$statistic[t$series == "b"], many$b$values)
  g <- glance(many)
  expect_identical(g$series, c("a", "b", "bad"))
  expect_identical(g$error[3], "series of length 2 is too short (need at least 3)")
})

test_that("a data frame gives one series per numeric column; other columns are not series", {
  df <- data.frame(when = as.Date("2000-01-01") + 0:47, lh = as.numeric(lh),
                   label = rep(c("a", "b"), 24), lake = as.numeric(LakeHuron)[1:48])
  res <- ar_order(df)
  expect_identical(names(res), c("lh", "lake"))
  expect_identical(res$lh[c("order", "values")], ar_order(as.numeric(lh))[c("order", "values")])
  expect_error(ar_order(data.frame(a = letters)), "'x' is a data frame without numeric columns",
               fixed = TRUE)
})

test_that("a tsibble: keys are many series, the measured variable is found or chosen by var", {
  skip_if_not_installed("tsibble")
  one <- tsibble::as_tsibble(USAccDeaths)
  expect_identical(ar_order(one)[c("order", "values")],
                   ar_order(as.numeric(USAccDeaths))[c("order", "values")])
  keyed <- tsibble::as_tsibble(EuStockMarkets)
  res <- ar_order(keyed, ic = "bic")
  expect_s3_class(res, "quindle_order_list")
  expect_identical(names(res), sort(colnames(EuStockMarkets)))
  for (k in names(res)) {
    expect_identical(res[[k]][c("order", "values")],
                     ar_order(as.numeric(EuStockMarkets[, k]), ic = "bic")[c("order", "values")])
  }
  g <- glance(res)
  expect_identical(names(g)[1:2], c("key", "series"))
  expect_identical(g$key, sort(colnames(EuStockMarkets)))
  expect_identical(as.data.frame(res)$key, g$key)
  expect_identical(unique(tidy(res)$key), g$key)
  # Rows in any order: each series is taken in the order of the index.
  shuffled <- tsibble::as_tsibble(as.data.frame(keyed)[sample(nrow(keyed)), ], key = "key",
                                  index = "index")
  expect_identical(drop_calls(ar_order(shuffled, ic = "bic")), drop_calls(res))
  # Several numeric variables: var chooses, or the message says how.
  two <- tsibble::tsibble(t = 1:60, a = as.numeric(LakeHuron)[1:60], b = rnorm(60), index = t)
  expect_error(ar_order(two), "'x' is a tsibble with several numeric variables (a, b): choose one with 'var'",
               fixed = TRUE)
  expect_identical(ar_order(two, var = "a")$values, ar_order(as.numeric(LakeHuron)[1:60])$values)
  expect_error(ar_order(two, var = "t"), "'var' must name a measured variable of the tsibble: a, b",
               fixed = TRUE)
  rep <- identify_orders(keyed, methods = c("ar", "integration"), ar = list(ic = "bic"))
  expect_identical(as.data.frame(rep)$key, g$key)
})

test_that("feat_orders gives the report's estimates as a named numeric vector", {
  f <- feat_orders(LakeHuron)
  row <- as.data.frame(identify_orders(as.numeric(LakeHuron)))
  expect_identical(names(f)[1:9], c("p", "d", "q", "P", "D", "Q", "period", "drift", "support"))
  expect_identical(unname(f[c("d", "eacf_p", "svc")]), as.double(c(row$d, row$eacf_p, row$svc)))
  expect_true(all(is.na(feat_orders(LakeHuron, methods = "ar")[c("eacf_p", "svt")])))
})

test_that("tidy() and as.data.frame() of keyed results have unique names and go through dplyr", {
  skip_if_not_installed("tsibble")
  skip_if_not_installed("dplyr")
  tour <- tsibble::tourism
  tour <- tour[tour$Region %in% c("Melbourne", "Sydney") & tour$Purpose %in% c("Holiday", "Business"), ]
  rep <- identify_orders(tour, var = "Trips", methods = c("ar", "eacf", "integration"))
  ar <- ar_order(tour, var = "Trips")
  tables <- list(tidy(rep), as.data.frame(rep), glance(rep), tidy(ar), as.data.frame(ar))
  for (t in tables) {
    expect_identical(names(t)[1:4], c("Region", "State", "Purpose", "series"))
    expect_false(anyDuplicated(names(t)) > 0)
    tb <- dplyr::as_tibble(t)
    expect_identical(nrow(dplyr::filter(tb, Region == "Sydney", Purpose == "Holiday")),
                     sum(t$Region == "Sydney" & t$Purpose == "Holiday"))
  }
  # Each series' rows carry its own keys: the method's estimate matches the
  # series fitted alone.
  t <- dplyr::filter(dplyr::as_tibble(tidy(rep)), Region == "Sydney", Purpose == "Business",
                     method == "eacf")
  one <- tour[tour$Region == "Sydney" & tour$Purpose == "Business", ]
  alone <- identify_orders(tsibble::as_tsibble(one, key = NULL, index = Quarter)$Trips,
                           methods = c("ar", "eacf", "integration"))
  expect_identical(c(t$p, t$q), c(alone$results$eacf$p, alone$results$eacf$q))
  expect_identical(unique(tidy(rep)$method), names(alone$results))

  # Keys named like the result's columns are renamed, never duplicated.
  clash <- tsibble::tsibble(series = rep(c("a", "b"), each = 60), order = "k", t = rep(1:60, 2),
                            y = c(as.numeric(LakeHuron)[1:60], as.numeric(lh)[1:48], rnorm(12)),
                            index = t, key = c(series, order))
  res <- ar_order(clash)
  for (t in list(tidy(res), as.data.frame(res))) {
    expect_identical(names(t)[1:3], c("key_series", "key_order", "series"))
    expect_identical(unique(t$key_series), c("a", "b"))
    expect_s3_class(dplyr::as_tibble(t), "tbl_df")
  }
  expect_identical(tidy(res)$statistic[tidy(res)$key_series == "a"],
                   ar_order(as.numeric(LakeHuron)[1:60])$values)
})

test_that("summary(), tidy() and glance() of every class show one table and one choice", {
  set.seed(3)
  # Per class: the result, the estimate read off tidy()'s selected rows, the
  # columns of glance() that hold it, and the column of summary()'s table
  # that shows tidy()'s statistic.
  first <- function(v) if (length(v)) v else NA_integer_
  cases <- list(
    ar = list(ar_order(LakeHuron, ic = "bic"), function(t) t$order[t$selected], "order", "bic"),
    threshold = list(threshold_order(lh), function(t) max(0L, t$lag[t$selected]), "order",
                     "studentized"),
    jirak = list(jirak_order(LakeHuron), function(t) max(0L, t$statistic[t$selected]), "order",
                 "last_significant"),
    jirak_zero = list(jirak_order(rnorm(100)), function(t) max(0L, t$statistic[t$selected]),
                      "order", "last_significant"),
    hr = list(hr_order(LakeHuron), function(t) c(t$p[t$selected], t$q[t$selected]), c("p", "q"),
              "bic"),
    svt = list(svt_order(LakeHuron), function(t) sum(t$selected), "order", "singular_value"),
    rank = list(rank_order(LakeHuron), function(t) t$rank[t$selected], "order", "pvalue"),
    svc = list(svc_order(LakeHuron), function(t) t$order[t$selected], "order", "svc"),
    integration = list(integration_order(WWWusage, test = "adf"),
                       function(t) t$differences[t$selected], "d", "statistic"),
    eacf = list(eacf_order(LakeHuron, ar.max = 3, ma.max = 4),
                function(t) c(first(t$p[t$selected]), first(t$q[t$selected])), c("p", "q"), NA),
    eacf_short = list(eacf_order(rnorm(50)),
                      function(t) c(first(t$p[t$selected]), first(t$q[t$selected])), c("p", "q"), NA),
    eacf_none = list(eacf_order(LakeHuron, ar.max = 0, ma.max = 0),
                     function(t) c(first(t$p[t$selected]), first(t$q[t$selected])), c("p", "q"), NA)
  )
  for (k in names(cases)) {
    x <- cases[[k]][[1L]]
    t <- tidy(x)
    g <- glance(x)
    expect_identical(as.integer(cases[[k]][[2L]](t)), as.integer(unlist(g[cases[[k]][[3L]]])),
                     info = k)
    s <- summary(x)$table
    if (inherits(x, "eacf_order")) {
      # The picture has a row per AR order and a column per MA order.
      expect_identical(dim(s), c(x$ar_max + 1L, x$ma_max + 2L), info = k)
      marks <- ifelse(t$strong, ifelse(t$significant, "X", "*"), ifelse(t$significant, "x", "o"))
      expect_identical(as.matrix(s[-1L])[cbind(t$p + 1L, t$q + 1L)], marks, info = k)
      # The strong cells are those of the triangle rule: no selected vertex
      # has one in its triangle.
      if (x$found) {
        expect_false(any(t$strong[t$p >= x$p & t$q >= x$q + (t$p - x$p)]), info = k)
      }
    } else {
      expect_identical(nrow(s), nrow(t), info = k)
      expect_identical(s[[cases[[k]][[4L]]]], t$statistic, info = k)
      if ("selected" %in% names(s)) expect_identical(s$selected == "*", t$selected, info = k)
    }
  }
})
