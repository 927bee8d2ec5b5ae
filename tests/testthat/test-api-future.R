# Many series at scale: chunks, dead workers, the future backend and progress.

sims <- function(k, n = 60, seed = 31) {
  set.seed(seed)
  lapply(seq_len(k), function(i) as.numeric(arima.sim(list(ar = 0.5), n)))
}

test_that("chunked runs give the same results for any number of chunks and workers", {
  skip_on_os("windows")
  x <- sims(45)
  ref <- drop_calls(jirak_order(x))
  # (Two workers at most: R CMD check allows no more.)
  expect_identical(drop_calls(jirak_order(x, cl = 2)), ref)
  expect_identical(drop_calls(jirak_order(x[1:2], cl = 2)), drop_calls(jirak_order(x[1:2])))
  # The same jobs cut into any number of chunks give the same results.
  worker <- quindle:::make_worker(quindle:::fit_jirak_order, quindle:::jirak_options(), na.fail, NULL)
  jobs <- Map(function(v, i) list(x = v, series = paste("Series", i), arg = "x"), x, seq_along(x))
  one <- worker(jobs)
  for (w in c(1L, 3L, 7L, 20L)) {
    expect_identical(quindle:::run_chunks(quindle:::chunk_jobs(jobs, w), worker, quindle:::serial_chunks), one, info = w)
    # Dealt chunks (job i to chunk (i - 1) mod k + 1) put each result back in its place.
    expect_identical(quindle:::run_chunks(quindle:::deal_jobs(jobs, w), worker, quindle:::serial_chunks), one, info = w)
  }
  chunks <- quindle:::chunk_jobs(as.list(1:45), 3L)
  expect_identical(lengths(chunks), rep(15L, 3L))
  expect_identical(unlist(chunks), 1:45)
  # Two dealt chunks per worker, of four jobs at least, one per worker at least.
  dealt <- quindle:::deal_jobs(as.list(1:45), 3L)
  expect_identical(unlist(dealt[[1]]), seq(1L, 45L, by = 6L))
  expect_identical(sort(unlist(dealt)), 1:45)
  expect_length(quindle:::deal_jobs(as.list(1:10), 2L), 2L)
  expect_length(quindle:::deal_jobs(as.list(1:10), 4L), 4L)
  expect_length(quindle:::deal_jobs(as.list(1:3), 4L), 3L)
})

test_that("a forked worker that dies costs only the series of its chunk; the rest is kept", {
  skip_on_os("windows")
  x <- sims(24)
  x[[10]] <- c(x[[10]], 0.5)   # the one series of length 61
  killer <- function(v) {
    if (length(v) == 61L) tools::pskill(Sys.getpid(), tools::SIGKILL)
    v
  }
  ref <- jirak_order(x)
  expect_warning(res <- jirak_order(x, na.action = killer, cl = 2),
                 "series failed; their messages are in the 'error' column", fixed = TRUE)
  dead <- vapply(res, inherits, logical(1), what = "quindle_failure")
  expect_true(dead[10])
  # Only the series of its chunk are lost: 24 series dealt into 2 * 2
  # chunks of 6, each chunk in a child of its own.
  expect_identical(unname(which(dead)), seq(2L, 22L, by = 4L))
  expect_identical(unique(vapply(res[dead], `[[`, "", "message")), "worker process ended unexpectedly")
  expect_identical(drop_calls(res[!dead]), drop_calls(unclass(ref)[!dead]))
  # No child is left behind: every worker was reaped.
  expect_length(parallel:::selectChildren(), 0L)
  # A later run works.
  expect_identical(drop_calls(jirak_order(x[1:4], cl = 2)), drop_calls(jirak_order(x[1:4])))
})

test_that("cl = \"future\" gives the serial results under sequential and multisession plans", {
  skip_if_not_installed("future")
  x <- c(sims(30), list(bad = "a", short = 1:3))
  ref <- suppressWarnings(identify_orders(x))
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(drop_calls(suppressWarnings(identify_orders(x, cl = "future"))), drop_calls(ref))
  future::plan(future::multisession, workers = 2)
  res <- suppressWarnings(identify_orders(x, cl = "future"))
  expect_identical(drop_calls(res), drop_calls(ref))
  expect_identical(as.data.frame(res), as.data.frame(ref))
  expect_identical(res$bad$message, "'x[[31]]' must be a numeric vector or univariate time series")
})

test_that("a future whose worker dies fails its series with a message; what was delivered is kept", {
  skip_if_not_installed("future")
  skip_on_os("windows")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  x <- sims(16)
  x[[3]] <- c(x[[3]], 1)
  killer <- function(v) {
    if (length(v) == 61L) tools::pskill(Sys.getpid(), tools::SIGKILL)
    v
  }
  res <- suppressWarnings(ar_order(x, na.action = killer, cl = "future"))
  dead <- vapply(res, inherits, logical(1), what = "quindle_failure")
  expect_true(dead[3])
  # The chunks delivered before the worker died, and those of the other
  # worker, are kept. (A multisession plan does not restart a dead worker, so
  # chunks sent to it later fail too.)
  expect_true(all(!dead[1:2]))
  expect_identical(res[[3]]$message, "worker process ended unexpectedly")
  expect_identical(drop_calls(res[!dead]), drop_calls(unclass(ar_order(x))[!dead]))
})

test_that("progress ticks as chunks finish, on the serial, forked, socket and future paths", {
  skip_if_not_installed("progressr")
  skip_if_not_installed("future")
  skip_on_os("windows")
  # Records each tick (its amount and when the calling process saw it), as
  # the handlers set with progressr::handlers() receive them.
  record <- function(expr) {
    ticks <- data.frame(amount = numeric(0), at = numeric(0))
    res <- withCallingHandlers(
      progressr::with_progress(expr, handlers = progressr::handler_void(), enable = TRUE),
      progression = function(p) {
        if (identical(p$type, "update") && p$amount > 0) {
          ticks[nrow(ticks) + 1L, ] <<- c(p$amount, proc.time()[["elapsed"]])
        }
      })
    list(res = res, ticks = ticks, end = proc.time()[["elapsed"]])
  }
  x <- sims(16)
  slow <- function(v) {
    Sys.sleep(0.05)
    v
  }
  ref <- drop_calls(ar_order(x))
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  for (backend in list(NULL, 2L, cl, "future")) {
    label <- if (is.null(backend)) "serial" else if (is.list(backend)) "socket" else format(backend)
    r <- record(ar_order(x, na.action = slow, cl = backend))
    res <- r$res
    end <- r$end
    ticks <- r$ticks
    expect_identical(drop_calls(res), ref, info = label)
    # One tick per chunk of the run (16 series: 16 chunks on the serial path,
    # 4 on two workers), ending at the number of series.
    expect_identical(sum(ticks$amount), 16, info = label)
    expect_identical(nrow(ticks), if (is.null(backend)) 16L else 4L, info = label)
    # The first chunk is seen while the others still run.
    expect_gt(end - min(ticks$at), 0.15, label = label)
  }
})

test_that("a socket-cluster node that dies costs its chunk; a dead or stopped cluster is named", {
  skip_on_os("windows")
  x <- sims(16)
  x[[3]] <- c(x[[3]], 1)
  killer <- function(v) {
    if (length(v) == 61L) tools::pskill(Sys.getpid(), tools::SIGKILL)
    v
  }
  alive <- function(p) file.exists(sprintf("/proc/%d", p)) &&
    !grepl(") Z", readLines(sprintf("/proc/%d/stat", p), warn = FALSE), fixed = TRUE)
  # Three nodes, where R CMD check --as-cran allows two worker processes.
  skip_if(nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_")), "needs three worker processes")
  cl <- parallel::makePSOCKcluster(3)
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  # stopCluster() stops at the first dead node: stop the live ones and close
  # the connections of the dead ones.
  on.exit({
    up <- vapply(pids, alive, TRUE)
    if (any(up)) parallel::stopCluster(cl[up])
    for (node in cl[!up]) close(node$con)
  }, add = TRUE)
  ref <- ar_order(x)
  res <- suppressWarnings(ar_order(x, na.action = killer, cl = cl))
  dead <- vapply(res, inherits, logical(1), what = "quindle_failure")
  # 16 series dealt into 4 chunks: series 3's is 3, 7, 11, 15.
  expect_identical(unname(which(dead)), c(3L, 7L, 11L, 15L))
  expect_identical(res[[3]]$message, "worker process ended unexpectedly")
  expect_identical(drop_calls(res[!dead]), drop_calls(unclass(ref)[!dead]))
  # A reply left on a node's connection by an earlier run (a remote node
  # that finished a task after its run was interrupted) is not taken for a
  # result of this run.
  stale <- list(type = "EXEC", data = list(fun = function() list(1, 2), args = list(), return = TRUE,
                                           tag = "an earlier run"))
  serialize(stale, cl[[1]]$con)
  expect_identical(drop_calls(ar_order(x[-3], cl = cl)), drop_calls(ar_order(x[-3])))
  # A node killed between calls: the next call finds it before any work and
  # runs everything on the live nodes.
  tools::pskill(pids[vapply(pids, alive, TRUE)][1], tools::SIGKILL)
  Sys.sleep(0.2)
  expect_identical(sum(vapply(pids, alive, TRUE)), 1L)
  expect_identical(drop_calls(ar_order(x[-3], cl = cl)), drop_calls(ar_order(x[-3])))
  # No live node left: an error that names cl, before any work.
  tools::pskill(pids[vapply(pids, alive, TRUE)], tools::SIGKILL)
  Sys.sleep(0.2)
  expect_error(ar_order(x, cl = cl), "'cl': none of its 3 nodes answers (the worker processes are dead",
               fixed = TRUE)
  stopped <- parallel::makePSOCKcluster(1)
  parallel::stopCluster(stopped)
  expect_error(ar_order(x, cl = stopped), "'cl' is a stopped cluster (its connections are closed)", fixed = TRUE)
})

test_that("a future carries its chunk, not every series of the run", {
  skip_if_not_installed("future")
  oplan <- future::plan(future::sequential)
  on.exit(future::plan(oplan), add = TRUE)
  rec <- new.env()
  rec$size <- numeric()
  suppressMessages(trace(future::future, print = FALSE, where = asNamespace("future"),
        tracer = bquote(assign("size", c(get("size", envir = .(rec)), length(serialize(globals, NULL))),
                               envir = .(rec)))))
  on.exit(suppressMessages(untrace(future::future, where = asNamespace("future"))), add = TRUE)
  set.seed(11)
  # 400 series of 1,000 values (3.2 MB), dealt into two chunks of 200 on one worker.
  xs <- replicate(400, rnorm(1000), simplify = FALSE)
  chunk_bytes <- length(serialize(xs[seq(1L, 400L, by = 2L)], NULL))
  res <- ar_order(xs, cl = "future")
  expect_true(length(rec$size) >= 2L)
  expect_lt(max(rec$size), 1.5 * chunk_bytes)
  expect_identical(as.data.frame(res), as.data.frame(ar_order(xs)))
})

test_that("parallel workers run the rank test on one thread; a serial run and a set value keep theirs", {
  skip_on_os("windows")
  seen <- function(chunk) lapply(chunk, function(job) Sys.getenv("QUINDLE_THREADS", "unset"))
  jobs <- as.list(1:6)
  old <- Sys.getenv("QUINDLE_THREADS", NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUINDLE_THREADS") else Sys.setenv(QUINDLE_THREADS = old), add = TRUE)
  Sys.unsetenv("QUINDLE_THREADS")
  expect_identical(unlist(quindle:::map_series(jobs, seen, NULL)), rep("unset", 6))
  expect_identical(unlist(quindle:::map_series(jobs, seen, 1L)), rep("unset", 6))
  expect_identical(unlist(quindle:::map_series(jobs, seen, 2L)), rep("1", 6))
  cl <- parallel::makePSOCKcluster(1L)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  expect_identical(unlist(quindle:::map_series(jobs, seen, cl)), rep("1", 6))
  # The worker's own setting is restored after the run.
  expect_identical(parallel::clusterEvalQ(cl, Sys.getenv("QUINDLE_THREADS", "unset"))[[1]], "unset")
  expect_identical(Sys.getenv("QUINDLE_THREADS", "unset"), "unset")
  Sys.setenv(QUINDLE_THREADS = "3")
  expect_identical(unlist(quindle:::map_series(jobs, seen, 2L)), rep("3", 6))
})
