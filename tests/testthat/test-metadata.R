test_that("the metadata describes every routine in table order", {
  meta <- call_routine("get_quindle_metadata")
  expect_named(meta, c("name", "functions", "impls"))
  expect_identical(meta$name, "quindle")
  expect_identical(meta$impls, list())
  expect_null(names(meta$functions))
  for (f in meta$functions) {
    expect_named(f, c("doc", "native_name", "mod_name", "r_name", "c_name", "args",
                      "return_type", "hidden", "invisible"))
    expect_identical(f$mod_name, f$native_name)
    expect_identical(f$r_name, f$native_name)
    expect_identical(f$c_name, paste0("wrap__", f$native_name))
    expect_identical(f$invisible, NA)
    expect_type(f$hidden, "logical")
    for (a in f$args) {
      expect_named(a, c("name", "arg_type"))
      expect_true(a$arg_type %in% c("series", "integer", "number", "text", "logical", "optional"))
    }
    if (f$hidden) {
      expect_true(f$doc %in% c("Metadata access function.", "Wrapper generator."))
    } else {
      expect_match(f$doc, "^ [^\n]+\\.\n @noRd$")
    }
  }
  n <- length(meta$functions)
  expect_identical(vapply(meta$functions[(n - 1):n], `[[`, "", "native_name"),
                   c("get_quindle_metadata", "make_quindle_wrappers"))
  lev <- Filter(function(f) f$native_name == "rs_levinson", meta$functions)[[1]]
  expect_identical(lev$c_name, "wrap__rs_levinson")
  expect_identical(vapply(lev$args, `[[`, "", "name"), c("x", "k_max"))
  expect_identical(lev$doc, " Partial autocorrelations and innovation variances by Levinson.\n @noRd")
  # Each visible method routine shares one return type; the hidden ones have their own.
  visible <- Filter(function(f) !f$hidden, meta$functions)
  expect_length(unique(vapply(visible, `[[`, "", "return_type")), 1)
})

test_that("the wrapper text has one block per visible routine", {
  meta <- call_routine("get_quindle_metadata")
  visible <- Filter(function(f) !f$hidden, meta$functions)
  sym <- call_routine("make_quindle_wrappers", TRUE, "quindle")
  txt <- call_routine("make_quindle_wrappers", FALSE, "quindle")
  blocks <- strsplit(sub("\n\n$", "", sym), "\n\n", fixed = TRUE)[[1]]
  expect_length(blocks, length(visible))
  expect_false(grepl("PACKAGE", sym))
  expect_identical(lengths(regmatches(txt, gregexpr("PACKAGE = \"quindle\"", txt))),
                   length(visible))
  expect_true(startsWith(sym, "#' "))
  expect_match(sym, "rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max)\n\n",
               fixed = TRUE)
  expect_match(txt, paste0("rs_levinson <- function(x, k_max) .Call(\"wrap__rs_levinson\", x, ",
                           "k_max, PACKAGE = \"quindle\")"), fixed = TRUE)
  other <- call_routine("make_quindle_wrappers", FALSE, "other")
  expect_match(other, "PACKAGE = \"other\"", fixed = TRUE)
  # The generated text parses as R and defines the visible routines.
  env <- new.env()
  eval(parse(text = sym), env)
  expect_setequal(ls(env), vapply(visible, `[[`, "", "r_name"))
})
