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

# `lean`, when given, turns each result of a many-series run into its
# compact form (for identify_orders(), brief_of()); the options and the call
# are then kept once, in an environment every element shares, from which
# full_report() recomputes an element's full result.
fit_series <- function(x, series, na.action, cl, fit, options, call, var = NULL, lean = NULL) {
  na.action <- check_na_action(na.action)
  cl <- check_cl(cl)
  # `var` as the caller wrote it: a bare column name or a string.
  var_expr <- eval.parent(quote(substitute(var)))
  var_value <- function() var
  if (is.data.frame(x) && !is_tsibble(x)) x <- data_frame_series(x, var_expr, var_value)
  if (is_tsibble(x)) {
    x <- tsibble_series(x, var_column(var_expr, var_value, tsibble_measured(x)))
    if (!is.null(attr(x, "keys"))) {
      return(fit_many(x, na.action, cl, fit, options, call, keys = attr(x, "keys"), lean = lean))
    }
    x <- x[[1L]]
  } else if (!is.null(var_expr) && !is.data.frame(x)) {
    stop_arg("'var' is only used with a tsibble or a data frame")
  }
  if (is_many_series(x)) {
    if (is.data.frame(x)) x <- numeric_columns(x)
    return(fit_many(x, na.action, cl, fit, options, call, lean = lean))
  }
  s <- prepare_series(x, na.action, series)
  finish_result(fit(s, options), s, call)
}

# The column that `var` names among `columns`: a bare name or a string, or
# a variable of the caller that holds the string. NULL when not given.
var_column <- function(expr, value, columns, what = "a measured variable of the tsibble") {
  if (is.null(expr)) return(NULL)
  if (is.name(expr) && as.character(expr) %in% columns) return(as.character(expr))
  v <- if (is.character(expr)) expr else tryCatch(value(), error = function(e) NULL)
  if (!is.character(v) || length(v) != 1L || is.na(v) || !(v %in% columns)) {
    stop_arg("'var' must name ", what, ": ", paste(columns, collapse = ", "), " (a bare name or a string)")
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
  var <- var_column(var_expr, var_value, numeric, "a numeric column of the data frame")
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
  values <- x[[var]]
  regular <- tsibble::is_regular(x)
  num <- as.numeric(idx)
  frequency <- if (regular) tsibble_frequency(idx)
  out <- lapply(seq_along(rows), function(g) {
    r <- rows[[g]]
    r <- r[order(num[r])]
    v <- values[r]
    gaps <- FALSE
    if (regular && length(r) > 1L) {
      # The series' step is its smallest; a larger step leaves time points
      # without a row, which become missing values.
      d <- diff(num[r])
      step <- min(d)
      # (Counted step by step, so that an index whose steps vary slightly,
      # such as a date-time from a ts, does not drift into false gaps.)
      at <- 1 + cumsum(c(0, round(d / step)))
      if (at[length(at)] > length(r)) {
        if (at[length(at)] > 100 * length(r) + 1e4) {
          stop_arg("'x'", key_label(g), " has steps in its index from ", format(step), " to ",
                   format(max(d)), " (in the index's units): too irregular to be read as a regular series")
        }
        full <- rep(NA_real_, at[length(at)])
        full[at] <- v
        v <- full
        gaps <- TRUE
      }
    }
    if (!is.null(frequency)) v <- stats::ts(v, start = frequency$time(idx[r[1L]]), frequency = frequency$f)
    if (gaps) attr(v, "implicit_gaps") <- TRUE
    v
  })
  if (!length(keys)) return(out)
  key_table <- as.data.frame(kd[keys])
  rownames(key_table) <- NULL
  names(out) <- do.call(paste, c(lapply(key_table, as.character), sep = "/"))
  structure(out, keys = key_table)
}

# The ts reading of a tsibble index: its frequency and the time of an index
# value in the units of a ts (years for monthly, quarterly and weekly data,
# weeks for daily dates, as tsibble's own as.ts() reads them; the value
# itself for a numeric index). NULL for other indexes (date-times), whose
# series keep no time attributes.
tsibble_frequency <- function(idx) {
  year_of <- function(v) as.numeric(format(as.Date(v), "%Y"))
  if (inherits(idx, "yearmonth")) {
    return(list(f = 12, time = function(v) { n <- as.numeric(v); 1970 + n %/% 12 + (n %% 12) / 12 }))
  }
  if (inherits(idx, "yearquarter")) {
    return(list(f = 4, time = function(v) { n <- as.numeric(v); 1970 + n %/% 4 + (n %% 4) / 4 }))
  }
  if (inherits(idx, "Date") && !inherits(idx, c("yearweek", "yearmonth", "yearquarter"))) {
    return(list(f = 7, time = function(v) year_of(v) + (as.numeric(v) - as.numeric(as.Date(
      paste0(year_of(v), "-01-01")))) / 7))
  }
  if (is.numeric(idx) && !is.object(idx)) {
    u <- sort(unique(idx))
    f <- if (length(u) > 1L) 1 / min(diff(u)) else 1
    if (abs(f - round(f)) < 1e-8 && round(f) >= 1) return(list(f = round(f), time = function(v) as.numeric(v)))
  }
  NULL
}

# The function that runs on a worker, over a chunk of series. It is built
# here, so that its environment holds only what a worker needs (not the
# caller's data). A failure of one series (an R error) becomes that series'
# failure; an interrupt is not an error and stops the whole run.
make_worker <- function(fit, options, na.action, call, lean = NULL) {
  force(fit)
  force(options)
  force(na.action)
  force(call)
  force(lean)
  function(chunk) {
    lapply(chunk, function(job) {
      tryCatch({
        s <- prepare_series(job$x, na.action, job$series, job$arg)
        r <- finish_result(fit(s, options), s, call)
        if (is.null(lean)) r else lean(r)
      }, error = function(e) new_failure(job$series, conditionMessage(e)))
    })
  }
}

fit_many <- function(x, na.action, cl, fit, options, call, keys = NULL, lean = NULL) {
  nm <- series_names(x)
  items <- split_series(x)
  jobs <- Map(function(v, n, i) list(x = v, series = n, arg = sprintf("x[[%d]]", i)),
              items, nm, seq_along(items))
  out <- map_series(unname(jobs), make_worker(fit, options, na.action, call, lean), cl)
  names(out) <- nm
  if (!is.null(lean)) {
    origin <- new.env(parent = emptyenv())
    origin$options <- options
    origin$call <- call
    for (i in seq_along(out)) if (!inherits(out[[i]], "quindle_failure")) out[[i]]$origin <- origin
  }
  failed <- vapply(out, inherits, logical(1), what = "quindle_failure")
  if (any(failed)) {
    warning(sprintf("%d of %d series failed; their messages are in the 'error' column of as.data.frame()",
                    sum(failed), length(out)), call. = FALSE)
  }
  structure(out, class = "quindle_order_list", call = call, keys = keys)
}

# Loads quindle on a cluster worker from the library the running session uses,
# and says which process the worker is (so that an interrupted run can stop
# a local worker's task). Its environment is the base environment, so that
# sending it to a worker does not require quindle to be loaded there already.
worker_setup <- function(lib) {
  if (!isNamespaceLoaded("quindle")) {
    .libPaths(c(lib, .libPaths()))
    loadNamespace("quindle")
  }
  list(pid = Sys.getpid(), host = Sys.info()[["nodename"]])
}
environment(worker_setup) <- baseenv()

quindle_lib <- function() dirname(getNamespaceInfo("quindle", "path"))

# The jobs cut into k consecutive chunks (fewer when there are fewer jobs):
# the serial path runs its jobs in 20, so that progress ticks as they finish.
chunk_jobs <- function(jobs, k) {
  n <- length(jobs)
  k <- min(n, k)
  if (k <= 1L) return(list(jobs))
  unname(split(jobs, cut(seq_len(n), k, labels = FALSE)))
}

# The jobs of a parallel run dealt into chunks, job i to chunk
# (i - 1) mod k + 1: one chunk per worker, or up to two per worker while each
# keeps four jobs. Every chunk costs its worker a task (a fork, a future, a
# message), 10 to 30 ms for a forked child on this machine, so fewer chunks
# spend less; dealing gives every chunk the same mix of series, where a list
# ordered by length or kind would load its costly end onto one worker.
# Measured against four consecutive chunks per worker (identify_orders(),
# 15 cores, the two rules alternated in one process, medians of three runs,
# cl = 4 / cl = 15, seconds before -> after): 64 series of n = 100 0.58 ->
# 0.48 / 0.50 -> 0.25; of n = 500 0.90 -> 0.80 / 0.51 -> 0.39; of n = 2000
# 1.30 -> 1.18 / 0.76 -> 0.65; 512 of n = 100 2.85 -> 2.91 / 1.25 -> 1.11;
# 96 of n = 100 then 32 of n = 2000 1.26 -> 1.33 / 0.77 -> 0.61.
deal_jobs <- function(jobs, workers) {
  n <- length(jobs)
  k <- min(n, max(workers, min(2L * workers, n %/% 4L)))
  if (k <= 1L) return(list(jobs))
  idx <- unname(split(seq_len(n), (seq_len(n) - 1L) %% k))
  structure(lapply(idx, function(i) jobs[i]), index = idx)
}

# Calls fun on each chunk through `apply` (an lapply over chunks, which may
# call tick(k) as each chunk of k series is delivered); a chunk whose result
# is missing (its worker died) gives every series of it the failure "worker
# process ended unexpectedly".
run_chunks <- function(chunks, fun, apply, tick = function(k) NULL) {
  idx <- attr(chunks, "index")
  res <- apply(chunks, fun, tick)
  out <- vector("list", length(chunks))
  for (i in seq_along(chunks)) {
    r <- if (i <= length(res)) res[[i]]
    out[[i]] <- if (is.list(r) && !inherits(r, "try-error") && length(r) == length(chunks[[i]])) r
      else lapply(chunks[[i]], function(job) new_failure(job$series, worker_died))
  }
  out <- unlist(out, recursive = FALSE)
  # Dealt chunks: each result back at its job's place.
  if (!is.null(idx)) out[unlist(idx)] <- out
  out
}

serial_chunks <- function(chunks, f, tick) {
  lapply(chunks, function(chunk) {
    r <- f(chunk)
    tick(length(chunk))
    r
  })
}

# Forked workers: one child per chunk, at most `workers` at a time, each
# collected as it finishes (so progress is seen as chunks finish, and a
# child that dies costs only its chunk; the next chunk goes to a new child).
# Whatever way the call ends (an interrupt included), every child still
# running is killed and reaped.
fork_chunks <- function(workers) {
  function(chunks, f, tick) {
    out <- vector("list", length(chunks))
    running <- list()
    on.exit(if (length(running)) {
      jobs <- lapply(running, `[[`, "job")
      for (j in jobs) tools::pskill(j$pid, tools::SIGKILL)
      suppressWarnings(parallel::mccollect(jobs, wait = TRUE))
    }, add = TRUE)
    nxt <- 1L
    while (nxt <= length(chunks) || length(running)) {
      while (length(running) < workers && nxt <= length(chunks)) {
        chunk <- chunks[[nxt]]
        job <- parallel::mcparallel(f(chunk), mc.set.seed = FALSE)
        running[[as.character(job$pid)]] <- list(job = job, i = nxt)
        nxt <- nxt + 1L
      }
      res <- suppressWarnings(parallel::mccollect(lapply(running, `[[`, "job"), wait = FALSE,
                                                  timeout = 0.05))
      for (pid in names(res)) {
        i <- running[[pid]]$i
        out[i] <- list(res[[pid]])
        running[[pid]] <- NULL
        tick(length(chunks[[i]]))
      }
    }
    out
  }
}

# Socket clusters (parallel::makePSOCKcluster(), parallelly) are driven here
# node by node over their connections, with the worker protocol of the
# parallel package (an "EXEC" message, a "VALUE" reply): each idle node gets
# the next chunk, and replies are read as they come. A node whose connection
# fails (it died) costs only the chunk it held; the other nodes take the
# rest. When the call ends early (an interrupt), local nodes still busy get
# a SIGINT, which makes a worker drop its task and wait for the next one;
# a reply that comes from an earlier run is known by its tag and discarded.
# So the cluster is left ready for the next call.
is_socket_cluster <- function(cl) {
  length(cl) > 0L && all(vapply(cl, function(node) inherits(node, c("SOCKnode", "SOCK0node")) &&
                                  inherits(node$con, "connection"), logical(1)))
}

node_open <- function(node) isTRUE(tryCatch(isOpen(node$con), error = function(e) FALSE))

node_send <- function(node, fun, args, tag) {
  msg <- list(type = "EXEC", data = list(fun = fun, args = args, return = TRUE, tag = tag))
  ok <- tryCatch({
    serialize(msg, node$con, xdr = !inherits(node, "SOCK0node"))
    TRUE
  }, error = function(e) FALSE)
  ok
}

node_receive <- function(node) {
  tryCatch(list(value = unserialize(node$con)), error = function(e) NULL)
}

# The number of socket runs of this session, which tags their tasks.
socket_runs <- new.env(parent = emptyenv())

socket_chunks <- function(cl) {
  function(chunks, f, tick) {
    n_nodes <- length(cl)
    if (!any(vapply(cl, node_open, logical(1)))) {
      stop_arg("'cl' is a stopped cluster (its connections are closed): ",
               "make a new one, for example with parallel::makePSOCKcluster()")
    }
    alive <- vapply(cl, node_open, logical(1))
    info <- vector("list", n_nodes)
    busy <- rep(NA_integer_, n_nodes)   # the task each node holds (0 for the setup)
    on.exit(if (any(!is.na(busy))) release_nodes(cl, which(!is.na(busy)), info), add = TRUE)
    # Every task of this call carries its tag, so that a reply left over
    # from an earlier, interrupted call is recognised and discarded.
    socket_runs$n <- (socket_runs$n %||% 0) + 1
    id <- paste(Sys.getpid(), socket_runs$n)
    tag <- function(i) paste(id, i)
    receive <- function(j) {
      repeat {
        r <- node_receive(cl[[j]])
        if (is.null(r) || identical(r$value$tag, tag(busy[j]))) return(r)
      }
    }
    lib <- quindle_lib()
    for (j in which(alive)) {
      alive[j] <- node_send(cl[[j]], worker_setup, list(lib), tag(0L))
      if (alive[j]) busy[j] <- 0L
    }
    for (j in which(alive)) {
      r <- receive(j)
      busy[j] <- NA_integer_
      ok <- !is.null(r) && identical(r$value$type, "VALUE") && isTRUE(r$value$success)
      if (ok) info[[j]] <- r$value$value else alive[j] <- FALSE
    }
    if (!any(alive)) {
      stop_arg("'cl': none of its ", n_nodes, " node", if (n_nodes > 1L) "s", " answers ",
               "(the worker processes are dead or the cluster was stopped)")
    }
    out <- vector("list", length(chunks))
    nxt <- 1L
    repeat {
      for (j in which(alive & is.na(busy))) {
        if (nxt > length(chunks)) break
        if (node_send(cl[[j]], f, list(chunks[[nxt]]), tag(nxt))) {
          busy[j] <- nxt
          nxt <- nxt + 1L
        } else alive[j] <- FALSE
      }
      held <- which(!is.na(busy))
      if (!length(held)) break
      ready <- socketSelect(lapply(cl[held], `[[`, "con"), timeout = 0.1)
      for (j in held[ready]) {
        r <- node_receive(cl[[j]])
        i <- busy[j]
        if (!is.null(r) && !identical(r$value$tag, tag(i))) next   # a stale reply
        busy[j] <- NA_integer_
        if (is.null(r)) {
          alive[j] <- FALSE   # the chunk stays NULL: its series fail
        } else if (isTRUE(r$value$success)) {
          out[i] <- list(r$value$value)
          tick(length(chunks[[i]]))
        } else {
          # The task itself failed on the node (not a series' failure, which
          # the chunk function catches): every series of the chunk keeps it.
          msg <- paste(as.character(r$value$value), collapse = " ")
          out[[i]] <- lapply(chunks[[i]], function(job) new_failure(job$series, trimws(msg)))
        }
      }
      if (!any(alive & is.na(busy)) && !any(!is.na(busy)) && nxt <= length(chunks)) break
    }
    out
  }
}

# Stops the nodes of a cluster this call made, each on its own (stopCluster()
# stops at the first node that died), and closes every connection.
close_pool <- function(pool) {
  for (node in pool) {
    try(serialize(list(type = "DONE", data = NULL, tag = NULL), node$con,
                  xdr = !inherits(node, "SOCK0node")), silent = TRUE)
    try(close(node$con), silent = TRUE)
  }
}

# The nodes still busy when a run ends early: a local node gets a SIGINT,
# which makes its worker drop the task and wait for the next one (parallel's
# worker loop catches the interrupt and sends no reply). A remote node
# finishes its task; its reply, like any reply of an earlier run, is
# recognised by its tag and discarded.
release_nodes <- function(cl, held, info) {
  here <- Sys.info()[["nodename"]]
  for (j in held) {
    w <- info[[j]]
    if (!is.null(w$pid) && identical(w$host, here)) tools::pskill(w$pid, tools::SIGINT)
  }
}

# A chunk on a future's worker: it first tells the caller which process it
# runs in, then computes the chunk. A function of the namespace, so that a
# future carries only its chunk and the chunk function: a closure made inside
# future_chunks() would carry that frame, and with it every chunk of the run.
future_chunk <- function(f, chunk) {
  signalCondition(structure(class = c("quindle_worker", "immediateCondition", "condition"),
                            list(message = "", call = NULL, pid = Sys.getpid(),
                                 host = Sys.info()[["nodename"]])))
  f(chunk)
}

# One future per chunk on the plan the user has set, at most as many in
# flight as the plan has workers, each collected as it resolves. A chunk
# whose worker died (a FutureError) costs only its series: the futures still
# running are collected, the plan's workers are re-created (a plan set by
# future::plan() starts new ones), and the remaining chunks run on them. A
# run that ends early (an interrupt) kills the local workers of the futures
# still running (each chunk reports its worker's process as it starts) and
# re-creates the plan's workers, so that no later call waits on them.
future_chunks <- function(chunks, f, tick) {
  workers <- future::nbrOfWorkers()
  workers <- if (is.finite(workers)) max(1L, as.integer(workers)) else 4L
  launch <- function(i) {
    chunk <- chunks[[i]]
    future::future(future_chunk(f, chunk), globals = list(future_chunk = future_chunk, f = f, chunk = chunk),
                   packages = "quindle", seed = NULL)
  }
  out <- vector("list", length(chunks))
  flight <- list()   # futures in flight, with their chunk and worker
  pids <- list()
  on.exit(if (length(flight)) {
    here <- Sys.info()[["nodename"]]
    for (fl in flight) {
      w <- pids[[fl$key]]
      if (!is.null(w) && identical(w$host, here) && w$pid != Sys.getpid()) tools::pskill(w$pid, tools::SIGKILL)
    }
    reset_plan("an interrupted run")
  }, add = TRUE)
  poll <- function(fl) {
    withCallingHandlers(future::resolved(fl$future), quindle_worker = function(c) {
      pids[[fl$key]] <<- list(pid = c$pid, host = c$host)
      if (!is.null(findRestart("muffleCondition"))) invokeRestart("muffleCondition")
    })
  }
  collect <- function(fl) {
    tryCatch(list(ok = TRUE, value = withCallingHandlers(future::value(fl$future),
                                                         quindle_worker = function(c) {
      if (!is.null(findRestart("muffleCondition"))) invokeRestart("muffleCondition")
    })), FutureError = function(e) list(ok = FALSE))
  }
  nxt <- 1L
  died <- FALSE
  resets <- 0L
  while (nxt <= length(chunks) || length(flight)) {
    while (!died && length(flight) < workers && nxt <= length(chunks)) {
      fu <- tryCatch(launch(nxt), FutureError = function(e) NULL)
      if (is.null(fu)) {
        died <- TRUE
        break
      }
      key <- as.character(nxt)
      flight[[key]] <- list(future = fu, i = nxt, key = key)
      nxt <- nxt + 1L
    }
    done <- FALSE
    for (key in names(flight)) {
      fl <- flight[[key]]
      if (!isTRUE(tryCatch(poll(fl), FutureError = function(e) TRUE))) next
      r <- collect(fl)
      flight[[key]] <- NULL
      done <- TRUE
      if (r$ok) {
        out[fl$i] <- list(r$value)
        tick(length(chunks[[fl$i]]))
      } else died <- TRUE
    }
    if (died && !length(flight)) {
      # Every future of the plan is settled: its dead workers can be replaced.
      reset_plan("a worker that died")
      died <- FALSE
      resets <- resets + 1L
      if (nxt <= length(chunks) && (!is_reset_plan() || resets > 3L)) {
        # A plan that cannot replace its workers: the chunks not run fail.
        break
      }
    }
    if (!done) Sys.sleep(0.01)
  }
  out
}

# Re-creates the workers of the current plan (setting a plan again shuts
# its workers down and starts new ones when the plan makes its own), with a
# warning that says why.
reset_plan <- function(why) {
  if (inherits(future::plan(), "sequential")) return(invisible())   # no workers to re-create
  strategy <- future::plan("list")
  future::plan(strategy)
  warning(sprintf("the workers of the future plan were re-created after %s", why), call. = FALSE)
}

# Whether the plan's workers are its own (multisession, or a cluster plan
# given a number of workers), so that re-creating them replaces a dead one.
is_reset_plan <- function() !inherits(formals(future::plan())$workers, "cluster")

# With progressr installed, a progressor that advances by one chunk's series
# at a time, in this process as each chunk is delivered; otherwise a function
# that does nothing.
chunk_progress <- function(n) {
  if (n < 2L || !requireNamespace("progressr", quietly = TRUE)) return(function(k) NULL)
  p <- progressr::progressor(steps = n)
  function(k) p(amount = k)
}

# A worker of a parallel run computes its series on one thread: the rank
# test's integration would otherwise start a team of threads in every worker,
# and as many teams as workers oversubscribe the cores that the workers
# already fill. A worker whose QUINDLE_THREADS is set keeps it.
one_thread <- function(fun) {
  force(fun)
  function(chunk) {
    if (is.na(Sys.getenv("QUINDLE_THREADS", NA))) {
      Sys.setenv(QUINDLE_THREADS = "1")
      on.exit(Sys.unsetenv("QUINDLE_THREADS"), add = TRUE)
    }
    fun(chunk)
  }
}

# The jobs' results in the order of the jobs. Each job is computed exactly as
# it would be sequentially, so the results do not depend on the number of
# workers or on the backend.
map_series <- function(jobs, fun, cl) {
  if (!length(jobs)) return(list())
  tick <- chunk_progress(length(jobs))
  if (is.null(cl)) return(run_chunks(chunk_jobs(jobs, 20L), fun, serial_chunks, tick))
  if (identical(cl, "future")) {
    workers <- future::nbrOfWorkers()
    workers <- if (is.finite(workers)) as.integer(workers) else 1L
    if (workers > 1L) fun <- one_thread(fun)
    return(run_chunks(deal_jobs(jobs, workers), fun, future_chunks, tick))
  }
  if (inherits(cl, "cluster")) {
    fun <- one_thread(fun)
    chunks <- deal_jobs(jobs, length(cl))
    if (is_socket_cluster(cl)) return(run_chunks(chunks, fun, socket_chunks(cl), tick))
    parallel::clusterCall(cl, worker_setup, quindle_lib())
    return(run_chunks(chunks, fun, function(chunks, f, tick) {
      r <- parallel::parLapply(cl, chunks, f)
      tick(length(jobs))
      r
    }))
  }
  workers <- min(cl, length(jobs))
  if (workers <= 1L) return(run_chunks(list(jobs), fun, serial_chunks, tick))
  fun <- one_thread(fun)
  chunks <- deal_jobs(jobs, workers)
  if (.Platform$OS.type == "windows") {
    pool <- parallel::makePSOCKcluster(workers)
    on.exit(close_pool(pool), add = TRUE)
    return(run_chunks(chunks, fun, socket_chunks(pool), tick))
  }
  run_chunks(chunks, fun, fork_chunks(workers), tick)
}
