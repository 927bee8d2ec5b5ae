# Faults on every parallel backend, in a child R process (so that signals
# and dead workers cannot touch this test run): one worker SIGKILLed in the
# middle of a run, and a SIGINT in the middle of a run followed by a second
# call. Each case records what was delivered, what failed and with which
# message, how long the interrupt took, the processes left in the child's
# process group beyond the workers the user owns, and whether the next call
# gives the serial results. The table goes to the log.

fault_child <- c(
  "suppressMessages(library(quindle, lib.loc = .libPaths()[1]))",
  "backend <- Sys.getenv('QUINDLE_FAULT_BACKEND')",
  "set.seed(11)",
  "x <- lapply(1:24, function(i) as.numeric(arima.sim(list(ar = 0.5), 60)))",
  "x[[10]] <- c(x[[10]], 0.5)",
  "ref <- ar_order(x)",
  "strip <- function(r) lapply(unclass(r), function(e) { e$call <- NULL; e })",
  "killer <- function(v) { if (length(v) == 61L) tools::pskill(Sys.getpid(), tools::SIGKILL); v }",
  "slow <- function(v) { Sys.sleep(0.04); v }",
  # Live processes of this process group other than this one (the child is
  # the leader of its own group, started by setsid).
  "group <- function() {",
  # ps runs without LD_PRELOAD: under the sanitizer builds the preloaded
  # AddressSanitizer runtime deadlocks ps at start-up.
  "  ps <- system2('env', c('-u', 'LD_PRELOAD', 'ps', '-e', '-o', 'pid=,pgid=,stat=,comm='), stdout = TRUE)",
  "  f <- do.call(rbind, strsplit(trimws(ps), ' +'))",
  "  f <- f[f[, 2] == Sys.getpid() & f[, 1] != Sys.getpid() & !grepl('^Z', f[, 3]) & !(f[, 4] %in% c('ps', 'sh')), , drop = FALSE]",
  "  nrow(f)",
  "}",
  "settle <- function(owned) { for (i in 1:50) { if (group() <= owned) break; Sys.sleep(0.1) }; group() }",
  "if (backend == 'forked') { cl <- 2L; owned <- function() 0L }",
  "alive <- function(pid) file.exists(sprintf('/proc/%d', pid)) && !grepl(') Z', readLines(sprintf('/proc/%d/stat', pid), warn = FALSE))",
  "if (backend == 'psock') { cl <- parallel::makePSOCKcluster(2); nodes <- unlist(parallel::clusterCall(cl, Sys.getpid)); owned <- function() sum(vapply(nodes, alive, TRUE)) }",
  "if (backend == 'serial') { cl <- NULL; owned <- function() 0L }",
  "if (backend == 'future') { future::plan(future::multisession, workers = 2); cl <- 'future'; owned <- function() 2L; invisible(ar_order(x[1:4], cl = cl)) }",
  "if (backend == 'future multicore') { future::plan(future::multicore, workers = 2); cl <- 'future'; owned <- function() 0L }",
  "msgs <- character(0)",
  "run <- function(...) withCallingHandlers(ar_order(x, cl = cl, ...), warning = function(w) { msgs <<- c(msgs, conditionMessage(w)); invokeRestart('muffleWarning') })",
  # The worker that holds series 10 kills itself.
  "if (backend != 'serial') {",
  "res <- run(na.action = killer)",
  "dead <- vapply(res, inherits, TRUE, what = 'quindle_failure')",
  "out('kill.delivered', sum(!dead)); out('kill.failed', sum(dead))",
  "out('kill.message', paste(unique(vapply(res[dead], `[[`, '', 'message')), collapse = ' | '))",
  "out('kill.same', identical(strip(res[!dead]), strip(unclass(ref)[!dead])))",
  "out('kill.warnings', paste(msgs, collapse = ' | '))",
  "if (backend == 'psock') out('kill.owned', owned())",
  "out('kill.left', settle(owned()) - owned())",
  "out('kill.next', identical(strip(ar_order(x[-10], cl = cl)), strip(ar_order(x[-10]))))",
  "}",
  # A SIGINT 0.4 s into a run of about a second.
  "msgs <- character(0)",
  "system(sprintf('(sleep 0.4; kill -INT %d) >/dev/null 2>&1 &', Sys.getpid()))",
  "t0 <- proc.time()[['elapsed']]",
  "r <- tryCatch({ run(na.action = slow); 'done' }, interrupt = function(e) 'interrupt')",
  "out('int.outcome', r); out('int.latency', round(proc.time()[['elapsed']] - t0 - 0.4, 3))",
  "out('int.next', identical(strip(ar_order(x[-10], cl = cl)), strip(ar_order(x[-10]))))",
  "out('int.left', settle(owned()) - owned())",
  "out('int.warnings', paste(msgs, collapse = ' | '))",
  # (stopCluster() stops at the first dead node: stop the live ones, close the rest.)
  "if (backend == 'psock') { up <- vapply(nodes, alive, TRUE); parallel::stopCluster(cl[up]); for (n in cl[!up]) close(n$con) }",
  "if (grepl('future', backend)) future::plan(future::sequential)",
  "out('end.left', settle(0L))"
)

test_that("a killed worker costs its chunk and an interrupt leaves the session usable, on every backend", {
  skip_unless_posix_children()
  skip_if(Sys.which("setsid") == "", "setsid not available")
  skip_if_not_installed("future")
  rows <- list()
  old <- options(width = 250)
  on.exit(options(old), add = TRUE)
  for (backend in c("serial", "forked", "psock", "future", "future multicore")) {
    t0 <- proc.time()[["elapsed"]]
    Sys.setenv(QUINDLE_FAULT_BACKEND = backend)
    res <- run_child(fault_child, timeout = 60, setsid = TRUE)
    Sys.unsetenv("QUINDLE_FAULT_BACKEND")
    info <- paste(attr(res, "output"), collapse = "\n")
    # A key the child never printed (it stopped early) reads "(none)".
    res <- c(res, stats::setNames(rep("(none)", 16), c(
      "kill.delivered", "kill.failed", "kill.message", "kill.same", "kill.warnings", "kill.left",
      "kill.next", "kill.owned", "int.outcome", "int.latency", "int.left", "int.next", "int.warnings",
      "end.left", "none1", "none2")))
    res <- res[!duplicated(names(res))]
    rows[[backend]] <- data.frame(
      backend = backend, case = c("SIGKILL one worker", "SIGINT, then a second call"),
      delivered = c(res[["kill.delivered"]], "-"), failed = c(res[["kill.failed"]], "-"),
      message = c(res[["kill.message"]], res[["int.outcome"]]),
      latency = c("-", res[["int.latency"]]),
      left = c(res[["kill.left"]], res[["int.left"]]),
      next_identical = c(res[["kill.next"]], res[["int.next"]]),
      seconds = round(proc.time()[["elapsed"]] - t0, 1))
    if (backend == "serial") rows[[backend]] <- rows[[backend]][2L, ]   # no worker to kill
    message("\n", paste(utils::capture.output(print(rows[[backend]], row.names = FALSE)), collapse = "\n"))
    # Only the chunk of the dead worker (6 of 24 series) is lost, on every backend.
    if (backend != "serial") {
      expect_identical(res[["kill.delivered"]], "18", info = info)
      expect_identical(res[["kill.failed"]], "6", info = info)
      expect_identical(res[["kill.message"]], "worker process ended unexpectedly", info = info)
      expect_identical(res[["kill.same"]], "TRUE", info = info)
      expect_identical(res[["kill.next"]], "TRUE", info = info)
      expect_identical(res[["kill.left"]], "0", info = info)
    }
    expect_identical(res[["int.outcome"]], "interrupt", info = info)
    expect_lt(suppressWarnings(as.numeric(res[["int.latency"]])), 0.5)
    expect_identical(res[["int.next"]], "TRUE", info = info)
    # No process is left beyond the workers the user owns, and none at all
    # once the user's cluster or plan is gone.
    for (k in c("int.left", "end.left")) expect_identical(res[[k]], "0", info = paste(k, info))
    if (backend == "psock") expect_identical(res[["kill.owned"]], "1", info = info)
    if (backend == "future") {
      expect_match(res[["kill.warnings"]], "the workers of the future plan were re-created after a worker that died",
                   fixed = TRUE)
      expect_match(res[["int.warnings"]], "re-created after an interrupted run", fixed = TRUE)
    }
  }
  table <- do.call(rbind, unname(rows))
  message("\nBackend fault test:\n", paste(utils::capture.output(print(table, row.names = FALSE)), collapse = "\n"))
})
