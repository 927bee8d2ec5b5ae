# The routines' messages as the R functions' users read them. A routine
# names its own arguments (max_order, max_ar, k_max) and itself
# (rs_hankel_svt_order); the R functions call them order.max, ar.max,
# lag.max and svt_order(). This file holds the one table that maps them and
# the wrapper through which every R function calls a routine.

# For each routine: the R function that calls it, and its arguments that are
# an R argument under another name (or under the same name, when a size
# failure should name it). The names are those of the routine's declaration
# (R/wrappers.R) and of the R function's formals.
routine_names <- list(
  rs_ic_order = list(fun = "ar_order", args = c(max_order = "order.max")),
  rs_fh_order = list(fun = "threshold_order", args = c(memory = "memory", c = "threshold.constant")),
  rs_jirak_order = list(fun = "jirak_order", args = c(memory = "memory")),
  rs_svc_order = list(fun = "svc_order", args = c(window = "window", window_factor = "window.factor")),
  rs_hankel_svt_order = list(fun = "svt_order", args = c(k = "k", c = "threshold.constant")),
  rs_hankel_rank_order = list(fun = "rank_order", args = c(k = "k")),
  rs_eacf = list(fun = "eacf_order", args = c(max_ar = "ar.max", max_ma = "ma.max")),
  rs_hannan_rissanen = list(fun = "hr_order", args = c(max_p = "ar.max", max_q = "ma.max")),
  rs_integration_order = list(fun = "integration_order", args = c(max_d = "max.d")),
  rs_qn = list(fun = "qn_scale", args = character(0)),
  rs_robust_acf = list(fun = "robust_acf", args = c(max_lag = "lag.max")),
  rs_levinson = list(fun = "pacf_levinson", args = c(k_max = "lag.max"))
)

# A routine's message with its names replaced by the R function's: the
# routine by "fun()", each argument by the R argument. Names with an
# underscore are replaced wherever they stand as a word; a short name (k, c,
# memory) only where a message starts with it ("k = 40 needs ...").
map_routine_message <- function(msg, routine) {
  entry <- routine_names[[routine]]
  if (is.null(entry)) return(msg)
  msg <- gsub(paste0("\\b", routine, "\\b"), paste0(entry$fun, "()"), msg, perl = TRUE)
  for (a in names(entry$args)) {
    r <- entry$args[[a]]
    pattern <- if (grepl("_", a, fixed = TRUE)) paste0("\\b", a, "\\b") else paste0("^", a, "(?= = )")
    msg <- gsub(pattern, r, msg, perl = TRUE)
  }
  msg
}

# The size arguments the user gave (non-NULL in the checked options `o`),
# as "order.max = 1000000000", for a too-short failure that they cause.
given_sizes <- function(routine, o) {
  entry <- routine_names[[routine]]
  if (is.null(entry) || !is.list(o)) return(character(0))
  r <- unique(entry$args)
  r <- r[r %in% names(o) & !(r %in% c("threshold.constant", "window.factor"))]
  vals <- lapply(r, function(a) o[[a]])
  keep <- !vapply(vals, is.null, logical(1))
  if (!any(keep)) return(character(0))
  paste(r[keep], "=", vapply(vals[keep], format, "", scientific = FALSE), collapse = ", ")
}

# Runs one core routine; its failure reaches the user without the internal
# call and with the R function's names (above). A series too short for sizes
# the user chose says which. `o` is the checked options of the calling fit
# (the fit functions keep them in `o`).
core <- function(expr, o = get0("o", envir = parent.frame(), inherits = FALSE)) {
  call <- substitute(expr)
  tryCatch(expr, error = function(e) {
    msg <- conditionMessage(e)
    routine <- if (is.call(call) && is.name(call[[1L]])) as.character(call[[1L]]) else ""
    msg <- map_routine_message(msg, routine)
    if (grepl("is too short \\(need at least [0-9]+\\)$", msg)) {
      sizes <- given_sizes(routine, o)
      if (length(sizes) && nzchar(sizes)) msg <- paste0(msg, " for ", sizes)
    }
    stop(msg, call. = FALSE)
  })
}

# The option lists of identify_orders(): an error in checking one of them
# says which list holds the option ("in 'jirak': 'alpha' must be ...").
in_option_list <- function(list_name, expr) {
  tryCatch(expr, error = function(e) {
    stop_arg("in '", list_name, "': ", conditionMessage(e))
  })
}

# The choices of an option that identify_orders() runs once each (ic in
# `ar`, test in `integration`): NULL runs them all; an empty vector is
# refused as the single-method function refuses it.
option_choices <- function(value, all, list_name, arg, choices) {
  if (is.null(value)) return(all)
  in_option_list(list_name, {
    if (!length(value)) match_option(value, arg, choices)
    unique(vapply(value, match_option, "", arg, choices))
  })
}
