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

test_that("the wrapper text has one block per visible routine", {
  fns <- call_routine("get_quindle_metadata")$functions
  visible <- Filter(function(f) !f$hidden, fns)
  text <- call_routine("make_quindle_wrappers", TRUE, "quindle")
  blocks <- strsplit(sub("\n\n$", "", text), "\n\n", fixed = TRUE)[[1]]
  expect_length(blocks, length(visible))
  defined <- sub(" <- function.*", "", vapply(strsplit(blocks, "\n"), `[`, "", 3))
  expect_identical(defined, vapply(visible, `[[`, "", "r_name"))
  titles <- vapply(strsplit(blocks, "\n"), `[`, "", 1)
  expect_identical(titles, paste0("#'", vapply(visible, function(f) sub("\n.*", "", f$doc), "")))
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
