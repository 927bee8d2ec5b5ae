test_that("R/wrappers.R is the generated wrapper text", {
  path <- testthat::test_path("..", "..", "R", "wrappers.R")
  skip_if_not(file.exists(path), "source tree not available")
  committed <- paste(readLines(path), collapse = "\n")
  generated <- call_routine("make_quindle_wrappers", TRUE, "quindle")
  expect_identical(paste0(committed, "\n\n"), generated)
})
