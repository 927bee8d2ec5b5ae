# The seasonal steps of identify_orders(): the period, the seasonal
# differences D, and the small seasonal pairs (P, Q) that enter the
# likelihood step.

seasonal_tests <- c("strength", "ocsb")

# The period: frequency(x) when it is above 1; for a plain vector (or a
# frequency of 1) with period = "auto", the lag of the highest local peak of
# the autocorrelations of the detrended series among lags 2 to n/3, when that
# peak exceeds the two-sided 5 % bound of the largest of the m = n/3
# autocorrelations of white noise, qnorm(1 - 0.025 / m) / sqrt(n) (Bonferroni
# over the lags searched), and the autocorrelation at twice its lag (when
# within range) is positive; otherwise none. A number gives the period.
find_period <- function(s, period) {
  freq <- if (is.null(s$tsp)) 1 else s$tsp[3L]
  if (is.numeric(period)) {
    return(list(period = as.integer(period), source = "given"))
  }
  if (identical(period, "none")) return(list(period = 1L, source = "none"))
  if (freq > 1) {
    if (freq != round(freq)) {
      return(list(period = 1L, source = sprintf("frequency(x) = %s is not whole: no seasonal terms", fmt(freq))))
    }
    return(list(period = as.integer(freq), source = "frequency(x)"))
  }
  if (!identical(period, "auto")) return(list(period = 1L, source = "frequency(x) = 1"))
  detect_period(s$x)
}

detect_period <- function(x) {
  n <- length(x)
  none <- list(period = 1L, source = "auto: no period found in the autocorrelations")
  max_lag <- n %/% 3L
  if (max_lag < 4L) return(none)
  t <- seq_len(n)
  z <- stats::lm.fit(cbind(1, t), x)$residuals
  r <- stats::acf(z, lag.max = max_lag, plot = FALSE, demean = TRUE)$acf[-1L]
  lags <- 2:(max_lag - 1L)
  bound <- stats::qnorm(1 - 0.025 / max_lag) / sqrt(n)
  peak <- lags[r[lags] > r[lags - 1L] & r[lags] >= r[lags + 1L] & r[lags] > bound]
  peak <- peak[2L * peak > max_lag | r[pmin(2L * peak, max_lag)] > 0]
  if (!length(peak)) return(none)
  best <- peak[which.max(r[peak])]
  list(period = as.integer(best),
       source = sprintf("auto: autocorrelation peak %s at lag %d", fmt(r[best], 3L), best))
}

# Seasonal strength (Wang, Smith and Hyndman, 2006) from an STL decomposition
# (Cleveland et al., 1990) with a seasonal window of 11:
# max(0, 1 - var(remainder) / var(remainder + seasonal)).
seasonal_strength <- function(x, s) {
  fit <- stats::stl(stats::ts(x, frequency = s), s.window = 11)$time.series
  rem <- fit[, "remainder"]
  max(0, min(1, 1 - stats::var(rem) / stats::var(rem + fit[, "seasonal"])))
}

# D, 0 or 1: one seasonal difference when the seasonal strength exceeds 0.64
# (the threshold of forecast::nsdiffs), or, with test = "ocsb", when the
# Osborn-Chui-Smith-Birchenhall test keeps the seasonal unit root (through
# forecast::nsdiffs, the peer that implements it). A series with fewer than
# two full periods gets D = 0, as does one on which the decomposition fails
# (the report says why).
seasonal_differences <- function(x, s, test, D) {
  if (s <= 1L) return(list(D = 0L, source = "not seasonal", strength = NA_real_))
  if (!identical(D, "auto")) return(list(D = as.integer(D), source = "given", strength = NA_real_))
  if (length(x) < 2L * s + 1L) {
    return(list(D = 0L, source = sprintf("D = 0: fewer than two full periods (n = %d, period %d)",
                                         length(x), s), strength = NA_real_))
  }
  if (test == "ocsb") {
    if (!requireNamespace("forecast", quietly = TRUE)) {
      stop_arg("seasonal.test = \"ocsb\" needs the forecast package")
    }
    D <- tryCatch(forecast::nsdiffs(stats::ts(x, frequency = s), test = "ocsb", max.D = 1),
                  error = function(err) conditionMessage(err))
    if (is.character(D)) return(list(D = 0L, source = sprintf("D = 0: OCSB failed: %s", D), strength = NA_real_))
    return(list(D = as.integer(D), source = "by the OCSB test (forecast::nsdiffs)", strength = NA_real_))
  }
  st <- tryCatch(seasonal_strength(x, s), error = function(err) conditionMessage(err))
  if (is.character(st)) {
    return(list(D = 0L, source = sprintf("D = 0: STL failed: %s", st), strength = NA_real_))
  }
  list(D = as.integer(st > 0.64), source = sprintf("seasonal strength %s %s 0.64", fmt(st, 3L),
                                                  if (st > 0.64) ">" else "<="),
       strength = st)
}

# The seasonal pairs (P, Q) of the likelihood step: (0, 0) only when y
# holds fewer than three periods or the period is above `max_seasonal_period`
# (the state of a seasonal ARMA has about s + 1 dimensions, and its exact
# likelihood costs O(n s^2) per evaluation: daily data with s = 260 or 365
# would take minutes; D is still chosen for them).
max_seasonal_period <- 52L

seasonal_pairs <- function(s, n) {
  if (s <= 1L || n < 3L * s || s > max_seasonal_period) return(matrix(0L, 1L, 2L))
  as.matrix(expand.grid(P = 0:1, Q = 0:1))
}
