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

check_na_action <- function(na.action) {
  if (is.function(na.action)) return(na.action)
  f <- if (is.character(na.action) && length(na.action) == 1L && !is.na(na.action)) {
    tryCatch(match.fun(na.action), error = function(e) NULL)
  }
  if (!is.function(f)) stop_arg("'na.action' must be a function, such as na.fail or na.contiguous")
  f
}

# Prepares one series for the core: applies the missing-value policy and
# returns the values as a plain double vector together with the number of
# observations used, the series name and its time attributes (NULL for a
# series that is not a ts).
prepare_series <- function(x, na.action, series, arg = "x", constant_ok = FALSE) {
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
  # na.fail on a series without missing values returns it unchanged; skipping
  # the call saves its complete.cases() vector of n logicals.
  if (!identical(na.action, stats::na.fail) || anyNA(x)) x <- na.action(x)
  if (!is_one_series(x)) {
    stop_arg("'na.action' must return the series as a numeric vector")
  }
  tsp <- stats::tsp(x)
  values <- as.double(x)
  # (Only when there are any: assigning attributes to a shared vector copies it.)
  if (!is.null(attributes(values))) attributes(values) <- NULL
  n <- length(values)
  # A constant series has no autocorrelation structure: every method would
  # fail on it with a singular covariance, so it is refused here, by name.
  # (min() and max() read the values without allocating n logicals.)
  if (!constant_ok && n >= 2L && is_constant_values(values)) stop_arg("'", arg, "' is constant")
  list(x = values, n_used = n, series = series, tsp = tsp)
}

is_constant_values <- function(v) {
  if (anyNA(v)) return(all(v == v[1L]))
  min(v) == max(v)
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

# Runs one core routine; its failure reaches the user with the routine's own
# message unchanged, without the internal call.
core <- function(expr) {
  tryCatch(expr, error = function(e) stop(conditionMessage(e), call. = FALSE))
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
