# Input handling shared by the exported functions: the series, its missing
# values, and the scalar options. Every message names the argument it is about.

stop_arg <- function(...) stop(paste0(...), call. = FALSE)

# The name of the series argument for printing: the expression the caller
# wrote. A value passed in place of an expression (as do.call passes it) is
# not deparsed, which for a long series would take longer than the method.
series_name <- function(expr) {
  if (!is.language(expr) && length(expr) > 1L) return("x")
  deparse(expr, width.cutoff = 500L, nlines = 1L)
}

# A single series: a numeric (double or integer) vector, a univariate ts, or a
# one-column matrix. Factors, dates, logicals, complex values, data frames and
# arrays of higher rank are refused.
is_one_series <- function(x) {
  if (!is.numeric(x) || is.factor(x)) return(FALSE)
  d <- dim(x)
  is.null(d) || (length(d) == 2L && d[2L] == 1L)
}

# Several series: a list or data frame of series, or a matrix / mts with other
# than one column (one series per column). A tsibble is many series when it
# has keys (see tsibble_series()).
is_many_series <- function(x) {
  if (is.data.frame(x)) return(TRUE)
  if (is.list(x) && !is.object(x)) return(TRUE)
  is.numeric(x) && is.matrix(x) && ncol(x) != 1L
}

# The missing-value policy: a function (na.fail, na.contiguous, na.omit, na.pass
# or the user's own), its name, or "interpolate". Returned as a function of
# (x, arg) that gives the series to use; the built-in policies say in a
# warning what they changed, so that no gap is closed silently.
check_na_action <- function(na.action) {
  if (is.character(na.action) && length(na.action) == 1L && !is.na(na.action)) {
    if (na.action %in% c("interpolate", "na.interpolate")) return(na_interpolate)
    f <- tryCatch(match.fun(na.action), error = function(e) NULL)
  } else f <- na.action
  if (!is.function(f)) {
    stop_arg("'na.action' must be a function, such as na.fail or na.contiguous, or \"interpolate\"")
  }
  if (identical(f, stats::na.fail)) return(na_fail)
  if (identical(f, stats::na.omit) || identical(f, stats::na.exclude)) return(na_drop)
  if (inherits(f, "quindle_na_action")) return(f)
  structure(function(x, arg) f(x), class = "quindle_na_action")
}

# "at 37", "at 37, 40 and 2 more": the first positions of the missing values.
na_positions <- function(miss) {
  at <- which(miss)
  shown <- paste(utils::head(at, 3L), collapse = ", ")
  if (length(at) > 3L) shown <- paste0(shown, " and ", length(at) - 3L, " more")
  shown
}

count_values <- function(k) sprintf("%d missing value%s", k, if (k == 1L) "" else "s")

na_fail <- structure(function(x, arg) {
  miss <- is.na(x)
  if (any(miss)) {
    stop_arg("'", arg, "' has ", count_values(sum(miss)), " (the first at position ", which(miss)[1L],
             if (isTRUE(attr(x, "implicit_gaps"))) ", from time points missing in the tsibble's index",
             "); na.action = na.contiguous uses the longest stretch without them, ",
             "\"interpolate\" fills them")
  }
  x
}, class = "quindle_na_action")

# na.omit: the missing values are dropped, and the observations on both sides
# of each gap become neighbours, which changes every lagged product that
# spans it; the warning says so. The result is no longer a regular time
# series, so its time attributes are dropped.
na_drop <- structure(function(x, arg) {
  miss <- is.na(x)
  if (!any(miss)) return(x)
  inner <- any(miss[seq(which.min(miss), length(miss) - which.min(rev(miss)) + 1L)])
  warning(sprintf("'%s': na.omit dropped %s (at %s)%s", arg, count_values(sum(miss)),
                  na_positions(miss),
                  if (inner) ", joining the observations on both sides of each gap" else ""),
          call. = FALSE)
  as.double(x)[!miss]
}, class = "quindle_na_action")

# "interpolate": forecast::na.interp() when forecast is installed (linear
# interpolation, or for a seasonal ts the STL-based fill of Hyndman and
# Khandakar's package), else linear interpolation between the neighbours,
# with the nearest value carried to the ends.
na_interpolate <- structure(function(x, arg) {
  miss <- is.na(x)
  if (!any(miss)) return(x)
  if (sum(!miss) < 2L) stop_arg("'", arg, "' has fewer than two observed values to interpolate between")
  how <- "linear interpolation"
  filled <- if (requireNamespace("forecast", quietly = TRUE)) {
    how <- "forecast::na.interp()"
    forecast::na.interp(x)
  } else {
    stats::approx(seq_along(x), as.double(x), xout = seq_along(x), rule = 2)$y
  }
  out <- as.double(filled)
  if (!is.null(stats::tsp(x))) out <- stats::ts(out, start = stats::start(x), frequency = stats::frequency(x))
  warning(sprintf("'%s': na.action = \"interpolate\" filled %s (at %s) by %s", arg,
                  count_values(sum(miss)), na_positions(miss), how), call. = FALSE)
  out
}, class = "quindle_na_action")

# Prepares one series for the core: applies the missing-value policy and
# returns the values as a plain double vector together with the number of
# observations used, the series name and its time attributes (NULL for a
# series that is not a ts).
prepare_series <- function(x, na.action, series, arg = "x", constant_ok = FALSE,
                           scale_check = TRUE) {
  na.action <- check_na_action(na.action)
  if (!is_one_series(x)) {
    stop_arg("'", arg, "' must be a numeric vector or univariate time series")
  }
  if (is.matrix(x)) {
    tsp0 <- stats::tsp(x)
    x <- x[, 1L, drop = TRUE]
    if (!is.null(tsp0)) {
      x <- stats::ts(x)
      stats::tsp(x) <- tsp0
    }
  }
  # The built-in policies return a series without missing values unchanged;
  # skipping them then saves their n-sized is.na() vector.
  builtin <- identical(na.action, na_fail) || identical(na.action, na_drop) ||
    identical(na.action, na_interpolate)
  if (!builtin || anyNA(x)) x <- na.action(x, arg)
  if (!is_one_series(x)) {
    stop_arg("'na.action' must return the series as a numeric vector")
  }
  tsp <- stats::tsp(x)
  values <- as.double(x)
  # (Only when there are any: assigning attributes to a shared vector copies it.)
  if (!is.null(attributes(values))) attributes(values) <- NULL
  n <- length(values)
  range <- check_values(values, arg, scale = scale_check)
  # A constant series has no autocorrelation structure: every method would
  # fail on it with a singular covariance, so it is refused here, by name.
  if (!constant_ok && n >= 2L && range[1L] == range[2L]) stop_arg("'", arg, "' is constant")
  list(x = values, n_used = n, series = series, tsp = tsp)
}

# The values the core can sum: no missing or infinite value is left after
# na.action, and (with `scale`) the sums of squares neither overflow nor
# underflow. Each is one error that names the series and says where.
# Returns c(min, max) invisibly (c(0, 0) for no values), so that callers
# need not read the series again.
check_values <- function(values, arg, scale = TRUE) {
  # min() and max() read the series without n-sized temporaries; an infinite
  # value shows in one of them and a NaN in anyNA().
  lo <- if (length(values)) min(values) else 0
  hi <- if (length(values)) max(values) else 0
  if (anyNA(values) || !is.finite(lo) || !is.finite(hi)) {
    bad <- !is.finite(values)
    first <- which(bad)[1L]
    what <- if (is.na(values[first])) "a missing value" else paste0("an infinite value (", values[first], ")")
    stop_arg("'", arg, "' has ", what, " at position ", first,
             if (sum(bad) > 1L) sprintf(" (%d non-finite values in all)", sum(bad)))
  }
  n <- length(values)
  if (!scale || n < 2L) return(invisible(c(lo, hi)))
  big <- max(-lo, hi)  # max(abs(values))
  # n values of size up to `limit` have sums of squares below the largest double.
  limit <- sqrt(.Machine$double.xmax / n)
  if (big > limit) {
    stop_arg("'", arg, "' is too large in scale: its largest value ", format(big, digits = 3),
             " exceeds ", format(limit, digits = 3), ", beyond which the sums of squares of ", n,
             " values overflow; rescale the series (for example divide it by ",
             format(10^ceiling(log10(big / limit) + 3)), ")")
  }
  # max(abs(values - values[1L])): rounding is monotone, so the largest
  # difference is that of the largest or the smallest value, to the bit.
  spread <- max(hi - values[1L], values[1L] - lo)
  # Below sqrt(double.xmin) every square is subnormal or zero: the sums lose
  # their precision and a covariance matrix turns singular.
  if (spread > 0 && spread < sqrt(.Machine$double.xmin)) {
    stop_arg("'", arg, "' is too small in scale: its values differ by at most ", format(spread, digits = 3),
             ", below which the sums of squares underflow; rescale the series (for example multiply it by ",
             format(10^ceiling(log10(sqrt(.Machine$double.xmin) / spread) + 3)), ")")
  }
  invisible(c(lo, hi))
}

is_whole <- function(v) is.numeric(v) && length(v) == 1L && !is.na(v) && is.finite(v) && v == trunc(v)

# A count (order bound, memory, size, window): a single whole number >= min,
# or NULL when `null` is TRUE. Returned as an integer (or NULL).
check_count <- function(value, arg, min = 0L, null = TRUE) {
  if (is.null(value)) {
    if (null) return(NULL)
    stop_arg("'", arg, "' must be a single whole number >= ", min)
  }
  if (!is_whole(value) || value < min || value > .Machine$integer.max) {
    stop_arg("'", arg, "' must be ", if (null) "NULL or ", "a single whole number >= ", min)
  }
  as.integer(value)
}

# A level strictly between 0 and 1, or NULL when `null` is TRUE.
check_level <- function(value, arg, null = FALSE) {
  if (is.null(value) && null) return(NULL)
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || !(value > 0 && value < 1)) {
    stop_arg("'", arg, "' must be ", if (null) "NULL or ", "a single number in (0, 1)")
  }
  as.double(value)
}

# A finite number, at least `min` when given.
check_number <- function(value, arg, min = -Inf, strict = FALSE, null = FALSE) {
  if (is.null(value) && null) return(NULL)
  ok <- is.numeric(value) && length(value) == 1L && !is.na(value) && is.finite(value) &&
    (if (strict) value > min else value >= min)
  if (!ok) {
    what <- if (is.finite(min)) sprintf(" %s %s", if (strict) ">" else ">=", format(min)) else ""
    stop_arg("'", arg, "' must be ", if (null) "NULL or ", "a single finite number", what)
  }
  as.double(value)
}

check_flag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop_arg("'", arg, "' must be TRUE or FALSE")
  }
  value
}

# match.arg() on an option, with a message that names the argument. The full
# vector of choices (an untouched default) selects the first, most used one;
# `aliases` maps older spellings (names) to the choices (values).
match_option <- function(arg, name, choices, aliases = character(0)) {
  if (identical(arg, choices)) return(choices[1L])
  if (is.character(arg) && length(arg) == 1L && !is.na(arg) && arg %in% names(aliases)) {
    return(aliases[[arg]])
  }
  tryCatch(match.arg(arg, choices), error = function(e) {
    stop_arg("'", name, "' must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  })
}
