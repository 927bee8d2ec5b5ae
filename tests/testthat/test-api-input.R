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
         "'na.action' must be a function, such as na.fail or na.contiguous"),
    list(quote(ar_order(x, cl = "two")), cl_msg),
    list(quote(identify_orders(list(x, x), cl = 0)), cl_msg),
    list(quote(ar_order(x, var = "value")), "'var' is only used with a tsibble"),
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
               "series of length 43 is too short (need at least 44)", fixed = TRUE)
  expect_error(jirak_order(rnorm(3)), "series of length 3 is too short (need at least 4)",
               fixed = TRUE)
  expect_error(ar_order(c(as.numeric(lh), Inf)), "input contains NaN or infinite values", fixed = TRUE)
  expect_error(pacf_levinson(numeric(0)), "series of length 0 is too short (need at least 3)",
               fixed = TRUE)
})

test_that("missing values stop the call unless na.action says otherwise; gaps are never joined", {
  expect_routines("rs_ic_order", "rs_qn")
  x <- LakeHuron
  x[c(20, 61)] <- NA
  for (f in list(ar_order, integration_order, identify_orders, qn_scale, robust_acf)) {
    expect_error(f(x), "missing values in object", fixed = TRUE)
  }
  # na.contiguous: the longest stretch without NA (1895 to 1934), its time attributes kept.
  fit <- ar_order(x, na.action = na.contiguous)
  stretch <- window(LakeHuron, start = 1895, end = 1934)
  expect_identical(fit$n_used, length(stretch))
  expect_identical(fit$tsp, tsp(stretch))
  expect_identical(fit[c("order", "values")], ar_order(as.numeric(stretch))[c("order", "values")])
  # na.omit refuses to join a time series across its gaps; na.pass leaves the NA to the core.
  expect_error(ar_order(x, na.action = na.omit), "time series contains internal NAs", fixed = TRUE)
  expect_error(ar_order(x, na.action = na.pass), "input contains NaN or infinite values", fixed = TRUE)
  expect_error(ar_order(c(NaN, as.numeric(lh))), "missing values in object", fixed = TRUE)
  # An na.action that returns something else than a series is caught.
  expect_error(ar_order(lh, na.action = function(x) "a"),
               "'na.action' must return the series as a numeric vector", fixed = TRUE)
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
