# The regular differences d of identify_orders(), chosen on the seasonally
# differenced series.

# TRUE when every value equals the first, to a relative 1e-10 of the
# series' scale (differences of a linear trend in floating point are not all
# bit-equal).
# The largest |v_i - v_1| is that of the largest or the smallest value
# (rounding is monotone and v_1 - v_i = -(v_i - v_1) exactly), so the test
# reads the series without an n-sized temporary.
is_constant <- function(v, scale = abs_max(v)) {
  length(v) < 2L || max(max(v) - v[1L], v[1L] - min(v)) <= 1e-10 * max(scale, .Machine$double.xmin)
}

# max(abs(v)) without the vector abs(v).
abs_max <- function(v) if (length(v)) max(-min(v), max(v)) else -Inf

# The default test and level of d (bench/d_level.R measures them; the figures
# are in docs/decisions.md). Sequential ADF chooses d for a series without a
# seasonal period, sequential KPSS for one with a period; both tests of the
# report run at the level of the test that chooses d (ADF 1 %, KPSS 10 %),
# unless `integration` gives `alpha` (alpha = NULL: the routine's own rule,
# 0.05 log 50 / log n).
default_d_rule <- list(plain = "adf", seasonal = "kpss", alpha = c(adf = 0.01, kpss = 0.10))

with_d_level <- function(integration, test) {
  if (!is.list(integration) || is.object(integration) || "alpha" %in% names(integration)) return(integration)
  c(integration, list(alpha = default_d_rule$alpha[[test]]))
}

# The options of the d step for a series with a seasonal period, when the
# call left the test to the default: those of report_options() with the
# seasonal test (its own level unless `integration` gives one).
seasonal_d_options <- function(d, methods, opts, period, D, seasonal.test, criterion) {
  v <- report_options(d, default_d_rule$seasonal, methods, opts, period, D, seasonal.test, criterion)
  list(d.test = v$d.test, d_entry = v$d_entry, d_other = v$d_other,
       entries = v$entries[intersect(names(v$entries), integration_tests)])
}

with_seasonal_d <- function(o) {
  v <- o$seasonal_d
  if (is.null(v)) return(o)
  o[c("d.test", "d_entry", "d_other")] <- v[c("d.test", "d_entry", "d_other")]
  o$entries[names(v$entries)] <- v$entries
  o
}

# d, with the test that chose it and the notes of any fallback:
# 1. A difference that is constant stops the differencing there, as
#    forecast::ndiffs stops: a linear trend (1:100) has d = 1 (no unit-root
#    test can run on it: its covariance matrix is singular).
# 2. Otherwise the unit-root test `test` runs sequentially (integration_order).
# 3. If it fails, the other test runs; the report says so.
# 4. If both fail (a series too short for either), d falls back to 1 (0 for
#    a series too short to difference), and the candidates at d - 1 always
#    enter the likelihood step, which then decides.
choose_d <- function(x, d, test, entry, other_entry, results) {
  if (!identical(d, "auto")) {
    return(list(d = as.integer(d), source = "given", result = NULL, fallback = FALSE, note = NULL,
                disagree = FALSE))
  }
  scale <- if (length(x)) abs_max(x) else 0
  dk <- x
  for (k in 1:2) {
    if (length(x) <= k + 1L) break
    # The second difference from the first: the values of diff(x, differences = 2).
    dk <- diff(dk)
    if (is_constant(dk, scale)) {
      return(list(d = k, source = "constant", result = NULL, fallback = FALSE, disagree = FALSE,
                  note = sprintf("%s is constant", diff_label(k))))
    }
  }
  dk <- NULL
  r <- results(entry)
  other <- setdiff(integration_tests, test)
  r2 <- results(other_entry)
  if (!is_failure(r)) {
    return(list(d = r$d, source = test, result = r, fallback = FALSE, note = NULL,
                disagree = !is_failure(r2) && r2$d < r$d))
  }
  if (!is_failure(r2)) {
    return(list(d = r2$d, source = other, result = r2, fallback = TRUE, disagree = FALSE,
                note = sprintf("%s failed (%s); d by %s instead", toupper(test), r$message,
                               toupper(other))))
  }
  d <- if (length(x) >= 4L) 1L else 0L
  list(d = d, source = "fallback", result = NULL, fallback = TRUE, disagree = FALSE,
       note = sprintf("both unit-root tests failed (%s); d = %d%s", r$message, d,
                      if (d > 0L) sprintf(", and d = %d competes in the likelihood step", d - 1L) else ""))
}

# The log-likelihood of y[-1] given y[1] under a fitted stationary model:
# the exact log-likelihood less that of the first value, normal with the
# model's mean and variance. It makes a model at d - 1 comparable with one
# at d, whose likelihood (that of the differences) is conditional on the
# first value too.
conditional_loglik <- function(fit, y1, s) {
  co <- fit$coef
  arma <- fit$arma
  get <- function(prefix, k) if (k) unname(co[paste0(prefix, seq_len(k))]) else numeric(0)
  ex <- expand_arma(get("ar", arma[1L]), get("ma", arma[2L]), get("sar", arma[3L]),
                    get("sma", arma[4L]), s)
  psi <- if (length(ex$phi) || length(ex$theta)) {
    stats::ARMAtoMA(ex$phi, ex$theta, lag.max = 1000L)
  } else numeric(0)
  gamma0 <- fit$sigma2 * (1 + sum(psi^2))
  mu <- if ("intercept" %in% names(co)) co[["intercept"]] else 0
  fit$loglik - stats::dnorm(y1, mu, sqrt(gamma0), log = TRUE)
}
