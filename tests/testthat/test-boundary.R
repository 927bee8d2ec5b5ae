# The failure road: after any failure a valid call works, nothing stays held,
# and only R_init_quindle is exported.

test_that("a valid call works after every kind of failure", {
  x <- c(1, 3, 2, 5, 4, 6, 5, 8)
  ref <- call_routine("rs_levinson", x, 2L)
  failures <- list(
    function() call_routine("rs_levinson", 1:3, 2L),             # conversion
    function() call_routine("rs_levinson", c(1, 2), 5L),         # core TooShort
    function() call_routine("rs_levinson", c(1, NA, 3, 4), 1L),  # core NonFinite
    function() call_routine("rs_levinson", rep(1, 9), 1L),       # core Singular
    function() call_routine("make_quindle_wrappers", NA, "x")    # logical conversion
  )
  for (f in failures) {
    expect_error(f())
    expect_identical(call_routine("rs_levinson", x, 2L), ref)
  }
})

test_that("failed calls leave the protect stack balanced and hold nothing", {
  # R warns about a stack imbalance in .Call if protection leaks on success.
  expect_silent(for (i in 1:50) call_routine("rs_levinson", rnorm(20), 3L))
  big <- function() rnorm(1e5)   # 0.8 MB each
  run <- function() {
    for (i in 1:100) {
      try(call_routine("rs_levinson", big(), 200000L), silent = TRUE)        # TooShort
      try(call_routine("rs_levinson", c(big(), NA), 2L), silent = TRUE)      # NonFinite
      r <- call_routine("rs_levinson", big(), 2L)
    }
  }
  run()
  gc(); before <- sum(gc()[, 2])
  run()
  gc(); after <- sum(gc()[, 2])
  # 300 series of 0.8 MB would hold about 240 MB if any were kept.
  expect_lt(after - before, 20)
})

test_that("quindle.so exports only R_init_quindle", {
  nm <- Sys.which("nm")
  skip_if(nm == "", "nm not available")
  so <- getLoadedDLLs()[["quindle"]][["path"]]
  syms <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  expect_identical(sub(".* ", "", syms), "R_init_quindle")
})

test_that("routines are registered for .Call only, by symbol and by name", {
  info <- getDLLRegisteredRoutines("quindle")
  expect_length(info$.C, 0)
  expect_length(info$.Fortran, 0)
  expect_length(info$.External, 0)
  meta <- call_routine("get_quindle_metadata")
  expect_identical(names(info$.Call),
                   vapply(meta$functions, `[[`, "", "c_name"))
  expect_identical(unname(vapply(info$.Call, `[[`, 0L, "numParameters")),
                   vapply(meta$functions, function(f) length(f$args), 0L))
  x <- c(1, 3, 2, 5, 4, 6)
  expect_identical(.Call("wrap__rs_levinson", x, 2L, PACKAGE = "quindle"),
                   call_routine("rs_levinson", x, 2L))
})

test_that("an R allocation failure inside a call leaves the lock free and the next call working", {
  skip_unless_posix_children()
  # fill(kb) fills the vector heap up to a limit, less at least kb KB (and
  # less than kb + 1024). With 32 KB
  # left the 80 KB EACF table cannot be allocated while the call's C++ objects
  # are alive. A lock left held by a skipped destructor would fail the next
  # call with "the R API lock was held on entry".
  res <- run_child(c(
    "fill <- function(kb) {",
    "  invisible(gc()); mem.maxVSize(gc()[2, 4] + 16)",
    "  kept <- list()",
    "  for (size in c(2^17, 2^13, 2^10)) repeat {",
    "    v <- tryCatch(numeric(size), error = function(e) NULL)",
    "    if (is.null(v)) break",
    "    kept[[length(kept) + 1L]] <- v",
    "  }",
    "  freed <- 0",
    "  while (freed < kb) {",
    "    freed <- freed + length(kept[[length(kept)]]) / 128",
    "    kept[[length(kept)]] <- NULL",
    "  }",
    "  kept",
    "}",
    "unfill <- function() { invisible(gc()); mem.maxVSize(Inf) }",
    "set.seed(1); x <- rnorm(500)",
    "ref <- .Call(ns$wrap__rs_eacf, x, 100L, 100L, 2)",
    "kept <- fill(32)",
    "first <- tryCatch({ .Call(ns$wrap__rs_eacf, x, 100L, 100L, 2); 'succeeded' },",
    "                  error = function(e) conditionMessage(e))",
    "kept <- NULL; unfill()",
    "out('first', first)",
    "out('next', tryCatch(identical(.Call(ns$wrap__rs_eacf, x, 100L, 100L, 2), ref),",
    "                     error = function(e) conditionMessage(e)))",
    # An ALTREP series is read by regions: nothing of its 8 MB is materialised
    # in R, so the call works with 2 MB of vector heap to spare.
    "y <- as.double(1:1e6)",
    "kept <- fill(2048)",
    "altrep <- tryCatch(.Call(ns$wrap__rs_qn, y), error = function(e) conditionMessage(e))",
    "kept <- NULL; unfill()",
    "out('altrep', identical(altrep, .Call(ns$wrap__rs_qn, y[])))"), timeout = 60)
  expect_match(res[["first"]], "vector memory exhausted", fixed = TRUE, info = attr(res, "output"))
  expect_identical(res[["next"]], "TRUE", info = attr(res, "output"))
  expect_identical(res[["altrep"]], "TRUE", info = attr(res, "output"))
})

test_that("a series too large for the machine fails before anything is allocated", {
  # 1e11 doubles (a compact ALTREP sequence) would need 745 GiB.
  expect_error(call_routine("rs_qn", 1:1e11),
               "^invalid argument: x = 100000000000 needs 745.1 GiB \\(800000000000 bytes\\) of working memory, more than the .* this call may use$")
  expect_identical(call_routine("rs_qn", c(1, 3, 2, 5)), call_routine("rs_qn", c(1, 3, 2, 5)))
})

test_that("running out of memory is reported with the routine's name, not as std::bad_alloc", {
  skip_unless_posix_children()
  mem_total_kb <- suppressWarnings(as.numeric(sub("[^0-9]*([0-9]+).*", "\\1",
    grep("^MemTotal", readLines("/proc/meminfo"), value = TRUE))))
  # The 12500 x 12500 Hankel matrix (1.2 GB) fits the budget of a machine with
  # more than 2 GB, so it is the allocation that fails, under a 1 GB limit.
  skip_if(length(mem_total_kb) != 1 || is.na(mem_total_kb) || mem_total_kb < 2^21,
          "less than 2 GB of memory")
  res <- run_child(c(
    "r <- tryCatch(.Call(ns$wrap__rs_hankel_svt_order, rnorm(1e5), 1, 12500L),",
    "              error = function(e) conditionMessage(e))",
    "out('message', r)",
    "out('next', .Call(ns$wrap__rs_levinson, c(1, 3, 2, 5, 4, 6, 5, 8), 2L)$pacf[1])"),
    limit_kb = 2^20, timeout = 60)
  expect_identical(res[["message"]],
                   "not enough memory for rs_hankel_svt_order: the system refused an allocation of its working storage",
                   info = attr(res, "output"))
  expect_identical(res[["next"]], "0.244718309859155")
})
