# What the exported functions accept, what they refuse and with which
# message, and the missing-value policy.

estimators <- list(
  ar_order = ar_order, threshold_order = threshold_order, jirak_order = jirak_order,
  eacf_order = eacf_order, hr_order = hr_order, svt_order = svt_order, rank_order = rank_order,
  svc_order = svc_order, integration_order = integration_order, identify_orders = identify_orders,
  pacf_levinson = pacf_levinson, qn_scale = qn_scale, robust_acf = robust_acf
)

test_that("every function refuses a series that is not numeric, naming the argument", {
  bad <- list(
    character = c("1", "2", "3"), logical = c(TRUE, FALSE, TRUE), factor = factor(1:30),
    complex = complex(real = 1:30, imaginary = 1), date = Sys.Date() + 0:29, null = NULL,
    function_ = mean, array = array(as.numeric(1:60), c(10, 3, 2)),
    character_matrix = matrix(letters, 13, 2)
  )
  msg <- "'x' must be a numeric vector or univariate time series"
  for (name in names(estimators)) {
    for (case in names(bad)) {
      expect_error(estimators[[name]](bad[[case]]), msg, fixed = TRUE,
                   info = paste(name, "on", case))
    }
  }
  # The building blocks take one series only.
  for (name in c("pacf_levinson", "qn_scale", "robust_acf")) {
    expect_error(estimators[[name]](list(1:10, 1:10)), msg, fixed = TRUE, info = name)
    expect_error(estimators[[name]](cbind(a = 1:10, b = 1:10)), msg, fixed = TRUE, info = name)
  }
  # In a list of series, a non-numeric element is that series' failure, named
  # by its position, like a series with a missing value.
  expect_warning(res <- ar_order(list(as.numeric(lh), "a")), "1 of 2 series failed", fixed = TRUE)
  expect_identical(res[[2]]$message, "'x[[2]]' must be a numeric vector or univariate time series")
  expect_identical(res[[1]]$order, ar_order(lh)$order)
})

test_that("a vector, a ts and a one-column matrix give the same estimate; ts attributes are kept", {
  expect_routines("rs_ic_order")
  fields <- c("order", "values", "sigma2", "n_used")
  v <- ar_order(as.numeric(LakeHuron))
  m <- ar_order(matrix(LakeHuron, ncol = 1))
  t <- ar_order(LakeHuron)
  expect_identical(v[fields], t[fields])
  expect_identical(m[fields], t[fields])
  expect_identical(t$tsp, tsp(LakeHuron))
  expect_null(v$tsp)
  expect_identical(t$series, "LakeHuron")
  expect_identical(ar_order(ts(matrix(LakeHuron), start = 1875))$tsp, tsp(LakeHuron))
})

test_that("options are validated in R with messages that name the argument", {
  x <- LakeHuron
  cl_msg <- paste("'cl' must be NULL, \"future\", a cluster from the parallel package,",
                  "or a number of worker processes")
  cases <- list(
    list(quote(ar_order(x, order.max = 0)), "'order.max' must be NULL or a single whole number >= 1"),
    list(quote(ar_order(x, order.max = 2.5)), "'order.max' must be NULL or a single whole number >= 1"),
    list(quote(ar_order(x, order.max = NA)), "'order.max' must be NULL or a single whole number >= 1"),
    list(quote(ar_order(x, order.max = "3")), "'order.max' must be NULL or a single whole number >= 1"),
    list(quote(ar_order(x, order.max = 1:2)), "'order.max' must be NULL or a single whole number >= 1"),
    list(quote(ar_order(x, order.max = 1e10)), "'order.max' must be NULL or a single whole number >= 1"),
    list(quote(ar_order(x, ic = "AIC")),
         "'ic' must be one of \"aic\", \"aicc\", \"bic\", \"hq\", \"fpe\", \"cat\", \"mdl\""),
    list(quote(ar_order(x, ic = c("aic", "bic"))),
         "'ic' must be one of \"aic\", \"aicc\", \"bic\", \"hq\", \"fpe\", \"cat\", \"mdl\""),
    list(quote(ar_order(x, method = "mle")), "'method' must be one of \"yule_walker\", \"burg\", \"ols\""),
    list(quote(threshold_order(x, statistic = "pacf2")), "'statistic' must be one of \"pacf\", "),
    list(quote(threshold_order(x, threshold = 1)), "'threshold' must be one of \"bic\", \"lil\""),
    list(quote(threshold_order(x, threshold.constant = 0)),
         "'threshold.constant' must be a single finite number > 0"),
    list(quote(threshold_order(x, threshold = "lil", threshold.constant = -1)),
         "'threshold.constant' must be a single finite number > 0"),
    list(quote(threshold_order(x, threshold = "fixed", threshold.constant = -0.5)),
         "'threshold.constant' must be a single finite number >= 0"),
    list(quote(threshold_order(x, threshold = "maxk", threshold.constant = Inf)),
         "'threshold.constant' must be a single finite number >= 0"),
    list(quote(threshold_order(x, threshold = "gumbel", alpha = 1)), "'alpha' must be a single number in (0, 1)"),
    list(quote(threshold_order(x, memory = 0)), "'memory' must be NULL or a single whole number >= 1"),
    list(quote(jirak_order(x, alpha = 0)), "'alpha' must be a single number in (0, 1)"),
    list(quote(jirak_order(x, alpha = NULL)), "'alpha' must be a single number in (0, 1)"),
    list(quote(jirak_order(x, memory = -1)), "'memory' must be NULL or a single whole number >= 1"),
    list(quote(eacf_order(x, ar.max = -1)), "'ar.max' must be NULL or a single whole number >= 0"),
    list(quote(eacf_order(x, ma.max = "a")), "'ma.max' must be NULL or a single whole number >= 0"),
    list(quote(eacf_order(x, band = 0)), "'band' must be a single finite number > 0"),
    list(quote(hr_order(x, ar.max = 1.5)), "'ar.max' must be NULL or a single whole number >= 0"),
    list(quote(hr_order(x, rebuild.innovations = NA)), "'rebuild.innovations' must be TRUE or FALSE"),
    list(quote(hr_order(x, rebuild.innovations = "yes")), "'rebuild.innovations' must be TRUE or FALSE"),
    list(quote(svt_order(x, threshold.constant = -1)),
         "'threshold.constant' must be a single finite number >= 0"),
    list(quote(svt_order(x, k = 1)), "'k' must be NULL or a single whole number >= 2"),
    list(quote(rank_order(x, alpha = 1.5)), "'alpha' must be NULL or a single number in (0, 1)"),
    list(quote(rank_order(x, k = 0)), "'k' must be NULL or a single whole number >= 2"),
    list(quote(svc_order(x, penalty = "bic")), "'penalty' must be one of \"log_t\", \"fp_log_t\""),
    list(quote(svc_order(x, window.factor = 0)), "'window.factor' must be a single finite number > 0"),
    list(quote(svc_order(x, window = 0)), "'window' must be NULL or a single whole number >= 1"),
    list(quote(integration_order(x, test = "pp")), "'test' must be one of \"kpss\", \"adf\""),
    list(quote(integration_order(x, max.d = -1)), "'max.d' must be NULL or a single whole number >= 0"),
    list(quote(integration_order(x, alpha = NA)), "'alpha' must be NULL or a single number in (0, 1)"),
    list(quote(pacf_levinson(x, lag.max = 0)), "'lag.max' must be NULL or a single whole number >= 1"),
    list(quote(robust_acf(x, lag.max = TRUE)), "'lag.max' must be NULL or a single whole number >= 1"),
    list(quote(ar_order(x, na.action = 1)), "'na.action' must be a function, such as na.fail or na.contiguous"),
    list(quote(identify_orders(x, na.action = "no_such_function")),
         "'na.action' must be a function, such as na.fail or na.contiguous, or \"interpolate\""),
    list(quote(ar_order(x, cl = "two")), cl_msg),
    list(quote(identify_orders(list(x, x), cl = 0)), cl_msg),
    list(quote(ar_order(x, var = "value")), "'var' is only used with a tsibble or a data frame"),
    list(quote(identify_orders(x, d = 3)), "'d' must be \"auto\" or one of 0, 1, 2"),
    list(quote(identify_orders(x, d.test = "pp")), "'d.test' must be one of \"kpss\", \"adf\""),
    list(quote(identify_orders(x, methods = "arima")), "'methods' must be a subset of \"ar\", "),
    list(quote(identify_orders(x, eacf = list(ar.mx = 3))),
         "'eacf' must be a list of arguments of eacf_order(): ar.max, ma.max, band"),
    list(quote(identify_orders(x, ar = "burg")),
         "'ar' must be a list of arguments of ar_order(): ic, method, order.max"),
    list(quote(identify_orders(x, hr = list(ar.max = -1))),
         "'ar.max' must be NULL or a single whole number >= 0")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
  # Partial matching and the default choice follow match.arg().
  expect_routines("rs_ic_order")
  expect_identical(ar_order(x, ic = "bi")$ic, "bic")
  expect_identical(ar_order(x)$ic, "aic")
  # Older spellings of the options are kept as aliases.
  for (m in c("yule-walker", "yw")) expect_identical(ar_order(x, method = m)$method, "yule_walker")
  expect_identical(svc_order(x, penalty = "fplogt")$penalty, "fp_log_t")
  expect_identical(svc_order(x, penalty = "logt")[c("order", "values")],
                   svc_order(x, penalty = "log_t")[c("order", "values")])
})

test_that("the routines' own messages reach the user unchanged, without the internal call", {
  expect_routines("rs_ic_order", "rs_eacf", "rs_jirak_order", "rs_levinson")
  e <- tryCatch(ar_order(c(1, 2)), error = identity)
  expect_identical(conditionMessage(e), "series of length 2 is too short (need at least 3)")
  expect_null(conditionCall(e))
  expect_error(eacf_order(rnorm(43), ar.max = 7, ma.max = 13),
               "series of length 43 is too short (need at least 44) for ar.max = 7, ma.max = 13", fixed = TRUE)
  expect_error(jirak_order(rnorm(3)), "series of length 3 is too short (need at least 4)",
               fixed = TRUE)
  expect_error(pacf_levinson(numeric(0)), "series of length 0 is too short (need at least 3)",
               fixed = TRUE)
})

test_that("missing values stop the call unless na.action says otherwise; gaps are never joined", {
  expect_routines("rs_ic_order", "rs_qn")
  x <- LakeHuron
  x[c(20, 61)] <- NA
  na_msg <- paste("'x' has 2 missing values (the first at position 20); na.action = na.contiguous",
                  "uses the longest stretch without them, \"interpolate\" fills them")
  for (f in list(ar_order, integration_order, identify_orders, qn_scale, robust_acf)) {
    expect_error(f(x), na_msg, fixed = TRUE)
  }
  # na.contiguous: the longest stretch without NA (1895 to 1934), its time attributes kept.
  fit <- ar_order(x, na.action = na.contiguous)
  stretch <- window(LakeHuron, start = 1895, end = 1934)
  expect_identical(fit$n_used, length(stretch))
  expect_identical(fit$tsp, tsp(stretch))
  expect_identical(fit[c("order", "values")], ar_order(as.numeric(stretch))[c("order", "values")])
  # na.omit joins the two sides of each gap, and says so; the result is no
  # longer a regular series.
  for (omit in list(na.omit, "na.omit", na.exclude)) {
    expect_warning(fit <- ar_order(x, na.action = omit),
                   "'x': na.omit dropped 2 missing values (at 20, 61), joining the observations on both sides of each gap",
                   fixed = TRUE)
    expect_identical(fit$n_used, 96L)
    expect_null(fit$tsp)
    expect_identical(fit$order, ar_order(as.numeric(LakeHuron)[-c(20, 61)])$order)
  }
  # Only leading or trailing values dropped: nothing is joined.
  expect_warning(ar_order(c(NA, as.numeric(lh)), na.action = na.omit),
                 "^'x': na.omit dropped 1 missing value \\(at 1\\)$")
  # na.pass leaves the NA in: it is one up-front error that says where, not
  # a failure of the constant check or of the routine.
  expect_error(ar_order(x, na.action = na.pass), "'x' has a missing value at position 20 (2 non-finite values in all)",
               fixed = TRUE)
  expect_error(ar_order(c(NaN, as.numeric(lh))), "'x' has 1 missing value (the first at position 1)", fixed = TRUE)
  # An na.action that returns something else than a series is caught.
  expect_error(ar_order(lh, na.action = function(x) "a"),
               "'na.action' must return the series as a numeric vector", fixed = TRUE)
})

test_that("na.action = \"interpolate\" fills the gaps linearly and says how many", {
  expect_routines("rs_ic_order")
  x <- as.numeric(LakeHuron)
  y <- replace(x, c(10, 11, 40), NA)
  filled <- replace(x, c(10, 11, 40), c(x[9] + (x[12] - x[9]) * 1:2 / 3, (x[39] + x[41]) / 2))
  expect_warning(fit <- ar_order(y, na.action = "interpolate"),
                 "'x': na.action = \"interpolate\" filled 3 missing values (at 10, 11, 40) by ", fixed = TRUE)
  expect_equal(fit$values, ar_order(filled)$values, tolerance = 1e-12)
  expect_identical(fit$n_used, 98L)
  # A ts keeps its time attributes; the ends are filled with the nearest value.
  z <- replace(LakeHuron, c(1, 98), NA)
  expect_warning(fit <- ar_order(z, na.action = "interpolate"), "filled 2 missing values (at 1, 98)", fixed = TRUE)
  expect_identical(fit$tsp, tsp(LakeHuron))
  expect_equal(fit$values, ar_order(replace(x, c(1, 98), x[c(2, 97)]))$values, tolerance = 1e-12)
  expect_error(ar_order(c(1, NA, NA), na.action = "interpolate"),
               "'x' has fewer than two observed values to interpolate between", fixed = TRUE)
})

test_that("a non-finite value and a scale whose sums overflow or underflow are one error, up front", {
  expect_routines("rs_ic_order", "rs_robust_acf", "rs_qn")
  set.seed(3)
  z <- as.numeric(arima.sim(list(ar = 0.5), 200))
  cases <- list(
    list(quote(ar_order(c(z, Inf))), "'x' has an infinite value (Inf) at position 201"),
    list(quote(identify_orders(replace(z, 5, -Inf))), "'x' has an infinite value (-Inf) at position 5"),
    list(quote(ar_order(z * 1e154)), "'x' is too large in scale: its largest value"),
    list(quote(ar_order(replace(z, 150, 1e308))), "'x' is too large in scale: its largest value 1e+308"),
    list(quote(eacf_order(z * 1e160)), "the sums of squares of 200 values overflow; rescale the series"),
    list(quote(ar_order(z * 1e-300)), "'x' is too small in scale"),
    list(quote(hr_order(z * 1e-170)), "below which the sums of squares underflow; rescale the series")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
  # The largest and smallest series that still work are not refused.
  expect_identical(ar_order(z * 1e150)$order, ar_order(z)$order)
  expect_identical(ar_order(z * 1e-150)$order, ar_order(z)$order)
  # identify_orders() gives one error, not one failure per method.
  expect_error(identify_orders(c(z, NaN), na.action = na.pass), "'x' has a missing value at position 201",
               fixed = TRUE)
  # Q_n and the robust autocorrelations are scale-equivariant and scale-free:
  # the series is rescaled exactly by a power of two, so extreme but finite
  # values give the values of the scaled series.
  e <- replace(z, c(10, 20), c(-1e308, 1e308))
  r <- robust_acf(e)$acf
  expect_identical(r, robust_acf(e / 8)$acf)
  expect_true(all(is.finite(r) & abs(r) <= 1))
  expect_identical(qn_scale(e), qn_scale(e / 8) * 8)
  expect_identical(robust_acf(z * 2^-600)$acf, robust_acf(z)$acf)
  expect_identical(robust_acf(z * 2^700)$acf, robust_acf(z)$acf)
  expect_identical(qn_scale(z * 2^700), qn_scale(z) * 2^700)
})

test_that("size failures and routine messages name the R function's arguments", {
  expect_routines("rs_ic_order", "rs_eacf", "rs_hankel_svt_order")
  z <- as.numeric(LakeHuron)
  cases <- list(
    list(quote(ar_order(z, order.max = 1e9)),
         "series of length 98 is too short (need at least 1000000002) for order.max = 1000000000"),
    list(quote(eacf_order(z, ar.max = 20000)),
         "series of length 98 is too short (need at least 40004) for ar.max = 20000"),
    list(quote(svt_order(z, k = 1e8)), "series of length 98 is too short (need at least 200000002) for k = 100000000"),
    list(quote(eacf_order(rnorm(5e4), ar.max = 20000)), "ar.max = 20000 needs "),
    # A too-short failure under the defaults names no argument.
    list(quote(ar_order(c(1, 2))), "series of length 2 is too short (need at least 3)")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
  expect_error(ar_order(c(1, 2)), "need at least 3)$")
  # The table covers every routine and names only arguments the R function has.
  routines <- ls(asNamespace("quindle"), pattern = "^rs_")
  expect_setequal(names(quindle:::routine_names), routines)
  for (r in names(quindle:::routine_names)) {
    e <- quindle:::routine_names[[r]]
    expect_true(all(names(e$args) %in% names(formals(get(r, asNamespace("quindle"))))), info = r)
    expect_true(all(e$args %in% names(formals(get(e$fun, asNamespace("quindle"))))), info = r)
  }
  map <- quindle:::map_routine_message
  expect_identical(map("not enough memory for rs_hankel_svt_order: the system refused an allocation", "rs_hankel_svt_order"),
                   "not enough memory for svt_order(): the system refused an allocation")
  expect_identical(map("max_order = 200000 needs 298.0 GiB (1 bytes) of working memory", "rs_ic_order"),
                   "order.max = 200000 needs 298.0 GiB (1 bytes) of working memory")
  expect_identical(map("k = 40 needs 1 KiB; k stays", "rs_hankel_rank_order"), "k = 40 needs 1 KiB; k stays")
})

test_that("every option is checked whatever the others are, and option lists are named", {
  z <- LakeHuron
  cases <- list(
    list(quote(threshold_order(z, alpha = "a")), "'alpha' must be a single number in (0, 1)"),
    list(quote(threshold_order(z, alpha = NA)), "'alpha' must be a single number in (0, 1)"),
    list(quote(threshold_order(z, threshold = "lil", alpha = 2)), "'alpha' must be a single number in (0, 1)"),
    list(quote(threshold_order(z, threshold = "gumbel", threshold.constant = -1)),
         "'threshold.constant' must be a single finite number >= 0"),
    list(quote(identify_orders(z, jirak = list(alpha = 0))), "in 'jirak': 'alpha' must be a single number in (0, 1)"),
    list(quote(identify_orders(z, threshold = list(alpha = 0))), "in 'threshold': 'alpha' must be"),
    list(quote(identify_orders(z, ar = list(ic = character()))),
         "in 'ar': 'ic' must be one of \"aic\", \"aicc\", \"bic\", \"hq\", \"fpe\", \"cat\", \"mdl\""),
    list(quote(identify_orders(z, integration = list(test = character()))),
         "in 'integration': 'test' must be one of \"kpss\", \"adf\""),
    list(quote(identify_orders(z, ar = list(ic = c("aic", "x")))), "in 'ar': 'ic' must be one of"),
    list(quote(ar_order(z, ic = character())), "'ic' must be one of")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
  expect_identical(threshold_order(z, alpha = 0.01)$alpha, NA_real_)
  # A huge window factor is capped at the largest window, not turned into NA.
  expect_no_warning(fit <- svc_order(z, window.factor = 1e10))
  expect_identical(fit$window, 24L)
})

test_that("a series passed as a value is named x, not deparsed", {
  # do.call() puts the values themselves into the call; deparsing a long
  # series for its name would cost more than the method.
  x <- as.numeric(LakeHuron)
  expect_identical(do.call(ar_order, list(x))$series, "x")
  expect_identical(ar_order(LakeHuron)$series, "LakeHuron")
  expect_identical(ar_order(window(LakeHuron, 1900))$series, "window(LakeHuron, 1900)")
  expect_identical(do.call(ar_order, list(x))[c("order", "values")], ar_order(x)[c("order", "values")])
})
