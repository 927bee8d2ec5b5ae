# Argument conversion: every kind's checks in order, with their exact messages.
# series and integer are reached through rs_levinson, logical and text through
# make_quindle_wrappers.

# -1.5e300 from its IEEE 754 bytes, not from the parser: R's parser reads long
# decimal literals in extended precision, which some tools (valgrind) emulate
# with a different rounding.
minus_1.5e300 <- readBin(as.raw(c(0x35, 0x58, 0x00, 0x66, 0x2d, 0xeb, 0x41, 0xfe)), "double",
                         endian = "little")

conversion_cases <- list(
  # kind, routine arguments, expected message (NA = succeeds)
  list("series", list(1:10, 2L), "Expected Doubles got Integers"),
  list("series", list(NULL, 2L), "Expected Doubles got Null"),
  list("series", list("a", 2L), "Expected Doubles got Strings"),
  list("series", list(list(1, 2), 2L), "Expected Doubles got List"),
  list("series", list(TRUE, 2L), "Expected Doubles got Logicals"),
  list("series", list(1i, 2L), "Expected Doubles got Complexes"),
  list("series", list(sum, 2L), "Expected Doubles got Builtin"),
  list("series", list(function() 1, 2L), "Expected Doubles got Function"),
  list("series", list(quote(a), 2L), "Expected Doubles got Symbol"),
  list("series", list(quote(a + b), 2L), "Expected Doubles got Language"),
  list("series", list(globalenv(), 2L), "Expected Doubles got Environment"),
  list("series", list(as.raw(1), 2L), "Expected Doubles got Raw"),
  list("series", list(expression(1), 2L), "Expected Doubles got Expressions"),
  list("series", list(numeric(0), 2L), "series of length 0 is too short (need at least 4)"),
  list("integer", list(c(1, 2, 4, 3), integer(0)), "Expected non zero length"),
  list("integer", list(c(1, 2, 4, 3), NULL), "Expected non zero length"),
  list("integer", list(c(1, 2, 4, 3), 1:2), "Expected Scalar, got Integers"),
  list("integer", list(c(1, 2, 4, 3), c(1, 2)), "Expected Scalar, got Doubles"),
  list("integer", list(c(1, 2, 4, 3), NA_integer_), "Must not be NA."),
  list("integer", list(c(1, 2, 4, 3), NA_real_), "Must not be NA."),
  list("integer", list(c(1, 2, 4, 3), NA), "Must not be NA."),
  list("integer", list(c(1, 2, 4, 3), NA_character_), "Must not be NA."),
  list("integer", list(c(1, 2, 4, 3), NA_complex_), "Must not be NA."),
  list("integer", list(c(1, 2, 4, 3), TRUE), "Expected Numeric, got Logicals"),
  list("integer", list(c(1, 2, 4, 3), "2"), "Expected Numeric, got Strings"),
  list("integer", list(c(1, 2, 4, 3), 1i), "Expected Numeric, got Complexes"),
  list("integer", list(c(1, 2, 4, 3), list(2L)), "Expected Numeric, got List"),
  list("integer", list(c(1, 2, 4, 3), 2.5),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5"),
  list("integer", list(c(1, 2, 4, 3), 1e10),
       "Failed to convert a float to a whole number: overflow. Actual value received: 10000000000.0"),
  list("integer", list(c(1, 2, 4, 3), 3e9),
       "Failed to convert a float to a whole number: overflow. Actual value received: 3000000000.0"),
  list("integer", list(c(1, 2, 4, 3), 1e16),
       "Failed to convert a float to a whole number: overflow. Actual value received: 1e16"),
  list("integer", list(c(1, 2, 4, 3), Inf),
       "Failed to convert a float to a whole number: overflow. Actual value received: inf"),
  list("integer", list(c(1, 2, 4, 3), -Inf),
       "Failed to convert a float to a whole number: underflow. Actual value received: -inf"),
  list("integer", list(c(1, 2, 4, 3), -2147483649),
       "Failed to convert a float to a whole number: underflow. Actual value received: -2147483649.0"),
  list("integer", list(c(1, 2, 4, 3), -2147483648.5),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: -2147483648.5"),
  list("integer", list(c(1, 2, 4, 3), 2147483647.5),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: 2147483647.5"),
  list("integer", list(c(1, 2, 4, 3), NaN),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: NaN"),
  list("integer", list(c(1, 2, 4, 3), 5e-324),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: 5e-324"),
  list("integer", list(c(1, 2, 4, 3), 1e-5),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: 1e-5"),
  list("integer", list(c(1, 2, 4, 3), 1e-4),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: 0.0001"),
  list("integer", list(c(1, 2, 4, 3), 0.1 + 0.2),
       "Failed to convert a float to a whole number: not a whole number. Actual value received: 0.30000000000000004"),
  list("integer", list(c(1, 2, 4, 3), minus_1.5e300),
       "Failed to convert a float to a whole number: underflow. Actual value received: -1.5e300"),
  list("logical", list(NA, "quindle"), "Must not be NA."),
  list("logical", list(NA_character_, "quindle"), "Must not be NA."),
  list("logical", list(1, "quindle"), "Expected Logicals got Doubles"),
  list("logical", list("TRUE", "quindle"), "Expected Logicals got Strings"),
  list("logical", list(NULL, "quindle"), "Expected Logicals got Null"),
  list("logical", list(logical(0), "quindle"), "Expected non zero length"),
  list("logical", list(c(TRUE, FALSE), "quindle"), "Expected Scalar, got Logicals"),
  list("text", list(TRUE, NA_character_), "Must not be NA."),
  list("text", list(TRUE, NA), "Must not be NA."),
  list("text", list(TRUE, character(0)), "Expected non zero length"),
  list("text", list(TRUE, NULL), "Expected non zero length"),
  list("text", list(TRUE, c("aic", "bic")), "Expected Scalar, got Strings"),
  list("text", list(TRUE, 1), "Expected Strings got Doubles"),
  list("text", list(TRUE, 1L), "Expected Strings got Integers"),
  list("text", list(TRUE, list("a")), "Expected Strings got List")
)

test_that("every conversion failure has its exact message", {
  for (case in conversion_cases) {
    routine <- if (case[[1]] %in% c("series", "integer")) "rs_levinson" else "make_quindle_wrappers"
    expect_error(do.call(call_routine, c(list(routine), case[[2]]), quote = TRUE), case[[3]],
                 fixed = TRUE,
                 info = paste(case[[1]], deparse(case[[2]])))
  }
})

test_that("accepted values of each kind convert as documented", {
  x <- c(1, 3, 2, 5, 4, 6, 5, 8)
  ref <- call_routine("rs_levinson", x, 3L)
  expect_identical(call_routine("rs_levinson", x, 3), ref)         # a whole double
  expect_identical(call_routine("rs_levinson", x, -0), call_routine("rs_levinson", x, 1L))
  expect_identical(call_routine("rs_levinson", x, -2147483648), call_routine("rs_levinson", x, 1L))
  expect_identical(call_routine("rs_levinson", x, 2147483647L * 0L), call_routine("rs_levinson", x, 1L))
  # Attributes of the series (names, tsp, dim) are ignored.
  expect_identical(call_routine("rs_levinson", ts(x, start = 1990), 3L), ref)
  expect_identical(call_routine("rs_levinson", matrix(x, 4), 3L), ref)
  expect_identical(call_routine("rs_levinson", setNames(x, letters[1:8]), 3L), ref)
  # A symbol is taken by its print name.
  expect_identical(call_routine("make_quindle_wrappers", FALSE, as.name("quindle")),
                   call_routine("make_quindle_wrappers", FALSE, "quindle"))
})

test_that("a wrong argument count is refused by R itself", {
  expect_error(call_routine("rs_levinson", c(1, 2, 3)), "expecting 2")
  expect_error(call_routine("get_quindle_metadata", 1), "expecting 0")
})
