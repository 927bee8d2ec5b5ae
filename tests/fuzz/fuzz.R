# Fuzz smoke test of the compiled routines.
#
# Every routine in the package's registration table is called many times with
# random valid, boundary and wrong-typed arguments, each routine in a child
# R process. An error with a message is a correct answer to a bad argument; a
# run fails when a child dies (a crash, an abort, a sanitizer report, a
# timeout), when R reports an unbalanced protect stack after a call, or when a
# child does not finish its calls.
#
#   Rscript tests/fuzz/fuzz.R [--lib DIR] [--calls N] [--seed S]
#                             [--counts FILE] [--label TEXT] [--timeout SECONDS]
#                             [--memory 0|1]
#
# prints one line per routine and "fuzz: N calls, N failures", and writes
# "calls failures" to FILE. The arguments of the call that killed a child are
# kept in build/fuzz/<routine>.rds, and the line printed for it says how to
# replay that call.
#
# Each child then checks that calls leave nothing behind: two batches of
# 1,000 valid calls, then two of 1,000 failing ones (half failing in the core,
# half in the conversion of the last argument). After gc() at the end of each
# batch it reads R's cons cells and vector cells in use (gc()'s "used"
# columns) and the bytes malloc has in use (glibc's malloc_stats()); none may
# grow from the end of the first batch of a kind to the end of the second by
# more than its tolerance (`memory_tolerance`). A result left on R's precious
# list grows the cells by at least one per call, and a buffer the core never
# frees grows the heap. Under a sanitizer the allocator is the sanitizer's,
# and the heap check is skipped (QUINDLE_FUZZ_HEAP=0 skips it too); the cell
# checks stay. --memory 0 skips the whole check.

opt <- list(lib = ".lib", calls = Sys.getenv("QUINDLE_FUZZ_CALLS", "300"), seed = "20261221",
            counts = "", label = "fuzz", timeout = "900", child = "", meta = "", out = "",
            replay = "", memory = "1")
argv <- commandArgs(trailingOnly = TRUE)
i <- 1L
while (i <= length(argv)) {
  key <- sub("^--", "", argv[[i]])
  if (!key %in% names(opt) || i == length(argv)) stop("fuzz: bad argument ", argv[[i]])
  opt[[key]] <- argv[[i + 1L]]
  i <- i + 2L
}
opt$lib <- normalizePath(opt$lib, mustWork = TRUE)
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
work <- file.path("build", "fuzz")
dir.create(work, recursive = TRUE, showWarnings = FALSE)
work <- normalizePath(work)

load_quindle <- function() {
  .libPaths(c(opt$lib, .libPaths()))
  asNamespace("quindle")
}

# ---------------------------------------------------------------------------
# Argument generators. Each returns one value for an argument of the given
# declared type; `n` is the length of the series drawn for the same call, so
# that valid orders stay of the size a user would pass.

option_words <- c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl", "yw", "burg", "ols",
                  "acf_bartlett", "acf_robust", "pacf_robust", "inverse_pacf", "long_ar_yw",
                  "long_ar_ols", "logt", "fplogt", "lil", "gumbel", "fixed", "jirak_band", "maxk", "pacf", "acf",
                  "adf", "kpss", "quindle")
# The words each text argument takes, so that valid calls reach the numerics;
# an argument not listed here draws from all the words.
words_for <- list(
  criterion_name = c("aic", "aicc", "bic", "hq", "fpe", "cat", "mdl"),
  method_name = c("yw", "burg", "ols"),
  statistic_name = c("pacf", "acf", "acf_bartlett", "acf_robust", "pacf_robust", "inverse_pacf",
                     "long_ar_yw", "long_ar_ols", "jirak_band"),
  threshold_name = c("bic", "lil", "maxk", "fixed", "gumbel"),
  penalty_name = c("logt", "fplogt"),
  test_name = c("adf", "kpss"),
  package_name = "quindle")

pick <- function(x) x[[sample.int(length(x), 1L)]]

wrong_type <- function() {
  pick(list(NULL, "abc", letters[1:3], list(1, 2, 3), TRUE, c(TRUE, FALSE), 1i, NA,
            matrix(rnorm(20), 10), factor(c("a", "b")), data.frame(a = 1:3), sum,
            new.env(), quote(x), raw(4), character(0), list()))
}

# A valid series is finite and long enough for small orders; otherwise the
# series may be short, empty, non-finite, badly scaled or not a series at all.
gen_series <- function(valid) {
  if (!valid && runif(1) < 0.25) return(wrong_type())
  n <- if (valid) pick(c(30, 50, 100, 200, 500, 1000, 3000, 20000))
       else pick(c(0, 1, 2, 3, 4, 5, 8, 12, 20, 50, 200, 1000))
  kinds <- c("white", "white", "ar", "ar", "walk", "int")
  if (!valid) kinds <- c(kinds, "const", "scaled")
  x <- switch(pick(kinds),
              white = rnorm(n),
              ar = if (n > 0) as.numeric(stats::filter(rnorm(n), 0.7, method = "recursive")),
              walk = cumsum(rnorm(n)),
              const = rep(pick(c(0, 1, -3.5)), n),
              int = if (valid) as.numeric(sample.int(5L, n, replace = TRUE))
                    else sample.int(5L, n, replace = TRUE),
              scaled = rnorm(n) * pick(c(1e300, 1e-300, 1e150, 5e-324)))
  if (!valid && n > 0 && runif(1) < 0.3) {
    x <- as.numeric(x)
    x[sample.int(n, 1L)] <- pick(c(NA, NaN, Inf, -Inf))
  }
  if (n > 0 && runif(1) < 0.05) x <- stats::ts(x)
  x
}

gen_integer <- function(n, valid) {
  if (valid) {
    v <- c(0L, 1L, 2L, 3L, 4L, 5L, 8L, 10L)
    if (n <= 200) v <- c(v, n %/% 4L, n %/% 2L)
    return(as.integer(pick(v)))
  }
  pick(list(2, 1.5, -0.0, 3.0000001, n - 1L, n, n + 1L, -1L, -5, NA_integer_, NA_real_, NaN,
            Inf, -Inf, .Machine$integer.max, 2^31, 1e9, 1e15, -1e15, 1e300, -1.5e300, "3", NULL,
            integer(0), c(1L, 2L), TRUE, list(3L)))
}

gen_number <- function(n, valid) {
  if (valid) return(pick(c(0.05, 0.01, 0.1, 0.5, 0.9, 1, 2, 0.2, 1.5)))
  pick(list(0, -0, 1e-300, 5e-324, 1 - 1e-16, .Machine$double.xmax, NA_real_, NaN, Inf, -Inf,
            -1, 1e300, -1.5e300, "0.05", NULL, numeric(0), c(0.1, 0.2), TRUE, list(0.1), 3L,
            NA_integer_))
}

gen_optional <- function(n, valid) {
  if (runif(1) < 0.4) return(NULL)
  if (runif(1) < 0.5) gen_integer(n, valid) else gen_number(n, valid)
}

gen_logical <- function(n, valid) {
  if (valid) return(pick(c(TRUE, FALSE)))
  pick(list(NA, logical(0), c(TRUE, FALSE), 1L, 0, "TRUE", NULL))
}

gen_text <- function(n, valid, name = "") {
  if (valid) return(pick(if (is.null(words_for[[name]])) option_words else words_for[[name]]))
  pick(list(pick(option_words), "", NA_character_, "AIC", "bogus", character(0), c("aic", "bic"),
            1, NULL, "\u00e9t\u00e9", strrep("a", 10000), " aic", "aic\n"))
}

gen_any <- function(n, valid) {
  pick(list(gen_integer, gen_number, gen_text, gen_logical,
            function(n, valid) gen_series(valid)))(n, valid)
}

# Half the calls are valid in every argument; in the others each argument is
# independently replaced by a boundary or wrong-typed value with chance 1/2.
gen_args <- function(names, types) {
  all_valid <- runif(1) < 0.5
  valid <- all_valid | runif(length(types)) < 0.5
  n <- 0L
  args <- vector("list", length(types))
  for (k in seq_along(types)) {
    if (types[[k]] == "series") {
      x <- gen_series(valid[[k]])
      n <- if (is.atomic(x)) length(x) else 0L
      args[k] <- list(x)
    }
  }
  for (k in seq_along(types)) {
    args[k] <- list(switch(types[[k]],
      series = args[[k]],
      integer = gen_integer(as.integer(n), valid[[k]]),
      number = gen_number(n, valid[[k]]),
      optional = gen_optional(as.integer(n), valid[[k]]),
      logical = gen_logical(n, valid[[k]]),
      text = gen_text(n, valid[[k]], names[[k]]),
      gen_any(as.integer(n), valid[[k]])))
  }
  # Now and then the wrong number of arguments.
  if (!all_valid && runif(1) < 0.04) {
    args <- if (length(args) && runif(1) < 0.5) args[-length(args)] else c(args, list(1))
  }
  args
}

# ---------------------------------------------------------------------------
# The memory check.

# Growth allowed from the end of the first batch to the end of the second:
# R's own bookkeeping moves a few cells between batches (measured: a handful
# around the calls, none in them), while a result left on R's precious list
# moves at least one cons cell per call, 1,000 a batch. The heap moves by a
# few of R's pages as its free lists settle; 64 KiB is 64 bytes per call.
memory_tolerance <- c(cons = 200, vector = 200, heap_kb = 64)
memory_calls <- 1000L

# One fixed valid argument per declared kind; the words reach the numerics.
# The series is an AR(1), so that the selectors find positive orders, except
# for the rank test, whose Imhof integrals take four times as long on it as
# on white noise.
memory_series <- function(routine) {
  set.seed(20261221)
  e <- rnorm(120)
  if (routine == "rs_hankel_rank_order") e else as.numeric(stats::filter(e, 0.5, method = "recursive"))
}
valid_argument <- function(name, type, x) {
  switch(type, series = x, integer = 2L, number = 0.05, optional = NULL, logical = FALSE,
         text = if (is.null(words_for[[name]])) "quindle" else words_for[[name]][[1]])
}

# The bytes malloc has handed out and not had back, in KiB: glibc's
# malloc_stats() prints them ("in use bytes" of the total, mmapped blocks
# included) on the error stream, which the parent sends to a file this child
# reads back. NULL where that is not available (another C library, a
# sanitizer's allocator, an error stream that is not a file), and then the
# heap is not checked: the process's data segment would not do, since a leak
# fills the holes R's collector leaves in the heap before the segment grows.
heap_reader <- function() {
  if (Sys.getenv("QUINDLE_FUZZ_HEAP", "1") == "0") return(NULL)
  if (grepl("asan|sanitizer", Sys.getenv("LD_PRELOAD"), ignore.case = TRUE)) return(NULL)
  err <- "/proc/self/fd/2"
  if (!file.exists(err) || !isTRUE(file.info(err)$size >= 0) ||
      !grepl("^/", Sys.readlink(err))) return(NULL)
  libc <- Filter(file.exists, c("/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                "/lib/aarch64-linux-gnu/libc.so.6", "/lib64/libc.so.6"))
  if (!length(libc)) return(NULL)
  dll <- tryCatch(dyn.load(libc[[1]]), error = function(e) NULL)
  stats_fn <- if (!is.null(dll)) tryCatch(getNativeSymbolInfo("malloc_stats", dll)$address,
                                          error = function(e) NULL)
  if (is.null(stats_fn)) return(NULL)
  function() {
    .C(stats_fn)
    txt <- readLines(err, warn = FALSE)
    used <- grep("^in use bytes", txt, value = TRUE)
    if (!length(used)) return(NA_real_)
    as.numeric(sub(".*= *", "", used[[length(used)]])) / 1024
  }
}

# Cells in use after a full collection, and the heap in use in KiB.
memory_in_use <- function(heap) {
  g <- gc(full = TRUE)
  c(cons = g[1L, 1L], vector = g[2L, 1L], heap_kb = if (is.null(heap)) NA_real_ else heap())
}

# The calls of the check: valid ones must return a value, failing ones must
# raise an error; a routine without arguments fails only by its count, which R
# refuses before the routine runs.
memory_calls_for <- function(r, sym) {
  x <- memory_series(r$name)
  valid <- Map(valid_argument, r$names, r$types, MoreArgs = list(x = x))
  build <- function(args) as.call(c(list(quote(.Call), sym), unname(args)))
  failing <- list()
  if (length(valid)) {
    s <- which(r$types == "series")
    if (length(s)) {
      core_fail <- valid
      core_fail[[s[[1L]]]] <- replace(x, 60L, NaN)
      failing <- c(failing, list(build(core_fail)))
    }
    last <- length(valid)
    convert_fail <- valid
    convert_fail[last] <- list(if (r$types[[last]] == "series") 1:3 else NA)
    failing <- c(failing, list(build(convert_fail)))
  } else {
    failing <- list(build(list(1)))
  }
  list(valid = list(build(valid)), failing = failing)
}

run_batch <- function(calls, expect_error, n = memory_calls) {
  for (k in seq_len(n)) {
    res <- tryCatch(eval(calls[[(k - 1L) %% length(calls) + 1L]]), error = function(e) e)
    if (inherits(res, "error") != expect_error) {
      stop(if (expect_error) "a failing call of the memory check returned a value"
           else paste("a valid call of the memory check failed:", conditionMessage(res)))
    }
  }
}

# "MEMORY" and, per kind (valid, failing) and measure, the growth over the
# first and over the second batch; "LEAK" lines for the measures that grew.
memory_check <- function(r, sym) {
  calls <- memory_calls_for(r, sym)
  heap <- heap_reader()
  lines <- character()
  leaks <- character()
  for (kind in c("valid", "failing")) {
    cl <- calls[[kind]]
    run_batch(cl, kind == "failing", 100L)  # warm-up: first-use allocations settle
    m0 <- memory_in_use(heap)
    run_batch(cl, kind == "failing")
    m1 <- memory_in_use(heap)
    run_batch(cl, kind == "failing")
    m2 <- memory_in_use(heap)
    first <- m1 - m0
    second <- m2 - m1
    grew <- !is.na(second) & second > memory_tolerance[names(second)]
    # The heap also holds R's own pages, of which the collector keeps a
    # varying share: growth of the heap alone counts only when a third batch
    # confirms it, as a leak would.
    third <- NULL
    if (grew[["heap_kb"]] && !any(grew[c("cons", "vector")])) {
      run_batch(cl, kind == "failing")
      third <- memory_in_use(heap) - m2
      grew[["heap_kb"]] <- third[["heap_kb"]] > memory_tolerance[["heap_kb"]]
    }
    lines <- c(lines, sprintf("%s %s%s", kind,
                              paste(sprintf("%s %+.0f/%+.0f", names(first), first, second),
                                    collapse = ", "),
                              if (is.null(third)) "" else
                                sprintf(" (heap after a third batch %+.0f)", third[["heap_kb"]])))
    if (any(grew)) {
      leaks <- c(leaks, sprintf("LEAK %s calls: %s", kind,
                                paste(sprintf("%s grew by %.0f over the second batch", names(second)[grew],
                                              second[grew]), collapse = "; ")))
    }
  }
  c(paste("MEMORY", paste(lines, collapse = "; "), if (is.null(heap)) "(heap not checked)"),
    leaks)
}

# ---------------------------------------------------------------------------
# Child modes.

if (nzchar(opt$meta)) {
  ns <- load_quindle()
  m <- .Call(get("wrap__get_quindle_metadata", envir = ns))
  routines <- lapply(m$functions, function(f) {
    list(name = f$native_name, c_name = f$c_name,
         names = vapply(f$args, function(a) as.character(a$name), ""),
         types = vapply(f$args, function(a) as.character(a$arg_type), ""))
  })
  saveRDS(routines, opt$meta)
  quit(status = 0L)
}

# Calls the routine through eval() of a constructed call, not through the
# byte-code compiler, so that R's check of the protect stack after .Call runs.
# Symbols and calls among the arguments are quoted, so that they reach the
# routine as they are rather than being evaluated.
call_routine <- function(sym, args) {
  args <- lapply(args, function(a) if (is.language(a)) call("quote", a) else a)
  eval(as.call(c(list(quote(.Call), sym), args)))
}

if (nzchar(opt$replay)) {
  ns <- load_quindle()
  rec <- readRDS(opt$replay)
  print(call_routine(get(rec$c_name, envir = ns), rec$args))
  quit(status = 0L)
}

if (nzchar(opt$child)) {
  ns <- load_quindle()
  routines <- readRDS(file.path(work, "routines.rds"))
  r <- Filter(function(r) r$name == opt$child, routines)[[1]]
  sym <- get(r$c_name, envir = ns)
  set.seed(as.integer(opt$seed))
  last <- file.path(work, paste0(r$name, ".rds"))
  ok <- 0L; errors <- 0L; bad_alloc <- 0L
  messages <- character()
  for (k in seq_len(as.integer(opt$calls))) {
    args <- gen_args(r$names, r$types)
    saveRDS(list(c_name = r$c_name, args = args, call = k), last)
    res <- tryCatch(call_routine(sym, args), error = function(e) e)
    if (inherits(res, "error")) {
      errors <- errors + 1L
      messages <- c(messages, conditionMessage(res))
      if (grepl("bad_alloc", conditionMessage(res), fixed = TRUE)) bad_alloc <- bad_alloc + 1L
    } else {
      ok <- ok + 1L
    }
  }
  unlink(last)
  # The distinct error texts, most frequent first, for reading by hand.
  tab <- sort(table(substr(messages, 1, 200)), decreasing = TRUE)
  writeLines(sprintf("%5d  %s", as.integer(tab), names(tab)),
             file.path(work, paste0(r$name, ".messages")))
  if (opt$memory != "0") writeLines(memory_check(r, sym))
  cat(sprintf("DONE %d %d %d\n", ok, errors, bad_alloc), file = opt$out)
  quit(status = 0L)
}

# ---------------------------------------------------------------------------
# Parent: one child per routine, two at a time.

rscript <- file.path(R.home("bin"), "Rscript")
meta <- file.path(work, "routines.rds")
st <- system2(rscript, c(shQuote(script), "--lib", shQuote(opt$lib), "--meta", shQuote(meta)),
              stdout = FALSE, stderr = file.path(work, "meta.err"))
if (st != 0 || !file.exists(meta)) {
  cat(readLines(file.path(work, "meta.err")), sep = "\n")
  stop("fuzz: could not read the routine table")
}
routines <- readRDS(meta)
calls <- as.integer(opt$calls)
has_timeout <- nzchar(Sys.which("timeout"))

run_child <- function(r) {
  out <- file.path(work, paste0(r$name, ".done"))
  err <- file.path(work, paste0(r$name, ".err"))
  unlink(c(out, err))
  args <- c(shQuote(script), "--lib", shQuote(opt$lib), "--child", r$name, "--calls", calls,
            "--seed", opt$seed, "--out", shQuote(out), "--memory", opt$memory)
  t0 <- proc.time()[["elapsed"]]
  status <- if (has_timeout) {
    system2("timeout", c(opt$timeout, shQuote(rscript), args), stdout = err, stderr = err)
  } else {
    system2(rscript, args, stdout = err, stderr = err)
  }
  secs <- proc.time()[["elapsed"]] - t0
  text <- if (file.exists(err)) readLines(err, warn = FALSE) else character()
  # The heap figures the memory check had malloc print.
  text <- grep("^(Arena [0-9]+:|system bytes|in use bytes|Total \\(incl\\. mmap\\):|max mmap)",
               text, value = TRUE, invert = TRUE)
  done <- if (file.exists(out)) scan(out, what = "", quiet = TRUE) else character()
  problems <- character()
  if (status != 0) {
    problems <- c(problems, if (status == 124) sprintf("timed out after %s s", opt$timeout)
                            else sprintf("child exited with status %d", status))
  }
  if (length(done) != 4L) problems <- c(problems, "child did not finish its calls")
  pat <- "runtime error|AddressSanitizer|LeakSanitizer|stack imbalance|caught segfault|terminate called"
  hits <- grep(pat, text, value = TRUE)
  if (length(hits)) problems <- c(problems, unique(utils::head(hits, 5)))
  problems <- c(problems, grep("^LEAK ", text, value = TRUE))
  if (opt$memory != "0" && !any(grepl("^MEMORY ", text)) && length(done) == 4L) {
    problems <- c(problems, "memory check did not run")
  }
  list(name = r$name, secs = secs, problems = problems, text = text,
       memory = sub("^MEMORY ", "", grep("^MEMORY ", text, value = TRUE)),
       ok = if (length(done) == 4L) as.integer(done[2]) else NA_integer_,
       errors = if (length(done) == 4L) as.integer(done[3]) else NA_integer_,
       bad_alloc = if (length(done) == 4L) as.integer(done[4]) else NA_integer_)
}

t0 <- proc.time()[["elapsed"]]
results <- parallel::mclapply(routines, run_child, mc.cores = 2L, mc.preschedule = FALSE)
failures <- 0L
for (res in results) {
  if (length(res$problems)) {
    failures <- failures + 1L
    cat(sprintf("FAIL %-24s %6.1f s: %s\n", res$name, res$secs, paste(res$problems, collapse = "; ")))
    rds <- file.path(work, paste0(res$name, ".rds"))
    if (file.exists(rds)) {
      cat(sprintf("  replay the last call: Rscript %s --lib %s --replay %s\n", script, opt$lib, rds))
      a <- readRDS(rds)
      cat("  call", a$call, "arguments:\n")
      utils::str(a$args, vec.len = 3, list.len = 10)
    }
    cat("  ", utils::tail(res$text, 40), sep = "\n  ")
  } else {
    cat(sprintf("ok   %-24s %6.1f s: %d calls, %d values, %d errors%s\n", res$name, res$secs,
                calls, res$ok, res$errors,
                if (res$bad_alloc > 0) sprintf(" (%d of them std::bad_alloc)", res$bad_alloc) else ""))
    if (length(res$memory)) cat(sprintf("     memory growth, first/second batch: %s\n", res$memory))
  }
}
total <- calls * length(routines)
cat(sprintf("%s: %d routines, %d calls, %d failures (%.0f s)\n", opt$label, length(routines),
            total, failures, proc.time()[["elapsed"]] - t0))
if (nzchar(opt$counts)) writeLines(sprintf("%d %d", total, failures), opt$counts)
quit(status = if (failures > 0) 1L else 0L)
