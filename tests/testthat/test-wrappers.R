test_that("R/wrappers.R is byte for byte the generated wrapper text", {
  path <- testthat::test_path("..", "..", "R", "wrappers.R")
  skip_if_not(file.exists(path), "source tree not available")
  committed <- readChar(path, file.size(path), useBytes = TRUE)
  expect_identical(committed, call_routine("make_quindle_wrappers", TRUE, "quindle"))
})
