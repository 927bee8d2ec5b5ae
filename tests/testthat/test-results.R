# The result of every method routine: its elements' names in order, their R
# types and lengths, and the sentinels, on real calls. The R functions map
# these to the names their users see; programs that call the routines read
# exactly these.

set.seed(20261221)
ar2 <- as.numeric(arima.sim(list(ar = c(0.5, -0.3)), 300))
walk <- cumsum(rnorm(200))

# One row per routine: a valid call, and per element its type and a check of
# its length or shape against the other elements.
result_shapes <- list(
  list(routine = "rs_ic_order", args = list(ar2, "bic", "yw", NULL),
       types = c(order = "integer", values = "double", sigma2 = "double", criterion = "character",
                 method = "character"),
       check = function(r) {
         expect_length(r$values, 1L + as.integer(floor(10 * log10(300))))
         expect_length(r$sigma2, length(r$values))
         expect_identical(c(r$criterion, r$method), c("bic", "yw"))
       }),
  list(routine = "rs_fh_order", args = list(ar2, "pacf", "bic", 1, 0.05, NULL),
       types = c(order = "integer", p_n = "integer", tau = "double", values = "double",
                 studentized = "double", statistic = "character", threshold = "character"),
       check = function(r) {
         expect_identical(r$p_n, 12L)  # ceiling(2 log 300)
         expect_length(r$values, r$p_n)
         expect_length(r$studentized, r$p_n)
       }),
  list(routine = "rs_jirak_order", args = list(ar2, 0.05, 6L),
       types = c(order = "integer", p_n = "integer", tau = "double", per_dimension = "integer"),
       check = function(r) {
         expect_identical(r$p_n, 6L)
         expect_length(r$per_dimension, 6L)
         expect_identical(r$order, max(r$per_dimension))
       }),
  list(routine = "rs_svc_order", args = list(ar2, "logt", 2, 4L),
       types = c(order = "integer", correlations = "double", values = "double", f = "integer",
                 p = "integer"),
       check = function(r) {
         expect_identical(c(r$f, r$p), c(4L, 4L))
         expect_length(r$correlations, 4L)
         expect_length(r$values, 5L)
       }),
  list(routine = "rs_hankel_svt_order", args = list(ar2, 1, NULL),
       types = c(order = "integer", singular_values = "double", xi = "double", k = "integer"),
       check = function(r) expect_length(r$singular_values, r$k)),
  list(routine = "rs_hankel_rank_order", args = list(ar2, NULL, NULL),
       types = c(order = "integer", pvalues = "double", alpha = "double", k = "integer"),
       check = function(r) expect_length(r$pvalues, r$order + 1L)),
  list(routine = "rs_eacf", args = list(ar2, 3L, 4L, 2),
       types = c(p = "integer", q = "integer", found = "logical", table = "double",
                 significant = "double"),
       check = function(r) {
         expect_true(r$found)
         expect_identical(attributes(r$table), list(dim = c(4L, 5L)))
         expect_identical(attributes(r$significant), list(dim = c(4L, 5L)))
         expect_true(all(r$significant %in% c(0, 1)))
       }),
  list(routine = "rs_hannan_rissanen", args = list(ar2, 2L, 2L, FALSE),
       types = c(p = "integer", q = "integer", phi = "double", theta = "double", sigma2 = "double",
                 long_ar = "integer"),
       check = function(r) {
         expect_length(r$phi, r$p)
         expect_length(r$theta, r$q)
       }),
  list(routine = "rs_integration_order", args = list(walk, 2L, NULL, "kpss"),
       types = c(d = "integer", stats = "double", crits = "double", alpha = "double",
                 test = "character"),
       check = function(r) {
         expect_length(r$stats, r$d + 1L)
         expect_length(r$crits, r$d + 1L)
         expect_identical(r$test, "kpss")
       }),
  list(routine = "rs_levinson", args = list(ar2, 5L),
       types = c(pacf = "double", sigma2 = "double", phi = "double"),
       check = function(r) {
         expect_length(r$pacf, 5L)
         expect_length(r$sigma2, 6L)
         expect_length(r$phi, 5L)
       })
)

test_that("every method routine returns its elements by name, in order, with their R types", {
  seen <- character(0)
  for (shape in result_shapes) {
    r <- do.call(call_routine, c(list(shape$routine), shape$args))
    expect_type(r, "list")
    expect_named(r, names(shape$types))
    expect_identical(vapply(r, typeof, ""), shape$types, label = shape$routine)
    scalars <- names(shape$types)[names(shape$types) %in%
                                    c("order", "p_n", "tau", "criterion", "method", "statistic",
                                      "threshold", "f", "p", "q", "xi", "k", "alpha", "found",
                                      "sigma2", "long_ar", "d", "test")]
    if (shape$routine %in% c("rs_ic_order", "rs_levinson")) scalars <- setdiff(scalars, "sigma2")
    for (el in scalars) expect_length(r[[el]], 1L)
    shape$check(r)
    seen <- c(seen, shape$routine)
  }
  # The two routines that return a plain vector.
  q <- call_routine("rs_qn", ar2)
  expect_identical(attributes(q), NULL)
  expect_type(q, "double")
  expect_length(q, 1L)
  a <- call_routine("rs_robust_acf", ar2, 3L)
  expect_identical(attributes(a), NULL)
  expect_type(a, "double")
  expect_length(a, 4L)
  # Every visible routine of the registration table is covered.
  fns <- call_routine("get_quindle_metadata")$functions
  visible <- vapply(Filter(function(f) !f$hidden, fns), function(f) f$native_name, "")
  expect_setequal(c(seen, "rs_qn", "rs_robust_acf"), visible)
})

test_that("rs_eacf reports -1 for both orders when no vertex is found, and 0/1 marks as doubles", {
  # A 1 x 1 table never has a triangle of three cells.
  r <- call_routine("rs_eacf", ar2, 0L, 0L, 2)
  expect_identical(r[c("p", "q", "found")], list(p = -1L, q = -1L, found = FALSE))
  expect_identical(r$significant, matrix(as.double(abs(r$table) > 2 / sqrt(299)), 1L, 1L))
  # A negative band marks every cell: all ones, still doubles; no vertex.
  r <- call_routine("rs_eacf", ar2, 2L, 2L, -1)
  expect_identical(r$significant, matrix(1, 3L, 3L))
  expect_identical(c(r$p, r$q), c(-1L, -1L))
  # The R function turns the sentinel into NA and the marks into logicals.
  fit <- eacf_order(ar2, ar.max = 0, ma.max = 0)
  expect_identical(c(fit$p, fit$q), c(NA_integer_, NA_integer_))
  expect_type(fit$significant, "logical")
})
