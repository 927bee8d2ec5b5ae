# The level of the unit-root tests that choose d in identify_orders(): a
# sweep over the test (ADF, KPSS) and its level on the series of the
# accuracy study (bench/accuracy-gen.R), measuring how often the d step and
# the final answer find the true d, and how often the answer is the exact
# (p, d, q), or (p, d, q)(P, D, Q) for the monthly series.
#
#   Rscript bench/d_level.R [options]        (QUICK=1 for a run of a minute)
#
# Each setting runs the whole report, identify_orders(x, d.test = test,
# integration = list(alpha = level)), so the level reaches every place the
# report uses a unit-root test: the d step, the other test that stands in
# when it fails, and the disagreement of the two tests that lets the models
# at d - 1 compete. The level "rule" is the routine's own rule,
# 0.05 log 50 / log n (integration = list(alpha = NULL)); the setting
# "default" is identify_orders(x) with its defaults. Run with one seed to choose and another to confirm,
# so that the choice is not tuned to one draw.

usage <- "Usage: Rscript bench/d_level.R [options]

  --lib PATH          library to load quindle from (default ./.lib)
  --reps N            series per non-seasonal (p, d, q) cell and n (default 100; QUICK=1: 4)
  --seasonal-reps N   series per monthly cell and n (default 6; QUICK=1: 0); 0 skips them
  --n LIST            non-seasonal lengths (default 100,300,1000)
  --seasonal-n LIST   monthly lengths (default 144,240)
  --seeds LIST        the study seeds, each run in full (default 21,20)
  --levels LIST       levels of the sweep; 'rule' is 0.05 log 50 / log n (default 0.01,0.025,0.05,0.1,rule)
  --tests LIST        unit-root tests of the sweep (default adf,kpss)
  --settings LIST     test:level pairs to run instead of the grid of --tests and --levels,
                      e.g. adf:0.005,adf:0.01,kpss:0.1; 'default' is identify_orders(x) as it is
  --base SETTING      the setting the others are compared with on the same series (default adf:rule)
  --cores K           series run in parallel by parallel::mclapply (default 4)
  --out FILE          the markdown tables (default build/d_level.md)
  --save FILE.rds     every series' answers under every setting
  --from FILE.rds     only write the tables again, from a run saved by --save
  --help              this text
"

parse_args <- function(args) {
  quick <- nzchar(Sys.getenv("QUICK")) && Sys.getenv("QUICK") != "0"
  o <- list(lib = "./.lib", reps = if (quick) 4L else 100L, seasonal_reps = if (quick) 0L else 6L,
            n = c(100L, 300L, 1000L), seasonal_n = c(144L, 240L), seeds = c(21L, 20L),
            levels = c("0.01", "0.025", "0.05", "0.1", "rule"), tests = c("adf", "kpss"),
            settings = NULL, base = "adf:rule", cores = 4L, out = "build/d_level.md", save = NULL, from = NULL)
  i <- 1L
  while (i <= length(args)) {
    a <- args[i]
    val <- NULL
    if (grepl("=", a, fixed = TRUE)) {
      val <- sub("^[^=]*=", "", a)
      a <- sub("=.*$", "", a)
    }
    if (a == "--help") { cat(usage); quit(status = 0) }
    valued <- c("--lib", "--reps", "--seasonal-reps", "--n", "--seasonal-n", "--seeds", "--levels", "--tests",
                "--settings", "--base", "--cores", "--out", "--save", "--from")
    if (!a %in% valued) stop("unknown option '", a, "' (see --help)", call. = FALSE)
    if (is.null(val)) {
      i <- i + 1L
      if (i > length(args)) stop("option ", a, " needs a value", call. = FALSE)
      val <- args[i]
    }
    items <- strsplit(val, ",", fixed = TRUE)[[1L]]
    int <- function(v) {
      r <- suppressWarnings(as.integer(v))
      if (!length(r) || anyNA(r) || any(r < 0L)) stop("option ", a, " needs whole numbers, got '", val, "'", call. = FALSE)
      r
    }
    switch(a,
           "--lib" = o$lib <- val, "--out" = o$out <- val, "--save" = o$save <- val, "--from" = o$from <- val,
           "--base" = o$base <- val, "--tests" = o$tests <- items, "--settings" = o$settings <- items,
           "--levels" = {
             num <- suppressWarnings(as.numeric(items[items != "rule"]))
             if (anyNA(num) || any(num <= 0 | num >= 1)) stop("levels must lie in (0, 1) or be 'rule'", call. = FALSE)
             o$levels <- items
           },
           "--reps" = o$reps <- int(items)[1L], "--seasonal-reps" = o$seasonal_reps <- int(items)[1L],
           "--n" = o$n <- int(items), "--seasonal-n" = o$seasonal_n <- int(items), "--seeds" = o$seeds <- int(items),
           "--cores" = o$cores <- max(1L, int(items)[1L]))
    i <- i + 1L
  }
  if (!all(o$tests %in% c("adf", "kpss"))) stop("tests are adf and kpss", call. = FALSE)
  o
}

script_dir <- function() {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1L])) else "bench"
}

opt <- parse_args(commandArgs(trailingOnly = TRUE))
source(file.path(script_dir(), "accuracy-gen.R"))

settings <- if (is.null(opt$settings)) {
  expand.grid(level = opt$levels, test = opt$tests, stringsAsFactors = FALSE)[, c("test", "level")]
} else {
  parts <- strsplit(ifelse(opt$settings == "default", "default:default", opt$settings), ":", fixed = TRUE)
  level_ok <- function(v) v == "rule" || isTRUE(suppressWarnings(as.numeric(v) > 0 & as.numeric(v) < 1))
  ok <- vapply(parts, function(p) length(p) == 2L && ((p[1L] %in% c("adf", "kpss") && level_ok(p[2L])) ||
                                                     identical(p, c("default", "default"))), logical(1))
  if (!all(ok)) stop("--settings needs test:level pairs or 'default', e.g. adf:0.01,kpss:rule,default", call. = FALSE)
  data.frame(test = vapply(parts, `[`, "", 1L), level = vapply(parts, `[`, "", 2L), stringsAsFactors = FALSE)
}
settings$name <- ifelse(settings$test == "default", "default", paste0(settings$test, ":", settings$level))
if (!opt$base %in% settings$name) stop("--base must be one of the settings: ", paste(settings$name, collapse = ", "), call. = FALSE)

rate <- function(h) {
  ci <- wilson(sum(h), length(h))
  sprintf("%.3f (%.3f-%.3f)", mean(h), ci[1L], ci[2L])
}
# Paired against the base setting on the same series: the series that the
# setting got right and the base did not, the reverse, and the exact
# two-sided McNemar (1947) p-value.
paired <- function(h, b) {
  wins <- sum(h & !b)
  losses <- sum(!h & b)
  pv <- if (wins + losses) stats::binom.test(wins, wins + losses)$p.value else 1
  sprintf("+%d / -%d (p = %.2g)", wins, losses, pv)
}

ord <- c("p", "d", "q", "P", "D", "Q")

# One series under every setting: the d of the report's d step, and the
# answer's (p, d, q)(P, D, Q) and period (NA where the report failed).
run_series <- function(x) {
  out <- matrix(NA_integer_, nrow(settings), 8L, dimnames = list(settings$name, c("step_d", ord, "s")))
  for (k in seq_len(nrow(settings))) {
    lv <- settings$level[k]
    integ <- if (lv == "rule") list(alpha = NULL) else if (lv != "default") list(alpha = as.numeric(lv))
    r <- tryCatch(suppressWarnings(
      if (settings$name[k] == "default") quindle::identify_orders(x)
      else quindle::identify_orders(x, d.test = settings$test[k], integration = integ)), error = function(e) NULL)
    if (is.null(r)) next
    a <- quindle::arima_order(r)
    so <- a$seasonal$order
    per <- a$seasonal$period
    if (is.null(so) || !length(so)) so <- c(0L, 0L, 0L)
    if (is.null(per) || !length(per) || is.na(per) || !any(so > 0)) per <- 0L
    out[k, ] <- c(as.integer(r$d), as.integer(a$order), as.integer(so), as.integer(per))
  }
  out
}

run_seed <- function(seed) {
  cases <- accuracy_cases(seed, opt$n, if (opt$seasonal_reps > 0) opt$seasonal_n else integer(0),
                          opt$reps, opt$seasonal_reps)
  cat(sprintf("seed %d: %d series x %d settings on %d cores\n", seed, nrow(cases), nrow(settings), opt$cores))
  t0 <- proc.time()[["elapsed"]]
  one <- function(i) run_series(case_series(cases[i, ])$x)
  chunks <- split(local({ set.seed(seed); sample.int(nrow(cases)) }), rep_len(seq_len(20L * opt$cores), nrow(cases)))
  done <- parallel::mclapply(chunks, function(ii) lapply(ii, one), mc.cores = opt$cores, mc.preschedule = FALSE)
  if (any(vapply(done, function(r) !is.list(r), logical(1)))) stop("a worker failed", call. = FALSE)
  res <- vector("list", nrow(cases))
  for (j in seq_along(chunks)) res[chunks[[j]]] <- done[[j]]
  cat(sprintf("seed %d: %.0f s\n", seed, proc.time()[["elapsed"]] - t0))
  list(seed = seed, cases = cases, answers = simplify2array(res))  # settings x 8 x series
}

# The hits of one setting: d of the d step, d of the answer, the exact
# (p, d, q), and for monthly series the exact (p, d, q)(P, D, Q) with period 12.
hits <- function(run, k) {
  a <- run$answers[k, , ]
  cs <- run$cases
  eq <- function(col, truth) !is.na(a[col, ]) & a[col, ] == truth
  exact <- eq("p", cs$p) & eq("d", cs$d) & eq("q", cs$q)
  seasonal_part <- cs$P + cs$D + cs$Q > 0
  full <- exact & eq("P", cs$P) & eq("D", cs$D) & eq("Q", cs$Q) & (!seasonal_part | (!is.na(a["s", ]) & a["s", ] == 12L))
  list(step_d = eq("step_d", cs$d), d = eq("d", cs$d), exact = exact, full = full,
       failed = is.na(a["p", ]))
}

render <- function(runs) {
  md <- c("# The level of the d step of identify_orders()", "",
          sprintf("quindle %s; R %s; measured %s. Series from bench/accuracy-gen.R.", runs$version, runs$r_version,
                  format(runs$date, "%Y-%m-%d %H:%M UTC", tz = "UTC")),
          "Each setting is identify_orders(x, d.test = test, integration = list(alpha = level));",
          "'rule' is the level 0.05 log 50 / log n. Hit rates with 95 % Wilson intervals; 'vs base' counts the",
          sprintf("series the setting got right and the base (%s) missed, the reverse, and McNemar's exact p.", opt$base), "")
  base <- match(opt$base, settings$name)
  for (run in runs$runs) {
    for (fam in intersect(c("nonseasonal", "seasonal"), unique(run$cases$family))) {
      idx <- run$cases$family == fam
      groups <- c(split(which(idx), run$cases$n[idx]), list(all = which(idx)))
      hb <- hits(run, base)
      for (g in names(groups)) {
        ii <- groups[[g]]
        rows <- lapply(seq_len(nrow(settings)), function(k) {
          h <- hits(run, k)
          c(settings$name[k], length(ii), rate(h$step_d[ii]), rate(h$d[ii]), rate(h$exact[ii]),
            paired(h$exact[ii], hb$exact[ii]),
            if (fam == "seasonal") c(rate(h$full[ii]), paired(h$full[ii], hb$full[ii])),
            sum(h$failed[ii]))
        })
        md <- c(md, sprintf("## Seed %d, %s, n = %s", run$seed, fam, g), "",
                md_table(c("setting", "series", "d step", "answer d", "(p,d,q)", "(p,d,q) vs base",
                           if (fam == "seasonal") c("(p,d,q)(P,D,Q)", "(P,D,Q) vs base"), "failed"), rows), "")
      }
      # Where the d step goes wrong, by true d, over all n.
      rows <- lapply(seq_len(nrow(settings)), function(k) {
        a <- run$answers[k, "step_d", idx]
        td <- run$cases$d[idx]
        c(settings$name[k], vapply(0:1, function(t) {
          s <- td == t
          sprintf("%.3f / %.3f / %.3f", mean(a[s] < t, na.rm = TRUE), mean(a[s] == t, na.rm = TRUE), mean(a[s] > t, na.rm = TRUE))
        }, ""))
      })
      md <- c(md, sprintf("### Seed %d, %s: the d step by true d (under / right / over), all n", run$seed, fam), "",
              md_table(c("setting", "true d = 0", "true d = 1"), rows), "")
    }
  }
  md
}

if (!is.null(opt$from)) {
  runs <- readRDS(opt$from)
  settings <- runs$settings
} else {
  if (!dir.exists(opt$lib)) stop("no library at ", opt$lib, " (run make install, or give --lib)", call. = FALSE)
  lib <- normalizePath(opt$lib)
  suppressPackageStartupMessages(library(quindle, lib.loc = lib))
  invisible(run_series(stats::rnorm(100)))
  runs <- list(runs = lapply(opt$seeds, run_seed), settings = settings,
               version = as.character(utils::packageVersion("quindle", lib.loc = lib)),
               r_version = as.character(getRversion()), date = Sys.time(), options = opt)
  save_run(runs, opt$save)
}

write_table(render(runs), opt$out)
