# Q_n scale (rs_qn) and Q_n-based robust autocorrelations (rs_robust_acf).

# The k-th smallest of the n(n-1)/2 pairwise distances, h = n %/% 2 + 1,
# k = h(h-1)/2: the definition, by enumeration.
qn_brute_raw <- function(x) {
  n <- length(x)
  h <- n %/% 2 + 1
  sort(as.vector(dist(x)))[h * (h - 1) / 2]
}

# c_n: 2.21914 times the finite-sample correction, tabulated up to n = 12 and
# the reciprocal of the odd or even rational approximation in 1/n beyond, in
# the same order of operations as the library.
qn_factor <- function(n) {
  d <- c(NA, 0.399356, 0.99365, 0.51321, 0.84401, 0.61220, 0.85877, 0.66993,
         0.87344, 0.72014, 0.88906, 0.75743)
  if (n <= 12) return(2.21914 * d[n])
  r <- as.double(n)
  dn <- if (n %% 2 == 1) {
    ((-5.172 / r - 2.1284) / r + 1.60188) / r + 1
  } else {
    ((((-77 / r + 6.987) / r + 1.9654) / r + 3.67561) / r + 1)
  }
  (1 / dn) * 2.21914
}

qn_brute <- function(x) qn_brute_raw(x) * qn_factor(length(x))

# The double nearest to v in single precision (round to nearest even).
to_single <- function(v) readBin(writeBin(v, raw(), size = 4), "double", size = 4)

qn_cases <- local({
  set.seed(20240611)
  cases <- list()
  for (n in 2:100) {
    cases[[length(cases) + 1]] <- rnorm(n) * 2 + 5
    cases[[length(cases) + 1]] <- round(rnorm(n), 1)   # many tied distances
  }
  c(cases, list(as.numeric(datasets::nhtemp), as.numeric(datasets::LakeHuron),
                as.numeric(datasets::Nile), as.numeric(datasets::lynx),
                rnorm(1000), rexp(2500), rnorm(5000)))
})

test_that("rs_qn equals the brute-force order statistic times c_n, bitwise", {
  for (x in qn_cases) {
    expect_identical(call_routine("rs_qn", x), qn_brute(x), label = paste("n =", length(x)))
  }
})

# robustbase::Qn with its defaults (constant 2.21914, finite-sample correction)
# computes the same quantity. Its unscaled value, Qn(x, constant = 1), is the
# order statistic itself, except that for some series its selection passes the
# value through single precision, leaving it off by up to 2^-24 relative: here
# 7 of the 99 normal series, about half of the one-decimal ones (whose
# distances such as 0.3 are not single-precision numbers), and
# datasets::nhtemp. Those cases are recognised exactly, not by a looser
# tolerance: robustbase's unscaled value then differs from the brute-force one
# and equals its single-precision rounding. Every other case must agree to
# 1e-12 (the two scale the same order statistic by c_n in different orders).
test_that("rs_qn agrees with robustbase::Qn wherever robustbase is exact", {
  skip_if_not_installed("robustbase")
  exact <- 0
  for (x in qn_cases) {
    raw <- qn_brute_raw(x)
    raw_rb <- robustbase::Qn(x, constant = 1)
    ours <- call_routine("rs_qn", x)
    if (raw_rb == raw) {
      expect_lt(max_rel_diff(ours, robustbase::Qn(x)), 1e-12, label = paste("n =", length(x)))
      exact <- exact + 1
    } else {
      expect_identical(raw_rb, to_single(raw), label = paste("single precision, n =", length(x)))
    }
  }
  # Most cases take the 1e-12 comparison.
  expect_gt(exact, length(qn_cases) / 2)
  # nhtemp: exact 0.6000000000000014 (ours), robustbase 0.6000000238418579.
  x <- as.numeric(datasets::nhtemp)
  expect_identical(qn_brute_raw(x), 0.60000000000000142)
  expect_identical(call_routine("rs_qn", x), 0.60000000000000142 * qn_factor(60))
})

# Beyond the reach of enumeration: robustbase where it is exact; where its
# value is a single-precision number, ours must round to it.
test_that("rs_qn agrees with robustbase::Qn on long series", {
  skip_if_not_installed("robustbase")
  set.seed(7)
  for (x in list(rnorm(1e5), rt(2e5, df = 3), round(rnorm(3e5), 2))) {
    ours <- call_routine("rs_qn", x)
    raw_rb <- robustbase::Qn(x, constant = 1)
    if (max_rel_diff(ours, robustbase::Qn(x)) > 1e-12) {
      expect_identical(raw_rb, to_single(raw_rb), label = paste("single, n =", length(x)))
      expect_identical(to_single(ours / qn_factor(length(x))), raw_rb)
    } else {
      succeed()
    }
  }
})

test_that("rs_qn returns a plain double of length 1 and does not depend on the order", {
  x <- c(3.1, -0.4, 2.2, 7.5, 0.9, 1.6, -2.3)
  q <- call_routine("rs_qn", stats::ts(x, start = 1990))
  expect_identical(q, qn_brute(x))
  expect_null(attributes(q))
  expect_identical(call_routine("rs_qn", rev(x)), q)
  expect_identical(call_routine("rs_qn", sort(x)), q)
})

test_that("small samples follow the table of c_n", {
  expect_identical(call_routine("rs_qn", c(3, 1)), 2 * 0.88622687384)
  expect_identical(call_routine("rs_qn", c(5, 1, 6)), 1 * 2.205048461)   # k = 1: min distance
  expect_identical(call_routine("rs_qn", c(0, 1, 3, 7)), 3 * 1.1388848394)  # third of 1 3 7 2 6 4
  x12 <- (1:12)^2
  expect_identical(call_routine("rs_qn", x12), qn_brute_raw(x12) * 1.6808432102)
  expect_identical(qn_factor(12), 1.6808432102)
})

test_that("fewer than two values give 0 without being read", {
  for (x in list(numeric(0), 5, NaN, NA_real_, Inf, -Inf)) {
    expect_identical(call_routine("rs_qn", x), 0)
  }
})

test_that("rs_qn failures carry their exact messages", {
  for (x in list(c(1, NaN), c(NA, 1), c(1, 2, Inf, 4), c(1:10 / 3, -Inf))) {
    expect_error(call_routine("rs_qn", x), "input contains NaN or infinite values", fixed = TRUE)
  }
  expect_error(call_routine("rs_qn", 1:10), "Expected Doubles got Integers", fixed = TRUE)
  expect_error(call_routine("rs_qn", NULL), "Expected Doubles got Null", fixed = TRUE)
  expect_identical(call_routine("rs_qn", c(1, 4)), 3 * 0.88622687384)
})

test_that("a series with at least k zero distances has Q_n 0", {
  expect_identical(call_routine("rs_qn", rep(4.2, 40)), 0)
  # n = 10, k = 15: six equal values give 15 zero distances, five give 10.
  expect_identical(call_routine("rs_qn", c(1, 1, 1, 1, 1, 1, 2, 5, 9, 14)), 0)
  five <- c(1, 1, 1, 1, 1, 2, 5, 9, 14, 20)
  expect_gt(call_routine("rs_qn", five), 0)
  expect_identical(call_routine("rs_qn", five), qn_brute(five))
})

# ---------------------------------------------------------------------------

# rho(h) = (a - b) / (a + b), a = Q_n(x_t + x_{t+h})^2, b = Q_n(x_t - x_{t+h})^2.
robust_acf_brute <- function(x, max_lag) {
  n <- length(x)
  rho <- 1
  for (h in seq_len(max_lag)) {
    a <- qn_brute(x[1:(n - h)] + x[(1 + h):n])^2
    b <- qn_brute(x[1:(n - h)] - x[(1 + h):n])^2
    rho[h + 1] <- (a - b) / (a + b)
  }
  rho
}

test_that("rs_robust_acf equals the brute-force Q_n autocorrelations, bitwise", {
  set.seed(3)
  series <- list(as.numeric(arima.sim(list(ar = 0.6), 150)),
                 as.numeric(arima.sim(list(ma = c(-0.5, 0.3)), 90)),
                 as.numeric(datasets::LakeHuron), round(rnorm(60), 1))
  for (x in series) {
    rho <- call_routine("rs_robust_acf", x, 12L)
    expect_identical(rho, robust_acf_brute(x, 12))
    expect_null(attributes(rho))
  }
  # Positive dependence gives positive values, and the values lie in [-1, 1].
  rho <- call_routine("rs_robust_acf", as.numeric(datasets::LakeHuron), 10L)
  expect_gt(rho[2], 0.5)
  expect_true(all(abs(rho) <= 1))
})

test_that("max_lag below 1 behaves as 1", {
  x <- as.numeric(datasets::LakeHuron)
  one <- call_routine("rs_robust_acf", x, 1L)
  expect_length(one, 2)
  expect_identical(one[1], 1)
  expect_identical(call_routine("rs_robust_acf", x, 0L), one)
  expect_identical(call_routine("rs_robust_acf", x, -3L), one)
  expect_identical(call_routine("rs_robust_acf", x, -3), one)
  expect_identical(call_routine("rs_robust_acf", x, 1), one)
})

test_that("the series needs max_lag + 2 values", {
  x <- c(0.3, -1.2, 2.5, 0.7, -0.4, 1.9, 3.1)   # 7 values, no ties among lag pairs
  expect_length(call_routine("rs_robust_acf", x, 5L), 6)
  expect_identical(call_routine("rs_robust_acf", x, 5L), robust_acf_brute(x, 5))
  expect_error(call_routine("rs_robust_acf", x[-7], 5L),
               "series of length 6 is too short (need at least 7)", fixed = TRUE)
  expect_error(call_routine("rs_robust_acf", c(1, 2), 0L),
               "series of length 2 is too short (need at least 3)", fixed = TRUE)
  expect_error(call_routine("rs_robust_acf", numeric(0), 1L),
               "series of length 0 is too short (need at least 3)", fixed = TRUE)
  # The length is checked before the values, and a huge max_lag fails cleanly.
  expect_error(call_routine("rs_robust_acf", c(1, NaN, 3), 5L),
               "series of length 3 is too short (need at least 7)", fixed = TRUE)
  expect_error(call_routine("rs_robust_acf", x, 2147483647L),
               "series of length 7 is too short (need at least 2147483649)", fixed = TRUE)
})

test_that("rs_robust_acf failures carry their exact messages", {
  x <- as.numeric(datasets::LakeHuron)
  for (bad in c(NA, NaN, Inf, -Inf)) {
    for (pos in c(1, 50, 98)) {
      y <- x
      y[pos] <- bad
      expect_error(call_routine("rs_robust_acf", y, 3L), "input contains NaN or infinite values",
                   fixed = TRUE)
    }
  }
  # Finite values whose lag sums overflow.
  y <- x
  y[10:11] <- 1e308
  expect_error(call_routine("rs_robust_acf", y, 1L), "input contains NaN or infinite values",
               fixed = TRUE)
  # A constant series has both lag-1 scales zero.
  expect_error(call_routine("rs_robust_acf", rep(4.2, 40), 3L),
               "sample covariance matrix is singular", fixed = TRUE)
  expect_error(call_routine("rs_robust_acf", 1:10, 2L), "Expected Doubles got Integers",
               fixed = TRUE)
  expect_error(call_routine("rs_robust_acf", x, 2.5),
               "Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5",
               fixed = TRUE)
  expect_error(call_routine("rs_robust_acf", x, NA_integer_), "Must not be NA.", fixed = TRUE)
  expect_identical(call_routine("rs_robust_acf", x, 2L), robust_acf_brute(x, 2))
})

test_that("equal lag differences give +1 and equal lag sums give -1", {
  line <- 0.5 * (0:24) - 3          # x_{t+h} - x_t constant for every h
  expect_identical(call_routine("rs_robust_acf", line, 6L), rep(1, 7))
  # x_{t+3} = -x_t: the lag-3 sums are all 0, the differences vary.
  flip <- rep(c(1, 2.5, -4, -1, -2.5, 4), length.out = 26)
  expect_identical(call_routine("rs_robust_acf", flip, 3L)[4], -1)
})

# The rescaling of qn_scale() and robust_acf() stated in full: 2^k with k from
# the median absolute deviation (when beyond 2^+-500) and from the largest
# value (when beyond 2^1021), always computed. The functions compute the
# deviation only when cheaper bounds leave k open; they must give these bits.
test_that("qn_scale and robust_acf rescale as the full scale rule does, bitwise", {
  full_k <- function(x) {
    spread <- median(abs(x - median(x)))
    k <- if (spread > 0 && (spread > 2^500 || spread < 2^-500)) floor(log2(spread)) else 0
    max(k, ceiling(log2(max(abs(x)))) - 1021)
  }
  set.seed(11)
  z <- rnorm(101)
  w <- rnorm(4000)
  cases <- list(
    normal = z, even = z[-1], long = w,
    positive = exp(z), negative = -exp(z),
    tiny = z * 2^-600, near_tiny = z * 2^-470, subnormal = z * 2^-1060,
    tiny_one_sign = exp(z) * 2^-445, tiny_positive = exp(z) * 2^-550, tiny_negative = -exp(z) * 2^-550, at_grid = 2^-440 * (1 + (0:40) * 2^-52),
    huge = z * 2^520, range_edge = c(z * 2^497, -2^499, 2^499),
    near_overflow = replace(z, c(5, 6, 9), c(1.7e308, 1.7e308, -1.7e308)),
    one_tiny = c(z, 1e-300),
    ties = c(rep(0, 60), z[1:41]),                    # Q_n and the deviation 0
    ties_tiny = c(rep(1, 60), 1 + (1:41) * 2^-52),    # Q_n 0, deviation > 0
    tied_cluster = c(rep(0, 55), z[1:46] * 2^-520)    # Q_n 0, deviation tiny
  )
  for (nm in names(cases)) {
    x <- cases[[nm]]
    k <- full_k(x)
    s <- x * 2^(-k %/% 2) * 2^(-k - (-k %/% 2))  # x * 2^-k, exactly
    expect_identical(qn_scale(x), call_routine("rs_qn", s) * 2^k, info = nm)
    # (Heavy ties leave both lag scales 0: the same failure either way.)
    outcome <- function(expr) tryCatch(expr, error = conditionMessage)
    expect_identical(outcome(robust_acf(x, 3)$acf[, 1, 1]),
                     outcome(call_routine("rs_robust_acf", s, 3L)), info = nm)
  }
  # The cases need the rescaling both ways: unscaled, the squares of a tiny
  # scale underflow and the lag sums near overflow overflow.
  ks <- vapply(cases, full_k, 0)
  expect_true(any(ks > 0) && any(ks < -1023))
  expect_error(call_routine("rs_robust_acf", cases$tiny, 3L), "singular")
  expect_error(call_routine("rs_robust_acf", cases$near_overflow, 3L), "NaN or infinite")
  # A constant series beyond 2^1021 (robust_acf refuses a constant series).
  x <- rep(1.7e308, 30)
  expect_identical(qn_scale(x), call_routine("rs_qn", x * 2^-3) * 2^3)
  # A series of subnormal scale, whose 2^-k is beyond the doubles, is scaled
  # exactly like any other (it failed as non-finite before).
  x <- cases$subnormal
  expect_identical(qn_scale(x), qn_scale(x * 2^530 * 2^530) * 2^-1060)
  expect_identical(robust_acf(x, 3)$acf, robust_acf(x * 2^530 * 2^530, 3)$acf)
})
