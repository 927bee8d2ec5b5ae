# One series or many: every estimator goes through fit_series(), which runs
# the per-series fit once, or once per series of a list / matrix / mts / data
# frame / keyed tsibble, spread over the workers given by `cl`.

check_cl <- function(cl) {
  if (is.null(cl) || inherits(cl, "cluster")) return(cl)
  if (identical(cl, "future")) {
    if (!requireNamespace("future", quietly = TRUE)) {
      stop_arg("cl = \"future\" needs the future package")
    }
    return(cl)
  }
  if (is_whole(cl) && cl >= 1) return(as.integer(cl))
  stop_arg("'cl' must be NULL, \"future\", a cluster from the parallel package, ",
           "or a number of worker processes")
}

series_names <- function(x) {
  k <- if (is.matrix(x)) ncol(x) else length(x)
  nm <- if (is.matrix(x)) colnames(x) else names(x)
  if (is.null(nm)) nm <- rep("", k)
  blank <- is.na(nm) | nm == ""
  nm[blank] <- paste("Series", seq_len(k)[blank])
  nm
}

split_series <- function(x) {
  if (is.matrix(x)) lapply(seq_len(ncol(x)), function(j) x[, j]) else unclass(as.list(x))
}

# A per-series failure kept in a result list, with the failure's own message.
new_failure <- function(series, message) {
  structure(list(series = series, message = message), class = "quindle_failure")
}

worker_died <- "worker process ended unexpectedly"

# Adds the fields every result carries after its own: the number of
# observations used, the series name, its time attributes and the call.
finish_result <- function(res, s, call) {
  cls <- class(res)
  res <- c(unclass(res), list(n_used = s$n_used, series = s$series, tsp = s$tsp, call = call))
  class(res) <- cls
  res
}

fit_series <- function(x, series, na.action, cl, fit, options, call, var = NULL) {
  na.action <- check_na_action(na.action)
  cl <- check_cl(cl)
  # `var` as the caller wrote it: a bare column name or a string.
  var_expr <- eval.parent(quote(substitute(var)))
  var_value <- function() var
  if (is.data.frame(x) && !is_tsibble(x)) x <- data_frame_series(x, var_expr, var_value)
  if (is_tsibble(x)) {
    x <- tsibble_series(x, var_column(var_expr, var_value, tsibble_measured(x)))
    if (!is.null(attr(x, "keys"))) {
      return(fit_many(x, na.action, cl, fit, options, call, keys = attr(x, "keys")))
    }
    x <- x[[1L]]
  } else if (!is.null(var_expr) && !is.data.frame(x)) {
    stop_arg("'var' is only used with a tsibble or a data frame")
  }
  if (is_many_series(x)) {
    if (is.data.frame(x)) x <- numeric_columns(x)
    return(fit_many(x, na.action, cl, fit, options, call))
  }
  s <- prepare_series(x, na.action, series)
  finish_result(fit(s, options), s, call)
}

# The column that `var` names among `columns`: a bare name or a string, or
# a variable of the caller that holds the string. NULL when not given.
var_column <- function(expr, value, columns) {
  if (is.null(expr)) return(NULL)
  if (is.name(expr) && as.character(expr) %in% columns) return(as.character(expr))
  v <- if (is.character(expr)) expr else tryCatch(value(), error = function(e) NULL)
  if (!is.character(v) || length(v) != 1L || is.na(v) || !(v %in% columns)) {
    stop_arg("'var' must name a measured variable (a bare name or a string): ",
             paste(columns, collapse = ", "))
  }
  v
}

# The numeric columns of a data frame, one series each; other columns (dates,
# labels) are not series.
numeric_columns <- function(x) {
  keep <- vapply(x, function(v) is.numeric(v) && !is.factor(v), logical(1))
  if (ncol(x) && !any(keep)) stop_arg("'x' is a data frame without numeric columns")
  as.list(x)[keep]
}

time_classes <- c("Date", "POSIXt", "yearmonth", "yearquarter", "yearweek", "yearmonthday")
is_time_column <- function(v) inherits(v, time_classes)

# A data frame with a time column is one series in the order of its time
# when it has one numeric column (or `var` chooses one): with tsibble
# installed it becomes a tsibble (its gaps found, its time attributes used),
# else its values are sorted by time. Two rows at the same time are an error,
# never two observations. Without a time column, a data frame is many
# series, one per numeric column, or the one that `var` names.
data_frame_series <- function(x, var_expr, var_value) {
  numeric <- names(x)[vapply(x, function(v) is.numeric(v) && !is.factor(v), logical(1))]
  time <- names(x)[vapply(x, is_time_column, logical(1))]
  var <- var_column(var_expr, var_value, numeric)
  if (!length(time)) return(if (is.null(var)) x else x[[var]])
  if (is.null(var)) {
    if (length(numeric) != 1L) return(x)
    var <- numeric
  }
  if (length(time) > 1L) {
    stop_arg("'x' has several time columns (", paste(time, collapse = ", "), "): keep one")
  }
  t <- x[[time]]
  dup <- first_duplicate(t)
  if (dup) {
    stop_arg("'x' has more than one row at ", time, " = ", format(t[dup]),
             " (row ", dup, "): one series needs one value per time; several series need a key ",
             "(tsibble::as_tsibble(x, key = ..., index = ", time, "))")
  }
  if (anyNA(t)) stop_arg("'x' has a missing time in column ", time, " (row ", which(is.na(t))[1L], ")")
  if (requireNamespace("tsibble", quietly = TRUE)) {
    return(tsibble::as_tsibble(x[c(time, var)], index = !!as.name(time)))
  }
  x[[var]][order(t)]
}

is_tsibble <- function(x) inherits(x, "tbl_ts")

# The position of the first value seen before (0 when none), for any time
# class (vctrs classes such as yearmonth compare by their numbers).
first_duplicate <- function(v) {
  num <- tryCatch(as.numeric(v), error = function(e) NULL, warning = function(w) NULL)
  anyDuplicated(if (is.null(num)) as.character(v) else num)
}

tsibble_measured <- function(x) {
  if (!requireNamespace("tsibble", quietly = TRUE)) stop_arg("a tsibble needs the tsibble package")
  setdiff(names(x), c(tsibble::index_var(x), tsibble::key_vars(x)))
}

# A tsibble as a list of series, one per combination of its keys (tsibble's
# own key groups: a key with NA is a series of its own), each in the order
# of the index. The measured variable is `var`, or the only numeric column
# that is neither the index nor a key. Two rows with the same key and index
# are an error naming the first. An implicit gap in a regular index (a time
# point with no row) becomes a missing value, so that na.action decides
# what to do with it: the observations on both sides of a gap are never
# joined silently. With keys, the key values of each series are kept
# (attribute "keys") for as.data.frame() and glance().
tsibble_series <- function(x, var) {
  index <- tsibble::index_var(x)
  keys <- tsibble::key_vars(x)
  measured <- tsibble_measured(x)
  if (is.null(var)) {
    numeric <- measured[vapply(as.list(x)[measured], is.numeric, logical(1))]
    if (length(numeric) != 1L) {
      stop_arg("'x' is a tsibble with ", if (length(numeric)) "several" else "no",
               " numeric variables", if (length(numeric)) paste0(" (", paste(numeric, collapse = ", "), ")"),
               ": choose one with 'var'")
    }
    var <- numeric
  }
  kd <- tsibble::key_data(x)
  rows <- kd[[".rows"]]
  idx <- x[[index]]
  key_label <- function(g) {
    if (!length(keys)) return("")
    paste0(" (", paste(keys, "=", vapply(keys, function(k) format(kd[[k]][g]), ""), collapse = ", "), ")")
  }
  for (g in seq_along(rows)) {
    r <- rows[[g]]
    dup <- first_duplicate(idx[r])
    if (dup) {
      stop_arg("'x' has more than one row at ", index, " = ", format(idx[r][dup]), key_label(g),
               ": a tsibble has one row per key and time")
    }
  }
  filled <- if (tsibble::is_regular(x) && nrow(x)) tsibble::fill_gaps(x[c(keys, index, var)]) else x
  gaps <- nrow(filled) - nrow(x)
  if (gaps) {
    kd <- tsibble::key_data(filled)
    rows <- kd[[".rows"]]
    idx <- filled[[index]]
  }
  values <- filled[[var]]
  times <- tsibble_times(filled, idx)
  out <- lapply(seq_along(rows), function(g) {
    r <- rows[[g]]
    r <- r[order(idx[r])]
    v <- values[r]
    if (!is.null(times)) v <- stats::ts(v, start = times$time[r[1L]], frequency = times$frequency)
    if (gaps && anyNA(v)) attr(v, "implicit_gaps") <- TRUE
    v
  })
  if (!length(keys)) return(out)
  key_table <- as.data.frame(kd[keys])
  rownames(key_table) <- NULL
  names(out) <- do.call(paste, c(lapply(key_table, as.character), sep = "/"))
  structure(out, keys = key_table)
}

# The time of each row of a regular tsibble in the units of a ts (years for
# monthly or quarterly data), with the frequency tsibble guesses for its
# index; NULL when the index has no such reading.
tsibble_times <- function(x, idx) {
  if (!tsibble::is_regular(x) || !length(idx)) return(NULL)
  tryCatch({
    u <- sort(unique(idx))
    first <- tsibble::build_tsibble(data.frame(t = u[1:min(2L, length(u))], y = 0),
                                    index = "t", interval = tsibble::interval(x))
    tsp0 <- stats::tsp(stats::as.ts(first, value = "y"))
    num <- as.numeric(idx)
    step <- if (length(u) > 1L) min(diff(as.numeric(u))) else 1
    list(time = tsp0[1L] + (num - as.numeric(u[1L])) / step / tsp0[3L], frequency = tsp0[3L])
  }, error = function(e) NULL)
}

# The function that runs on a worker, over a chunk of series. It is built
# here, so that its environment holds only what a worker needs (not the
# caller's data). A failure of one series (an R error) becomes that series'
# failure; an interrupt is not an error and stops the whole run.
make_worker <- function(fit, options, na.action, call) {
  force(fit)
  force(options)
  force(na.action)
  force(call)
  function(chunk) {
    lapply(chunk, function(job) {
      tryCatch({
        s <- prepare_series(job$x, na.action, job$series, job$arg)
        finish_result(fit(s, options), s, call)
      }, error = function(e) new_failure(job$series, conditionMessage(e)))
    })
  }
}

fit_many <- function(x, na.action, cl, fit, options, call, keys = NULL) {
  nm <- series_names(x)
  items <- split_series(x)
  jobs <- Map(function(v, n, i) list(x = v, series = n, arg = sprintf("x[[%d]]", i)),
              items, nm, seq_along(items))
  out <- map_series(unname(jobs), make_worker(fit, options, na.action, call), cl)
  names(out) <- nm
  failed <- vapply(out, inherits, logical(1), what = "quindle_failure")
  if (any(failed)) {
    warning(sprintf("%d of %d series failed; their messages are in the 'error' column of as.data.frame()",
                    sum(failed), length(out)), call. = FALSE)
  }
  structure(out, class = "quindle_order_list", call = call, keys = keys)
}

# Loads quindle on a cluster worker from the library the running session uses.
# Its environment is the base environment, so that sending it to a worker does
# not require quindle to be loaded there already.
worker_setup <- function(lib) {
  if (!isNamespaceLoaded("quindle")) {
    .libPaths(c(lib, .libPaths()))
    loadNamespace("quindle")
  }
  invisible(NULL)
}
environment(worker_setup) <- baseenv()

quindle_lib <- function() dirname(getNamespaceInfo("quindle", "path"))

# Consecutive chunks of the jobs: about four per worker, so that the work is
# balanced without paying one task's overhead per series.
chunk_jobs <- function(jobs, workers) {
  n <- length(jobs)
  k <- min(n, 4L * workers)
  if (k <= 1L) return(list(jobs))
  unname(split(jobs, cut(seq_len(n), k, labels = FALSE)))
}

# Calls fun on each chunk through `apply` (an lapply over chunks); a chunk
# whose result is missing (its worker died) gives every series of it the
# failure "worker process ended unexpectedly".
run_chunks <- function(chunks, fun, apply) {
  res <- apply(chunks, fun)
  out <- vector("list", length(chunks))
  for (i in seq_along(chunks)) {
    r <- if (i <= length(res)) res[[i]]
    out[[i]] <- if (is.list(r) && !inherits(r, "try-error") && length(r) == length(chunks[[i]])) r
      else lapply(chunks[[i]], function(job) new_failure(job$series, worker_died))
  }
  unlist(out, recursive = FALSE)
}

# One future per chunk on the plan the user has set (the package loaded on
# the worker, no random seed needed). The
# futures are collected one by one, so a chunk whose worker died (a
# FutureError) costs only its own series; every other error is a series'
# own failure, caught on the worker.
future_chunks <- function(chunks, f) {
  launch <- function(chunk) {
    future::future(f(chunk), globals = list(f = f, chunk = chunk), packages = "quindle",
                   seed = NULL)
  }
  fs <- vector("list", length(chunks))
  for (i in seq_along(chunks)) {
    # Launching waits for a free worker, and so may be where an earlier
    # chunk's dead worker is found: that chunk fails when collected, and this
    # one is launched again.
    for (attempt in 1:3) {
      fs[i] <- list(tryCatch(launch(chunks[[i]]), FutureError = function(e) NULL))
      if (!is.null(fs[[i]])) break
    }
  }
  lapply(fs, function(fu) {
    if (is.null(fu)) return(NULL)
    tryCatch(future::value(fu), FutureError = function(e) NULL)
  })
}

# With progressr installed, a progressor that advances by one chunk's series
# at a time; otherwise a function that does nothing.
chunk_progress <- function(n) {
  if (n < 2L || !requireNamespace("progressr", quietly = TRUE)) return(function(k) NULL)
  p <- progressr::progressor(steps = n)
  function(k) p(amount = k)
}

# The jobs' results in the order of the jobs. Each job is computed exactly as
# it would be sequentially, so the results do not depend on the number of
# workers or on the backend.
map_series <- function(jobs, fun, cl) {
  if (!length(jobs)) return(list())
  progress <- chunk_progress(length(jobs))
  tracked <- function(chunk) {
    r <- fun(chunk)
    progress(length(chunk))
    r
  }
  if (is.null(cl)) {
    return(unlist(lapply(chunk_jobs(jobs, 5L), tracked), recursive = FALSE))
  }
  if (identical(cl, "future")) {
    workers <- future::nbrOfWorkers()
    workers <- if (is.finite(workers)) as.integer(workers) else 1L
    return(run_chunks(chunk_jobs(jobs, workers), tracked, future_chunks))
  }
  if (inherits(cl, "cluster")) {
    parallel::clusterCall(cl, worker_setup, quindle_lib())
    chunks <- chunk_jobs(jobs, length(cl))
    if (requireNamespace("future", quietly = TRUE)) {
      # Through futures on the user's cluster, collected one by one, so that a
      # node that dies costs only its own chunks; the user's plan is restored.
      old <- future::plan(future::cluster, workers = cl, persistent = TRUE)
      on.exit(future::plan(old), add = TRUE)
      return(run_chunks(chunks, fun, future_chunks))
    }
    return(run_chunks(chunks, fun, function(chunks, f) parallel::parLapply(cl, chunks, f)))
  }
  workers <- min(cl, length(jobs))
  if (workers <= 1L) return(unlist(lapply(list(jobs), tracked), recursive = FALSE))
  if (.Platform$OS.type == "windows") {
    pool <- parallel::makePSOCKcluster(workers)
    on.exit(parallel::stopCluster(pool), add = TRUE)
    parallel::clusterCall(pool, worker_setup, quindle_lib())
    return(run_chunks(chunk_jobs(jobs, workers), fun, function(chunks, f) {
      parallel::parLapply(pool, chunks, f)
    }))
  }
  # Forked workers, `workers` of them, each taking every workers-th chunk
  # (one fork per worker, not per chunk: forking costs more than a short
  # series). mclapply waits for (and so reaps) every child it started. The
  # chunks of a process that died come back as NULL or a try-error, with a
  # warning that is replaced by the per-series failures.
  chunks <- chunk_jobs(jobs, workers)
  run_chunks(chunks, fun, function(chunks, f) {
    withCallingHandlers(
      parallel::mclapply(chunks, f, mc.cores = workers, mc.preschedule = TRUE),
      warning = function(w) {
        if (grepl("did not deliver|core|child", conditionMessage(w))) invokeRestart("muffleWarning")
      })
  })
}
