# The unit-root steps: statistic, lag or bandwidth, critical values and
# p-values from the package's tables, printed as htest objects; and the peer
# calls that reproduce the statistics.

# The tables of the null distributions (Kwiatkowski et al., 1992; Dickey and
# Fuller, 1979, with a constant), as published: level, critical value.
kpss_table <- cbind(c(0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5),
                    c(1.3136, 1.1739, 1.0087, 0.8769, 0.7521, 0.5837, 0.4635, 0.3477, 0.2847,
                      0.2421, 0.1842, 0.1189))
adf_table <- cbind(kpss_table[, 1],
                   c(-4.2971, -4.1176, -3.8743, -3.673, -3.4508, -3.1363, -2.8713, -2.5726,
                     -2.3749, -2.2203, -1.9725, -1.5691))

# Linear interpolation of the level in the table, clipped at its ends.
table_p <- function(tab, stat) {
  stats::approx(tab[, 2], tab[, 1], xout = stat, rule = 2)$y
}

test_that("every step has its statistic, lag, critical values and the p-value of the tables", {
  series <- list(WWWusage, LakeHuron, lh, log(AirPassengers), diff(log(EuStockMarkets[, 1])),
                 Nile, sunspot.year)
  for (test in c("kpss", "adf")) {
    tab <- if (test == "kpss") kpss_table else adf_table
    seen <- character(0)
    for (x in series) {
      fit <- integration_order(x, test = test)
      k <- length(fit$stats)
      expect_identical(length(fit$lag), k)
      expect_identical(dim(fit$critical_values), c(k, 4L))
      expect_identical(colnames(fit$critical_values), c("1%", "2.5%", "5%", "10%"))
      for (i in seq_len(k)) {
        expect_identical(unname(fit$critical_values[i, ]), tab[5:8, 2])
        expect_equal(fit$pvalues[i], table_p(tab, fit$stats[i]), tolerance = 1e-12)
        seen <- c(seen, if (fit$pvalues[i] %in% range(tab[, 1])) "end" else "inside")
        st <- fit$steps[[i]]
        expect_s3_class(st, "htest")
        expect_identical(unname(c(st$statistic, st$parameter, st$p.value)),
                         c(fit$stats[i], fit$lag[i], fit$pvalues[i]))
      }
      # The decision agrees with the p-value at the level used.
      last <- fit$pvalues[length(fit$pvalues)]
      if (fit$d < fit$max_d) expect_gte(if (test == "kpss") last else fit$alpha, if (test == "kpss") fit$alpha else last)
    }
    expect_true("inside" %in% seen, info = test)
  }
  # A statistic beyond the tables' ends is clipped, as tseries does.
  trend <- as.numeric(1:200) + sin(1:200)
  expect_identical(integration_order(trend, max.d = 0)$pvalues, 0.0005)
  expect_identical(integration_order(rnorm(200) + 0, test = "adf", max.d = 0)$pvalues, 0.0005)
  # The KPSS bandwidth is floor(4 (N/100)^(1/4)) of the series tested.
  fit <- integration_order(WWWusage, max.d = 2)
  expect_identical(fit$lag[1], as.integer(floor(4 * (100 / 100)^0.25)))
})

test_that("each step prints as an htest", {
  fit <- integration_order(WWWusage, test = "adf")
  out <- utils::capture.output(print(fit$steps[[3]]))
  expect_true("data:  diff(WWWusage, differences = 2)" %in% out)
  expect_match(out, "Dickey-Fuller = -3.9767, Lag order = 5, p-value = 0.001869", fixed = TRUE, all = FALSE)
  expect_match(out, "alternative hypothesis: stationary", fixed = TRUE, all = FALSE)
  kp <- utils::capture.output(print(integration_order(LakeHuron)$steps[[1]]))
  expect_match(kp, "KPSS Level = .*, Truncation lag parameter = 3, p-value = ", all = FALSE)
})

test_that("the documented peer calls reproduce the statistics", {
  skip_if_not_installed("urca")
  skip_if_not_installed("tseries")
  for (x in list(as.numeric(LakeHuron), as.numeric(WWWusage), as.numeric(Nile))) {
    fit <- integration_order(x, test = "adf", max.d = 0)
    k <- fit$lag[1]
    # One observation fewer than ur.df on the same series: ur.df on y[-1].
    peer <- urca::ur.df(x[-1], type = "drift", lags = k)@teststat[1]
    expect_equal(fit$stats[1], peer, tolerance = 1e-10)
    kp <- integration_order(x, test = "kpss", max.d = 0)
    l <- kp$lag[1]
    expect_identical(l, as.integer(floor(4 * (length(x) / 100)^0.25)))
    expect_equal(kp$stats[1], unname(urca::ur.kpss(x, type = "mu", use.lag = l)@teststat), tolerance = 1e-10)
    expect_equal(kp$stats[1], unname(suppressWarnings(tseries::kpss.test(x, lshort = TRUE))$statistic),
                 tolerance = 1e-10)
  }
})
