# The bits of the routines built on Jacobi decompositions, against the
# results recorded by tools/svd_snapshots.R. The rotations, their cut-offs
# and sweep limits, and the order of every sum decide these bits; nothing
# else in the tests pins them (a singular value may move by an ulp without
# changing an order). The transcendental functions (log in the threshold,
# atan, log, sin and exp in Imhof's integral) come from the C library, whose
# last bits are only promised on the platform the record was made on.

snapshots <- readRDS(test_path("fixtures", "svd-snapshots.rds"))

snapshot_cases <- function(routine) {
  Filter(function(cs) cs$routine == routine, snapshots$cases)
}

check_snapshots <- function(routine, fields = NULL) {
  skip_if_not(R.version$os == "linux-gnu", "the record was made with the GNU C library")
  cases <- snapshot_cases(routine)
  expect_gt(length(cases), 0)
  for (cs in cases) {
    res <- do.call(call_routine, c(list(routine, snapshots$series[[cs$series]]), cs$args))
    if (!is.null(fields)) res <- res[fields]
    expect_identical(res, cs$result,
                     label = paste(routine, cs$series, deparse(cs$args), collapse = " "))
  }
}

test_that("rs_hankel_svt_order gives the recorded bits", {
  check_snapshots("rs_hankel_svt_order")
})

test_that("rs_hankel_rank_order gives the recorded bits", {
  check_snapshots("rs_hankel_rank_order")
})

test_that("rs_svc_order gives the recorded bits", {
  check_snapshots("rs_svc_order", snapshots$svc_fields)
})
