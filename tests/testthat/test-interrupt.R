# Interrupts: a SIGINT sent while a long call runs stops it, reaches R as an
# interrupt condition (not an error), and leaves nothing behind. The signals go
# to a child R process, so a stray one cannot stop this test run.

# The child's helpers: a SIGINT to itself after `delay` seconds, and a call
# timed from its start, which gives "interrupt", the error message, or "done".
interrupt_helpers <- c(
  "interrupt_after <- function(delay) system(sprintf('(sleep %s; kill -INT %d) >/dev/null 2>&1 &', delay, Sys.getpid()))",
  "timed <- function(call, delay) {",
  "  interrupt_after(delay)",
  "  t0 <- proc.time()[['elapsed']]",
  "  r <- tryCatch({ eval(call); 'done' }, interrupt = function(e) 'interrupt',",
  "                error = function(e) conditionMessage(e))",
  "  c(r, format(proc.time()[['elapsed']] - t0 - delay))",
  "}",
  "rss_mb <- function() {",
  "  s <- readLines('/proc/self/status')",
  "  as.numeric(gsub('[^0-9]', '', grep('^VmRSS', s, value = TRUE))) / 1024",
  "}",
  "set.seed(1); x <- rnorm(1e5)",
  # Valid calls that run for minutes when nothing stops them.
  "long <- list(eacf = quote(.Call(ns$wrap__rs_eacf, x, 300L, 300L, 2)),",
  "             hannan_rissanen = quote(.Call(ns$wrap__rs_hannan_rissanen, x, 1000L, 1000L, FALSE)))",
  "small <- c(1, 3, 2, 5, 4, 6, 5, 8)"
)

test_that("SIGINT stops a long call within half a second, as an interrupt, and the next call works", {
  skip_unless_posix_children()
  res <- run_child(c(
    interrupt_helpers,
    "ref <- .Call(ns$wrap__rs_levinson, small, 2L)",
    "for (nm in names(long)) {",
    "  r <- timed(long[[nm]], 0.5)",
    "  out(paste0(nm, '.outcome'), r[1]); out(paste0(nm, '.latency'), r[2])",
    "  out(paste0(nm, '.next'), identical(.Call(ns$wrap__rs_levinson, small, 2L), ref))",
    "}"), timeout = 60)
  for (nm in c("eacf", "hannan_rissanen")) {
    expect_identical(res[[paste0(nm, ".outcome")]], "interrupt", info = attr(res, "output"))
    expect_lt(as.numeric(res[[paste0(nm, ".latency")]]), 0.5)
    expect_identical(res[[paste0(nm, ".next")]], "TRUE")
  }
})

test_that("memory stays flat over 100 interrupted calls", {
  skip_unless_posix_children()
  skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")
  res <- run_child(c(
    interrupt_helpers,
    "for (i in 1:5) timed(long$eacf, 0.05)",
    "invisible(gc()); before <- rss_mb()",
    "outcomes <- vapply(1:100, function(i) timed(long$eacf, 0.05)[1], '')",
    "invisible(gc()); after <- rss_mb()",
    "out('interrupted', sum(outcomes == 'interrupt'))",
    "out('growth', after - before)"), timeout = 120)
  expect_identical(res[["interrupted"]], "100", info = attr(res, "output"))
  # Each call copies the series (0.8 MB) and allocates its table; 100 calls
  # that kept either would grow by 80 MB or more.
  expect_lt(as.numeric(res[["growth"]]), 16)
})
