library(testthat)
library(quindle)

test_check("quindle")
