# The routine descriptors, the registration table and the wrapper text agree.

# Every routine of the library, in registration order.
all_routines <- c("rs_ic_order", "rs_fh_order", "rs_jirak_order", "rs_svc_order",
                  "rs_hankel_svt_order", "rs_hankel_rank_order", "rs_eacf",
                  "rs_hannan_rissanen", "rs_integration_order", "rs_qn", "rs_robust_acf",
                  "rs_levinson", "get_quindle_metadata", "make_quindle_wrappers")

test_that("the metadata lists every registered routine once, in table order", {
  md <- call_routine("get_quindle_metadata")
  fns <- md$functions
  names_md <- vapply(fns, `[[`, "", "r_name")
  registered <- getDLLRegisteredRoutines("quindle")$.Call
  expect_length(fns, length(registered))
  expect_setequal(vapply(fns, `[[`, "", "c_name"), names(registered))
  expect_identical(vapply(fns, `[[`, "", "c_name"), paste0("wrap__", names_md))
  for (f in fns) {
    expect_identical(registered[[f$c_name]]$numParameters, length(f$args))
  }
  expect_true(all(names_md %in% all_routines))
  expect_identical(names_md, all_routines[all_routines %in% names_md])
  expect_identical(tail(names_md, 2), c("get_quindle_metadata", "make_quindle_wrappers"))
})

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
  defined <- sub(" <- function.*", "", vapply(strsplit(blocks, "\n"), `[`, "", 3))
  expect_identical(defined, vapply(visible, `[[`, "", "r_name"))
  titles <- vapply(strsplit(blocks, "\n"), `[`, "", 1)
  expect_identical(titles, paste0("#'", vapply(visible, function(f) sub("\n.*", "", f$doc), "")))
  # The generated text parses as R and defines the visible routines.
  env <- new.env()
  eval(parse(text = sym), env)
  expect_setequal(ls(env), vapply(visible, `[[`, "", "r_name"))
})

test_that("the McMillan-degree routines are described with their titles and argument kinds", {
  fns <- call_routine("get_quindle_metadata")$functions
  by_name <- setNames(fns, vapply(fns, `[[`, "", "r_name"))
  kinds <- function(f) setNames(vapply(f$args, `[[`, "", "arg_type"),
                                vapply(f$args, `[[`, "", "name"))
  expect_identical(by_name$rs_svc_order$doc,
                   " Bauer's SVC estimator of the McMillan degree.\n @noRd")
  expect_identical(kinds(by_name$rs_svc_order),
                   c(x = "series", penalty_name = "text", window_factor = "number",
                     window = "optional"))
  expect_identical(by_name$rs_hankel_svt_order$doc,
                   " Hankel singular-value-threshold estimator.\n @noRd")
  expect_identical(kinds(by_name$rs_hankel_svt_order),
                   c(x = "series", c = "number", k = "optional"))
  expect_identical(by_name$rs_hankel_rank_order$doc,
                   " Sequential rank test on the autocovariance Hankel.\n @noRd")
  expect_identical(kinds(by_name$rs_hankel_rank_order),
                   c(x = "series", alpha = "optional", k = "optional"))
  for (f in by_name[c("rs_svc_order", "rs_hankel_svt_order", "rs_hankel_rank_order")]) {
    expect_false(f$hidden)
  }
})

test_that("the library registers all fourteen routines and writes twelve wrappers", {
  md <- call_routine("get_quindle_metadata")
  expect_length(md$functions, 14)
  expect_identical(vapply(md$functions, `[[`, "", "r_name"), all_routines)
  text <- call_routine("make_quindle_wrappers", TRUE, "quindle")
  expect_length(strsplit(sub("\n\n$", "", text), "\n\n", fixed = TRUE)[[1]], 12)
  expect_identical(md$functions[[12]]$c_name, "wrap__rs_levinson")
  expect_identical(vapply(md$functions[[12]]$args, `[[`, "", "name"), c("x", "k_max"))
})
