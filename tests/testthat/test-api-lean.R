# Many-series results of identify_orders() keep a compact form of each
# report; full_report() recomputes the full one.

lean_fixture <- local({
  value <- NULL
  function() {
    if (is.null(value)) {
      set.seed(11)
      xs <- c(lapply(1:4, function(i) ts(arima.sim(list(ar = 0.6), 200))),
              list(USAccDeaths, ts(c(rnorm(40), NA, rnorm(40)), frequency = 4), 5))
      names(xs) <- c("a", "b", "c", "d", "acc", "gap", "five")
      na <- function(x) na.omit(x)
      res <- suppressWarnings(identify_orders(xs, na.action = "interpolate"))
      o <- unclass(res)[[1L]]$origin
      # The same run keeping every full report, as the worker computes it.
      full <- suppressWarnings(quindle:::fit_many(xs, quindle:::check_na_action("interpolate"), NULL,
                                                  quindle:::fit_report, o$options, o$call))
      value <<- list(xs = xs, res = res, full = full)
    }
    value
  }
})

test_that("a many-series report holds at most 4 times its series' size, and recomputes identically", {
  f <- lean_fixture()
  res <- f$res
  expect_s3_class(res[["a"]], "order_brief")
  ok <- names(res)[!vapply(res, inherits, TRUE, "quindle_failure")]
  expect_setequal(ok, c("a", "b", "c", "d", "acc", "gap"))
  # The bytes a result adds per series, against the series' own (n = 200).
  per <- vapply(ok[1:4], function(i) as.numeric(object.size(res[[i]])), 1)
  own <- vapply(f$xs[ok[1:4]], function(x) as.numeric(object.size(x)), 1)
  expect_lte(max(per / own), 4)
  expect_lt(as.numeric(object.size(res)), 5 * sum(vapply(f$xs, function(x) as.numeric(object.size(x)), 1)))
  # Against the full reports of the same run: identical, the interpolated
  # and the seasonal series included, and by name or position.
  for (i in ok) expect_identical(full_report(res, i), f$full[[i]])
  expect_identical(full_report(res[["gap"]]), f$full[["gap"]])
  expect_identical(full_report(res, 5L), f$full[["acc"]])
  expect_identical(res[["gap"]]$x, f$full[["gap"]]$x)
  expect_false(anyNA(res[["gap"]]$x))
  expect_identical(stats::tsp(res[["acc"]]$x), stats::tsp(USAccDeaths))
  # The one-series report of the same series agrees with the recomputed one
  # but for the series' name.
  one <- identify_orders(USAccDeaths)
  expect_identical(full_report(res, "acc")$answer, one$answer)
  expect_identical(full_report(res, "acc")$choice, one$choice)
  expect_error(full_report(res, "five"), "series five failed: series of length 1 is too short")
  expect_error(full_report(res), "'i' must give the series")
  expect_error(full_report(res, 99), "one position \\(1 to 7\\)")
  expect_error(full_report(1:3), "must be a result of identify_orders")
})

test_that("the tables, answers and plots of a compact result are those of the full reports", {
  f <- lean_fixture()
  res <- f$res
  full <- f$full
  expect_identical(as.data.frame(res), as.data.frame(full))
  expect_identical(glance(res), glance(full))
  expect_identical(tidy(res), tidy(full))
  expect_identical(tidy(res[["acc"]]), tidy(full[["acc"]]))
  expect_identical(arima_order(res[["acc"]]), arima_order(full[["acc"]]))
  expect_identical(fable_model(res[["b"]]), fable_model(full[["b"]]))
  expect_identical(summary(res[["acc"]]), summary(full[["acc"]]))
  # The compact estimates against the results they come from.
  for (r in list(full[["acc"]], suppressWarnings(identify_orders(c(rnorm(11), 4))))) {
    t <- tidy(r)
    row <- as.data.frame(r)
    expect_identical(t$method, names(r$results))
    for (label in names(r$results)) {
      v <- r$results[[label]]
      tr <- t[t$method == label, ]
      got <- if (inherits(v, "quindle_failure")) list(tr$error, c(tr$p, tr$q, tr$order))
        else if (inherits(v, c("eacf_order", "hr_order"))) c(tr$p, tr$q)
        else if (inherits(v, "integration_order")) tr$order
        else if (inherits(v, c("svt_order", "rank_order", "svc_order"))) tr$order
        else c(tr$p, tr$q)
      want <- if (inherits(v, "quindle_failure")) list(v$message, rep(NA_integer_, 3))
        else if (inherits(v, c("eacf_order", "hr_order"))) c(v$p, v$q)
        else if (inherits(v, "integration_order")) v$d
        else if (inherits(v, c("svt_order", "rank_order", "svc_order"))) v$order
        else c(v$order, 0L)
      expect_identical(got, want, info = label)
    }
    ok <- !vapply(r$results, inherits, TRUE, "quindle_failure")
    expect_identical(row$ar_mdl, if (ok[["ar_mdl"]]) r$results$ar_mdl$order else NA_integer_)
    expect_identical(row$svc, if (ok[["svc"]]) r$results$svc$order else NA_integer_)
    expect_identical(row[c("p", "q", "P", "Q", "d", "support", "weight", "confidence")],
                     as.data.frame(r$answer[c("p", "q", "P", "Q", "d", "support", "weight", "confidence")],
                                   stringsAsFactors = FALSE))
    expect_identical(row$error, if (all(ok)) NA_character_ else
      paste(sprintf("%s: %s", names(r$results)[!ok], vapply(r$results[!ok], `[[`, "", "message")),
            collapse = "; "))
  }
  expect_match(format(res), "Orders identified: 7 series, 1 failed", all = FALSE)
  expect_match(format(res[["acc"]]), "answer ARIMA\\(0, 1, 1\\)\\(0, 1, 1\\)\\[12\\]", all = FALSE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  # The many-series graph sees a result of reports (its answer columns).
  expect_identical(plot(res), plot(full))
  expect_silent(plot(res[["acc"]]))
  skip_if_not_installed("ggplot2")
  expect_identical(ggplot2::autoplot(res)$data, ggplot2::autoplot(full)$data)
  expect_identical(ggplot2::autoplot(res[["acc"]])$data, ggplot2::autoplot(full[["acc"]])$data)
})

test_that("a compact result of a keyed tsibble keeps its keys in every table", {
  skip_if_not_installed("tsibble")
  set.seed(3)
  tb <- tsibble::tsibble(k = rep(c("u", "v"), each = 60), t = rep(1:60, 2), y = rnorm(120),
                         key = k, index = t)
  res <- identify_orders(tb)
  expect_s3_class(res[[1]], "order_brief")
  expect_identical(names(as.data.frame(res))[1:2], c("k", "series"))
  expect_identical(unique(tidy(res)$k), c("u", "v"))
  expect_identical(full_report(res, "v")$answer, identify_orders(tb$y[61:120])$answer)
})

test_that("a series too short for every method is one error that says how long it must be", {
  cases <- list(
    list(x = 5, msg = "series of length 1 is too short for every method \\(need at least 3, for ar_order\\(\\) and hr_order\\(\\)\\)"),
    list(x = c(1, 3), msg = "series of length 2 is too short for every method \\(need at least 3"),
    list(x = numeric(0), msg = "series of length 0 is too short for every method \\(need at least 3"),
    list(x = rnorm(8), methods = "rank", msg = "series of length 8 is too short for every method \\(need at least 10, for rank_order\\(\\), counting the 1 value its differences take\\)"),
    list(x = rnorm(30), methods = "ar", ar = list(order.max = 1e9), d = 0,
         msg = "need at least 1000000002, for ar_order\\(\\) with order.max = 1000000000\\)"))
  for (cs in cases) {
    args <- cs[setdiff(names(cs), "msg")]
    # The error alone, with no warning on the way.
    expect_error(withCallingHandlers(do.call(identify_orders, args),
                                     warning = function(w) stop("a warning: ", conditionMessage(w))),
                 cs$msg)
  }
  # One value short of what a method needs is not the error: the report
  # shows the methods that ran.
  r <- identify_orders(c(1, 3, 2))
  expect_s3_class(r, "order_report")
  expect_false(grepl("d = -1", r$d_note))
})
