# One series or many: every estimator goes through fit_series(), which runs
# the per-series fit once, or once per series of a list / matrix / mts, spread
# over the workers given by `cl`.

check_cl <- function(cl) {
  if (is.null(cl) || inherits(cl, "cluster")) return(cl)
  if (is_whole(cl) && cl >= 1) return(as.integer(cl))
  stop_arg("'cl' must be NULL, a cluster from the parallel package, or a number of worker processes")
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

# Adds the fields every result carries after its own: the number of
# observations used, the series name, its time attributes and the call.
finish_result <- function(res, s, call) {
  cls <- class(res)
  res <- c(unclass(res), list(n.used = s$n.used, series = s$series, tsp = s$tsp, call = call))
  class(res) <- cls
  res
}

fit_series <- function(x, series, na.action, cl, fit, options, call) {
  na.action <- check_na_action(na.action)
  cl <- check_cl(cl)
  if (is_many_series(x)) return(fit_many(x, na.action, cl, fit, options, call))
  s <- prepare_series(x, na.action, series)
  finish_result(fit(s, options), s, call)
}

# The function that runs on a worker. It is built here, so that its
# environment holds only what a worker needs (not the caller's data).
make_worker <- function(fit, options, na.action, call) {
  force(fit)
  force(options)
  force(na.action)
  force(call)
  function(job) {
    tryCatch({
      s <- prepare_series(job$x, na.action, job$series)
      finish_result(fit(s, options), s, call)
    }, error = function(e) new_failure(job$series, conditionMessage(e)))
  }
}

fit_many <- function(x, na.action, cl, fit, options, call) {
  nm <- series_names(x)
  items <- split_series(x)
  for (i in seq_along(items)) {
    if (!is_one_series(items[[i]])) {
      stop_arg("'x[[", i, "]]' must be a numeric vector or univariate time series")
    }
  }
  jobs <- Map(function(v, n) list(x = v, series = n), items, nm)
  out <- map_series(unname(jobs), make_worker(fit, options, na.action, call), cl)
  names(out) <- nm
  failed <- vapply(out, inherits, logical(1), what = "quindle_failure")
  if (any(failed)) {
    warning(sprintf("%d of %d series failed; their messages are in the 'error' column of as.data.frame()",
                    sum(failed), length(out)), call. = FALSE)
  }
  structure(out, class = "quindle_order_list", call = call)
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

# lapply over the jobs, on the workers given by `cl`. The results come back in
# the order of the jobs, and each job is computed exactly as it would be
# sequentially, so they do not depend on the number of workers.
map_series <- function(jobs, fun, cl) {
  if (is.null(cl)) return(lapply(jobs, fun))
  if (inherits(cl, "cluster")) {
    parallel::clusterCall(cl, worker_setup, quindle_lib())
    return(parallel::parLapply(cl, jobs, fun))
  }
  workers <- min(cl, length(jobs))
  if (workers <= 1L) return(lapply(jobs, fun))
  if (.Platform$OS.type == "windows") {
    pool <- parallel::makePSOCKcluster(workers)
    on.exit(parallel::stopCluster(pool), add = TRUE)
    parallel::clusterCall(pool, worker_setup, quindle_lib())
    return(parallel::parLapply(pool, jobs, fun))
  }
  out <- parallel::mclapply(jobs, fun, mc.cores = workers)
  broken <- vapply(out, function(r) is.null(r) || inherits(r, "try-error"), logical(1))
  if (any(broken)) {
    first <- out[[which(broken)[1L]]]
    stop_arg("a worker process failed: ",
             if (is.null(first)) "it ended unexpectedly" else conditionMessage(attr(first, "condition")))
  }
  out
}
