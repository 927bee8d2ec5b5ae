# What the graphs claim, checked on their structure: the marks, reference
# lines, scales and labels that the base and ggplot2 versions draw.

# The EACF selection rule applied in R to the significant marks of the
# routine and the strong marks the plot recomputes: the plot's strong marks
# are the rule's exactly when this reproduces the routine's choice.
eacf_select <- function(sig, strong) {
  P <- nrow(sig) - 1L
  Q <- ncol(sig) - 1L
  for (s in 0:(P + Q)) for (p in 0:min(P, s)) {
    q <- s - p
    if (q > Q) next
    cells <- expand.grid(i = 0:(P - p), j = 0:Q)
    cells <- cells[cells$j >= q + cells$i, , drop = FALSE]
    tri <- strong[cbind(p + cells$i + 1L, cells$j + 1L)]
    if (nrow(cells) >= 3L && !any(tri) && (q == 0L || sig[p + 1L, q]) &&
        (p == 0L || any(strong[p, ]))) return(c(p, q))
  }
  c(NA, NA)
}

test_that("the EACF plot marks strong cells as the selection rule counts them", {
  set.seed(7)
  cases <- list(wn50 = rnorm(50), wn30 = rnorm(30), lake = LakeHuron, www = diff(WWWusage),
                deaths = USAccDeaths, arma = arima.sim(list(ar = 0.7, ma = 0.4), 400))
  starred <- 0L
  for (k in names(cases)) {
    fit <- eacf_order(cases[[k]])
    strong <- quindle:::eacf_strong(fit)
    sig <- fit$significant == 1
    expect_identical(eacf_select(sig, strong), if (fit$found) c(fit$p, fit$q) else c(NA, NA), info = k)
    # A different threshold (the cap dropped) no longer reproduces every choice.
    g <- quindle:::eacf_grid(fit)
    expect_identical(g$mark == "X" | g$mark == "*", g$strong, info = k)
    expect_identical(g$mark %in% c("X", "x"), sig[cbind(g$ar + 1L, g$ma + 1L)], info = k)
    starred <- starred + sum(g$mark == "*")
    # The base plot returns the grid it drew.
    drawn <- NULL
    expect_true(draws_without_error(drawn <- plot(fit)))
    expect_identical(drawn$mark, g$mark)
  }
  # On short white noise, cells beyond 0.2 but within 2 standard errors
  # exist and are drawn as strong ("*"), not as "o".
  expect_gt(starred, 0L)
  uncapped <- function(fit) {
    se <- outer(0:fit$ar_max, 0:fit$ma_max, function(p, q) 1 / sqrt(fit$n_used - p - q - 1))
    abs(fit$table) > 3 * fit$band * se
  }
  fits <- lapply(cases, eacf_order)
  expect_false(all(vapply(fits, function(f) identical(eacf_select(f$significant == 1, uncapped(f)),
                                                      if (f$found) c(f$p, f$q) else c(NA, NA)), NA)))
})

test_that("ggplot2 graphs carry their reference lines, integer and log scales", {
  skip_if_not_installed("ggplot2")
  hlines <- function(p) {
    unlist(lapply(p$layers, function(l) if (inherits(l$geom, "GeomHline")) {
      l$data$yintercept %||% l$aes_params$yintercept
    }), use.names = FALSE)
  }
  th <- threshold_order(LakeHuron)
  # The line at 0 of the bars, and +/- tau.
  expect_equal(sort(hlines(ggplot2::autoplot(th))), c(-th$tau, 0, th$tau))
  sv <- svt_order(LakeHuron)
  expect_equal(hlines(ggplot2::autoplot(sv)), sv$xi)
  rk <- rank_order(WWWusage, alpha = 0.05)
  p <- ggplot2::autoplot(rk)
  expect_equal(hlines(p), 0.05)
  b <- ggplot2::ggplot_build(p)
  expect_identical(b$layout$panel_scales_y[[1]]$trans$name %||%
                     b$layout$panel_scales_y[[1]]$transformation$name, "log-10")
  # Every rank up to k - 1 is on the axis, though the tests stopped at 0.
  expect_identical(as.numeric(b$layout$panel_params[[1]]$x$breaks[!is.na(b$layout$panel_params[[1]]$x$breaks)]),
                   as.numeric(quindle:::integer_breaks(c(0, rk$k - 1))))
  jk <- jirak_order(LakeHuron)
  yb <- ggplot2::ggplot_build(ggplot2::autoplot(jk))$layout$panel_params[[1]]$y$breaks
  expect_true(all(yb[!is.na(yb)] == round(yb[!is.na(yb)])))
  # The acf objects draw with ggplot2 alone, with their bands.
  pa <- pacf_levinson(LakeHuron, lag.max = 12)
  p <- ggplot2::autoplot(pa)
  band <- unlist(lapply(p$layers, function(l) if (inherits(l$geom, "GeomLine")) range(l$data$band)))
  expect_equal(unique(band), 1.959964 / sqrt(98), tolerance = 1e-6)
  ra <- robust_acf(LakeHuron, lag.max = 8)
  expect_s3_class(ggplot2::autoplot(ra), "ggplot")
  expect_equal(ggplot2::autoplot(ra)$data$band, quindle:::robust_acf_band(ra))
})

test_that("autoplot works for every result with ggplot2 loaded and forecast not", {
  skip_if_not_installed("ggplot2")
  out <- run_child(c(
    "suppressMessages(library(quindle)); library(ggplot2)",
    "pdf(NULL)",
    "for (obj in list(pacf_levinson(LakeHuron), robust_acf(LakeHuron), ar_order(LakeHuron),",
    "                 eacf_order(LakeHuron), identify_orders(LakeHuron))) print(autoplot(obj))",
    "out('forecast', 'forecast' %in% loadedNamespaces())",
    "out('done', TRUE)"))
  expect_identical(unname(out[c("forecast", "done")]), c("FALSE", "TRUE"), info = paste(attr(out, "output"), collapse = "\n"))
})

test_that("the Hannan-Rissanen heat map tells the candidates apart", {
  fit <- hr_order(sunspot.year, ar.max = 6, ma.max = 3)
  g <- quindle:::hr_grid(fit)
  ok <- is.finite(g$criterion)
  # Distinct criteria print distinctly, and the selected cell is the minimum.
  expect_identical(length(unique(g$label[ok])), length(unique(g$criterion[ok])))
  expect_identical(g$excess[g$ar == fit$p & g$ma == fit$q], 0)
  # The colour scale is capped at the median excess: rows p = 0, 1 saturate
  # and the rest spread over the scale.
  cap <- quindle:::hr_cap(g)
  expect_true(all(pmin(g$excess, cap)[g$ar <= 1 & ok] == cap))
  expect_gt(length(unique(pmin(g$excess, cap)[g$ar >= 2 & ok])), 5L)
  expect_identical(quindle:::separating_digits(c(5.6181, 5.6184, 6)), 4L)
  expect_identical(quindle:::separating_digits(c(1, 2)), 3L)
  expect_true(draws_without_error(plot(fit)))
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(fit)
  tiles <- Filter(function(l) inherits(l$geom, "GeomTile") && !is.null(l$data) && nrow(l$data) == 1L, p$layers)
  expect_identical(c(tiles[[1]]$data$ar, tiles[[1]]$data$ma), c(fit$p, fit$q))
})

test_that("the report's panels: EACF rows, reference lines, axis names, the report's d", {
  rep <- identify_orders(WWWusage)
  given <- identify_orders(WWWusage, d = 1)
  # A unit-root panel whose own d differs from the report's says so.
  kp <- given$results$kpss
  expect_false(identical(kp$d, given$d))
  expect_match(quindle:::report_spec(kp, given)$main,
               sprintf("KPSS alone gives d = %d; the report's d = 1 (given)", kp$d), fixed = TRUE)
  expect_match(quindle:::report_spec(rep$d_result, rep)$main, sprintf("d = %d$", rep$d))
  expect_true(draws_without_error(plot(given)))
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(rep)
  b <- ggplot2::ggplot_build(p)
  panels <- as.character(b$layout$layout$panel)
  e <- grep("^EACF", panels)
  labs <- b$layout$panel_params[[e]]$y$get_labels()
  expect_identical(labs[nzchar(labs)], as.character(0:rep$results$eacf$ar_max))
  # Other panels keep their own (negative) labels.
  th <- grep("tau", panels)
  expect_true(any(grepl("^-", b$layout$panel_params[[th]]$y$get_labels())))
  # Every non-EACF strip names its axes; tau and xi are drawn.
  expect_true(all(grepl("\ny: .*, x: ", panels[-e])))
  h <- Filter(function(l) inherits(l$geom, "GeomHline") && "label" %in% names(l$data), p$layers)[[1]]$data
  for (v in c(-rep$results$fh$tau, rep$results$fh$tau, rep$results$svt$xi)) {
    expect_true(any(abs(h$y - v) < 1e-12 * abs(v)))
  }
})

test_that("many-series graphs: percentages, groups, and one estimate as bars", {
  expect_identical(quindle:::percent_label(c(0, 0.3, 0.5, 0.99, 1, 12.4, 99.5, 100, NA)),
                   c("", "<1", "<1", "<1", "1", "12", ">99", "100", ""))
  expect_identical(as.character(quindle:::estimate_groups(c("d", "ar_aic", "eacf_q", "svc", "p", "q"), TRUE)),
                   c("d", "AR order p", "MA order q", "McMillan degree", "answer", "answer"))
  expect_identical(as.character(quindle:::estimate_groups(c("p", "q", "order"), FALSE)),
                   c("AR order p", "MA order q", "order"))
  set.seed(3)
  sims <- lapply(1:8, function(i) arima.sim(list(ar = 0.5), 150))
  many <- identify_orders(sims, methods = c("ar", "eacf", "svt", "integration"))
  pct <- NULL
  expect_true(draws_without_error(pct <- plot(many)))
  grp <- quindle:::estimate_groups(colnames(pct), TRUE)
  expect_false(is.unsorted(as.integer(grp)))
  expect_equal(unname(colSums(pct)), rep(100, ncol(pct)))
  # All series agreeing is one bar at that order among the others.
  same <- ar_order(rep(list(LakeHuron), 5), ic = "bic")
  expect_true(draws_without_error(pct <- plot(same)))
  expect_identical(unname(pct[, 1]), as.numeric(0:same[[1]]$order == same[[1]]$order) * 100)
  skip_if_not_installed("ggplot2")
  expect_true(inherits(ggplot2::autoplot(same)$layers[[1]]$geom, "GeomCol"))
  p <- ggplot2::autoplot(many)
  expect_identical(levels(droplevels(p$data$group))[5], "answer")
  expect_identical(p$scales$get_scales("fill")$name, "% of series")
  expect_identical(p$scales$get_scales("fill")$limits, c(0, 100))
})

test_that("a legend goes to the corner with the fewest drawn points", {
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({grDevices::dev.off(); unlink(path)})
  plot(c(0, 10), c(0, 10), type = "n")
  expect_identical(quindle:::place_legend("a legend", list(x = 10, y = 10), lty = 1), "topleft")
  expect_identical(quindle:::place_legend("a legend", list(x = c(0, 10), y = c(10, 10)), lty = 1),
                   "bottomright")
  kp <- integration_order(WWWusage)
  sp <- quindle:::plot_spec(kp)
  expect_true(draws_without_error(quindle:::draw_spec(sp)))
})

test_that("the report figure: the series, its ACF and PACF to two seasonal periods, the candidates", {
  rep <- identify_orders(USAccDeaths)
  expect_identical(rep$x, USAccDeaths)
  top <- quindle:::report_series_specs(rep)
  expect_named(top, c("series", "acf", "pacf"))
  # The ACF and PACF are those of the series the estimates use, by stats.
  y <- diff(diff(USAccDeaths, lag = 12))
  L <- length(top$acf$x)
  expect_gte(L, 24L)
  expect_equal(top$acf$y, drop(stats::acf(y, lag.max = L, plot = FALSE)$acf)[-1L], tolerance = 1e-12)
  expect_equal(top$pacf$y, drop(stats::pacf(y, lag.max = L, plot = FALSE)$acf), tolerance = 1e-12)
  for (sp in top[c("acf", "pacf")]) {
    expect_identical(sp$x[sp$mark], c(12L, 24L))
    expect_equal(sp$ref, c(-1, 1) * qnorm(0.975) / sqrt(length(y)))
  }
  cand <- quindle:::candidate_rows(rep)
  expect_true(cand$chosen[1L])
  expect_equal(cand$weight[1L], rep$answer$weight)
  expect_true(all(diff(cand$value) >= 0))
  # Three series panels, five families and the candidates: a full 3 x 3 grid.
  m <- quindle:::report_layout(length(top), length(quindle:::report_panels(rep)) + 1L)
  expect_identical(dim(m), c(3L, 3L))
  expect_setequal(m, 1:9)
  expect_true(draws_without_error(plot(rep)))

  # Non-seasonal: no seasonal marks, the usual 10 log10(n) lags.
  w <- quindle:::report_series_specs(identify_orders(LakeHuron, d = 0))
  expect_length(w$acf$mark, 0L)
  expect_identical(length(w$acf$x), as.integer(ceiling(10 * log10(length(LakeHuron)))))
  # A report without its series still draws, without the series panels.
  bare <- rep
  bare$x <- NULL
  expect_null(quindle:::report_series_specs(bare))
  expect_true(draws_without_error(plot(bare)))
})

test_that("the layout leaves no cell empty for any number of panels", {
  for (n in 1:10) {
    m <- quindle:::report_layout(3L, n)
    expect_identical(ncol(m), 3L)
    expect_setequal(m, seq_len(n + 3L))
  }
})

test_that("autoplot of a report: series facets, seasonal lags in red, bands, no empty facet slot", {
  skip_if_not_installed("ggplot2")
  rep <- identify_orders(USAccDeaths)
  b <- ggplot2::ggplot_build(ggplot2::autoplot(rep))
  lay <- b$layout$layout
  panels <- as.character(lay$panel)
  expect_length(panels, 9L)
  expect_identical(max(lay$ROW) * max(lay$COL), 9L)
  expect_true(all(startsWith(panels[1:3], c("the series", "ACF of diff(diff(x, lag = 12))", "PACF of"))))
  expect_true(any(grepl("^candidates by BIC weight", panels)))
  n <- length(diff(diff(USAccDeaths, lag = 12)))
  band <- qnorm(0.975) / sqrt(n)
  for (k in 2:3) {
    hl <- do.call(rbind, lapply(b$data, function(d) if ("yintercept" %in% names(d)) d[d$PANEL == k, ]))
    expect_true(all(vapply(c(-band, band), function(v) any(abs(hl$yintercept - v) < 1e-12), TRUE)))
    red <- do.call(rbind, lapply(b$data, function(d) {
      if (all(c("xend", "colour") %in% names(d))) d[d$PANEL == k & d$colour == "red", ]
    }))
    expect_identical(sort(unique(red$x)), c(12, 24))
  }
})
