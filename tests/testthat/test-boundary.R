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
