# How often quindle's answer finds the true orders of a simulated series,
# against forecast::auto.arima (Hyndman and Khandakar, 2008) on the same
# series, and the time each takes per series. The series come from
# bench/accuracy-gen.R, which says how they are drawn.
#
#   Rscript bench/accuracy.R [options]      (QUICK=1 for a run of a few minutes)
#
# Run with --help for the options. The table goes to build/accuracy.md (and
# is printed); --save keeps every series' answers for studying the misses.

usage <- "Usage: Rscript bench/accuracy.R [options]

  --lib PATH          library to load quindle from (default ./.lib)
  --reps N            series per non-seasonal (p, d, q) cell and n (default 100; QUICK=1: 8)
  --seasonal-reps N   series per monthly (p, d, q)(P, D, Q) cell and n (default 6; QUICK=1: 1)
  --n LIST            non-seasonal lengths (default 100,300,1000)
  --seasonal-n LIST   monthly lengths (default 144,240)
  --nonseasonal-only  only the non-seasonal series
  --seasonal-only     only the monthly series
  --cores K           series run in parallel by parallel::mclapply (default min(8, cores))
  --time-reps N,M     series per non-seasonal and per monthly cell and n timed again one at a
                      time after the parallel run, quindle and auto.arima alternating in this
                      process (default 10,2; QUICK=1: 2,1; 0,0 for none)
  --seed S            the study's seed; each case's seed derives from it and the case's key (default 20)
  --out FILE          the markdown table (default build/accuracy.md)
  --save FILE.rds     every series' true orders, coefficients, answers and times
  --from FILE.rds     only write the tables again, from a run saved by --save
  --build TEXT        how the table names the build (default: the commit of the work tree
                      the library sits in, when it sits in one, and the package's build date)
  --help              this text

A case is reproduced by its key and the seed:
  source(\"bench/accuracy-gen.R\"); accuracy_case(\"ns-n300-p1d0q2-r017\", seed = 20)$x
"

parse_args <- function(args) {
  quick <- nzchar(Sys.getenv("QUICK")) && Sys.getenv("QUICK") != "0"
  o <- list(lib = "./.lib", reps = if (quick) 8L else 100L, seasonal_reps = if (quick) 1L else 6L,
            n = c(100L, 300L, 1000L), seasonal_n = c(144L, 240L), nonseasonal = TRUE, seasonal = TRUE,
            cores = min(8L, parallel::detectCores()), seed = 20L, out = "build/accuracy.md", save = NULL, from = NULL, build = NULL,
            time_reps = if (quick) c(2L, 1L) else c(10L, 2L), quick = quick)
  flags <- c("--nonseasonal-only", "--seasonal-only", "--help")
  valued <- c("--lib", "--reps", "--seasonal-reps", "--n", "--seasonal-n", "--cores", "--seed", "--out", "--save",
              "--from", "--build", "--time-reps")
  i <- 1L
  while (i <= length(args)) {
    a <- args[i]
    val <- NULL
    if (grepl("=", a, fixed = TRUE)) {
      val <- sub("^[^=]*=", "", a)
      a <- sub("=.*$", "", a)
    }
    if (a %in% flags) {
      if (a == "--help") { cat(usage); quit(status = 0) }
      if (a == "--nonseasonal-only") o$seasonal <- FALSE
      if (a == "--seasonal-only") o$nonseasonal <- FALSE
    } else if (a %in% valued) {
      if (is.null(val)) {
        i <- i + 1L
        if (i > length(args)) stop("option ", a, " needs a value", call. = FALSE)
        val <- args[i]
      }
      int <- function(v) {
        r <- suppressWarnings(as.integer(strsplit(v, ",", fixed = TRUE)[[1L]]))
        if (!length(r) || anyNA(r) || any(r < 0L)) stop("option ", a, " needs whole numbers, got '", v, "'", call. = FALSE)
        r
      }
      switch(a,
             "--lib" = o$lib <- val, "--out" = o$out <- val, "--save" = o$save <- val, "--from" = o$from <- val, "--build" = o$build <- val,
             "--reps" = o$reps <- int(val)[1L], "--seasonal-reps" = o$seasonal_reps <- int(val)[1L],
             "--n" = o$n <- int(val), "--seasonal-n" = o$seasonal_n <- int(val),
             "--cores" = o$cores <- max(1L, int(val)[1L]), "--seed" = o$seed <- int(val)[1L],
             "--time-reps" = o$time_reps <- rep_len(int(val), 2L))
    } else {
      stop("unknown option '", a, "' (see --help)", call. = FALSE)
    }
    i <- i + 1L
  }
  if (!o$nonseasonal && !o$seasonal) stop("--seasonal-only and --nonseasonal-only exclude each other", call. = FALSE)
  o
}

`%||%` <- function(a, b) if (is.null(a)) b else a

script_dir <- function() {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1L])) else "bench"
}

opt <- parse_args(commandArgs(trailingOnly = TRUE))
source(file.path(script_dir(), "accuracy-gen.R"))

rate <- function(h) {
  ci <- wilson(sum(h), length(h))
  sprintf("%.3f (%.2f-%.2f)", mean(h), ci[1L], ci[2L])
}
ms <- function(t) sprintf("%.0f", 1000 * stats::median(t))

# Hit rates by n and overall. Exact means every order right, and, for a
# seasonal answer, the period too.
summary_table <- function(d, seasonal) {
  groups <- c(split(seq_len(nrow(d)), d$n), list(all = seq_len(nrow(d))))
  rows <- lapply(names(groups), function(g) {
    s <- d[groups[[g]], ]
    c(g, nrow(s),
      if (seasonal) c(rate(s$q_hit_seasonal), rate(s$a_hit_seasonal)),
      rate(s$q_hit_exact), rate(s$a_hit_exact), rate(s$q_hit_d), rate(s$a_hit_d),
      if (seasonal) c(rate(s$q_hit_D), rate(s$a_hit_D)),
      time_columns(s))
  })
  md_table(c("n", "series",
             if (seasonal) c("(p,d,q)(P,D,Q) quindle", "(p,d,q)(P,D,Q) auto.arima"),
             "(p,d,q) quindle", "(p,d,q) auto.arima", "d quindle", "d auto.arima",
             if (seasonal) c("D quindle", "D auto.arima"),
             "ms quindle", "ms auto.arima", "time ratio", "time ratio in workers"), rows)
}

# The per-series medians of the one-at-a-time pass (the series it timed) and
# the ratio of the medians measured in the workers (every series). A run
# without that pass (or saved before it existed) gives the workers' times.
time_columns <- function(s) {
  ratio <- function(a, q) sprintf("%.1f", stats::median(a) / stats::median(q))
  seq_ok <- if (is.null(s$q_time_seq)) logical(nrow(s)) else !is.na(s$q_time_seq) & !is.na(s$a_time_seq)
  tq <- if (any(seq_ok)) s$q_time_seq[seq_ok] else s$q_time
  ta <- if (any(seq_ok)) s$a_time_seq[seq_ok] else s$a_time
  c(ms(tq), ms(ta), ratio(ta, tq), ratio(s$a_time, s$q_time))
}

# The series that one got right and the other did not, with the exact
# two-sided McNemar (1947) test of equal hit rates on the same series.
paired_line <- function(d, col) {
  qa <- sum(d[[paste0("q_", col)]] & !d[[paste0("a_", col)]])
  aq <- sum(!d[[paste0("q_", col)]] & d[[paste0("a_", col)]])
  pv <- if (qa + aq) stats::binom.test(qa, qa + aq)$p.value else 1
  sprintf("Same series: quindle right and auto.arima wrong %d, the reverse %d (McNemar exact p = %.2g).", qa, aq, pv)
}

answer_text <- function(d, who, seasonal) {
  g <- function(k) d[[paste0(who, "_", k)]]
  a <- sprintf("(%s,%s,%s)", g("p"), g("d"), g("q"))
  if (seasonal) a <- paste0(a, sprintf("(%s,%s,%s)", g("P"), g("D"), g("Q")))
  a[is.na(g("p"))] <- "failed"
  a
}

# Where the misses are: by true order, each method's exact rate, quindle's
# rate for p, d, q (and P, D, Q) alone, and the most frequent answers of
# each.
cell_table <- function(d, seasonal, by = if (seasonal) "all" else "pdq") {
  key <- switch(by, pdq = sprintf("(%d,%d,%d)", d$p, d$d, d$q), PDQ = sprintf("(.,.,.)(%d,%d,%d)", d$P, d$D, d$Q),
                all = sprintf("(%d,%d,%d)(%d,%d,%d)", d$p, d$d, d$q, d$P, d$D, d$Q))
  hit <- if (seasonal) "hit_seasonal" else "hit_exact"
  parts <- if (seasonal) ord else ord[1:3]
  top <- function(a) {
    tab <- sort(table(a), decreasing = TRUE)
    tab <- tab[seq_len(min(3L, length(tab)))]
    paste(sprintf("%s %d", names(tab), as.integer(tab)), collapse = ", ")
  }
  qa <- answer_text(d, "q", seasonal)
  aa <- answer_text(d, "a", seasonal)
  if (by == "PDQ") {  # the seasonal part of the answers only
    qa <- sub("^\\([^)]*\\)", "(.,.,.)", qa)
    aa <- sub("^\\([^)]*\\)", "(.,.,.)", aa)
  }
  rows <- lapply(unique(key), function(k) {
    s <- key == k
    alone <- vapply(parts, function(o) sprintf("%.2f", mean(!is.na(d[[paste0("q_", o)]][s]) &
                                                             d[[paste0("q_", o)]][s] == d[[o]][s])), "")
    c(k, sum(s), sprintf("%.2f", mean(d[[paste0("q_", hit)]][s])), sprintf("%.2f", mean(d[[paste0("a_", hit)]][s])),
      paste(alone, collapse = " / "), top(qa[s]), top(aa[s]))
  })
  md_table(c("true order", "series", "quindle", "auto.arima", paste("quindle", paste(parts, collapse = " / "), "alone"),
             "quindle's most frequent answers", "auto.arima's"), rows)
}

render <- function(run) {
  out <- run$cases
  ns <- out[out$family == "nonseasonal", ]
  se <- out[out$family == "seasonal", ]
  md <- c("# Accuracy of the final answer: quindle against auto.arima", "",
          sprintf("quindle %s from `%s`%s; %s. forecast %s (auto.arima with its defaults), R %s.",
                  run$quindle_version, run$quindle, if (length(run$build) && nzchar(run$build)) paste0(" (", run$build, ")") else "",
                  if (run$has_arima_order) "answer: `arima_order(identify_orders(x))`"
                  else "answer: the report's consensus (p, d, q), which has no seasonal part",
                  run$forecast, run$r_version),
          sprintf("Seed %d; %d cores; measured %s; wall time %.0f s.", run$options$seed, run$options$cores,
                  format(run$date, "%Y-%m-%d %H:%M UTC", tz = "UTC"), run$wall), "",
          "Hit rates with 95 % Wilson intervals. Per-series median times in milliseconds from the",
          sprintf("one-at-a-time pass (%d series per non-seasonal cell and n, %d per monthly one, timed after", run$options$time_reps[1L] %||% 0L, run$options$time_reps[2L] %||% 0L),
          "the parallel run in one process, quindle and auto.arima alternating); time ratio =",
          "auto.arima's median over quindle's; time ratio in workers = the same from every series,",
          "each call timed in its worker while the other workers ran.", "")
  if (nrow(ns)) {
    md <- c(md, sprintf("## Non-seasonal ARIMA(p, d, q), p, q <= 2, d <= 1: %d series per cell and n", run$options$reps), "",
            summary_table(ns, FALSE), "", paired_line(ns, "hit_exact"), "")
  }
  if (nrow(se)) {
    md <- c(md, sprintf("## Monthly SARIMA(p, d, q)(P, D, Q)[12], each order 0 or 1: %d series per cell and n",
                        run$options$seasonal_reps), "",
            summary_table(se, TRUE), "", paired_line(se, "hit_seasonal"), "")
  }
  nf <- c(sum(!is.na(out$q_error)), sum(!is.na(out$a_error)))
  md <- c(md, sprintf("Failures (counted as misses): quindle %d, auto.arima %d of %d series.", nf[1L], nf[2L], nrow(out)), "")
  if (nf[1L]) {
    msg <- sort(table(out$q_error[!is.na(out$q_error)]), decreasing = TRUE)
    md <- c(md, "quindle's failures:", "", sprintf("- %d: %s", as.integer(msg), names(msg)), "")
  }
  if (nrow(ns)) md <- c(md, "## Non-seasonal, by true order (all n)", "", cell_table(ns, FALSE), "")
  if (nrow(se)) {
    md <- c(md, "## Monthly, by true seasonal order (all n and all (p, d, q))", "", cell_table(se, TRUE, "PDQ"), "",
            "## Monthly, by true order (all n)", "", cell_table(se, TRUE), "")
  }
  md
}

ord <- c("p", "d", "q", "P", "D", "Q")

if (!is.null(opt$from)) {
  run <- readRDS(opt$from)
} else {
  if (!dir.exists(opt$lib)) stop("no library at ", opt$lib, " (run make install, or give --lib)", call. = FALSE)
  lib <- normalizePath(opt$lib)
  suppressPackageStartupMessages({
    library(quindle, lib.loc = lib)
    if (!requireNamespace("forecast", quietly = TRUE)) stop("forecast is not installed (bash bench/deps.sh)", call. = FALSE)
  })
  quindle_path <- find.package("quindle")
  # Which build this is: the commit of the work tree the library sits in, if
  # it sits in one (a build in ./.lib), marked when that tree has changes
  # to the package's sources; otherwise only the package's build date.
  build <- if (!is.null(opt$build)) opt$build else local({
    top <- suppressWarnings(tryCatch(system2("git", c("-C", shQuote(dirname(lib)), "rev-parse", "--show-toplevel"),
                                              stdout = TRUE, stderr = FALSE), error = function(e) character(0)))
    built <- utils::packageDescription("quindle", lib.loc = lib)$Built
    if (length(top) && is.null(attr(top, "status")) && normalizePath(dirname(lib)) == normalizePath(top)) {
      head <- system2("git", c("-C", shQuote(top), "log", "-1", shQuote("--format=%h %cs")), stdout = TRUE)
      dirty <- system2("git", c("-C", shQuote(top), "status", "--porcelain", "--", "R", "src", "DESCRIPTION", "NAMESPACE"),
                       stdout = TRUE)
      sprintf("commit %s%s, built %s", head, if (length(dirty)) " with uncommitted changes" else "",
              sub(";.*$", "", sub("^[^;]*; [^;]*; ", "", built)))
    } else sprintf("built %s", sub(";.*$", "", sub("^[^;]*; [^;]*; ", "", built)))
  })
  # The final answer: arima_order() of the report where the build has it,
  # otherwise the report's consensus (p, d, q), which has no seasonal part.
  has_arima_order <- "arima_order" %in% getNamespaceExports("quindle")

  # Each answer is p, d, q, P, D, Q and the period (0 for none).
  quindle_answer <- function(x) {
    r <- quindle::identify_orders(x)
    if (has_arima_order) {
      a <- quindle::arima_order(r)
      so <- a$seasonal$order
      per <- a$seasonal$period
      if (is.null(so) || !length(so)) so <- c(0L, 0L, 0L)
      if (is.null(per) || !length(per) || is.na(per) || !any(so > 0)) per <- 0L
      c(as.integer(a$order), as.integer(so), as.integer(per))
    } else {
      c(r$consensus$p, r$consensus$d, r$consensus$q, 0L, 0L, 0L, 0L)
    }
  }
  auto_answer <- function(x) {
    # arimaorder() gives p, d, q and, for a seasonal model, P, D, Q and the period.
    a <- forecast::arimaorder(forecast::auto.arima(x))
    so <- if (length(a) >= 6L) as.integer(a[4:6]) else c(0L, 0L, 0L)
    c(as.integer(a[1:3]), so, if (length(a) >= 7L && any(so > 0)) as.integer(a[7L]) else 0L)
  }
  timed <- function(f, x) {
    t0 <- proc.time()[["elapsed"]]
    ans <- tryCatch(suppressWarnings(f(x)), error = function(e) structure(conditionMessage(e), class = "failed"))
    t <- proc.time()[["elapsed"]] - t0
    if (inherits(ans, "failed")) list(ans = rep(NA_integer_, 7L), time = t, error = unclass(ans))
    else list(ans = ans, time = t, error = NA_character_)
  }
  run_case <- function(i) {
    s <- case_series(cases[i, ])
    list(q = timed(quindle_answer, s$x), a = timed(auto_answer, s$x), coef = s$coef)
  }

  cases <- accuracy_cases(opt$seed, if (opt$nonseasonal) opt$n else integer(0),
                          if (opt$seasonal) opt$seasonal_n else integer(0), opt$reps, opt$seasonal_reps)
  if (is.null(cases) || !nrow(cases)) stop("no cases to run", call. = FALSE)
  cat(sprintf("accuracy: %d series (%d non-seasonal, %d monthly), quindle from %s (%s)%s, forecast %s, %d cores, seed %d\n",
              nrow(cases), sum(cases$family == "nonseasonal"), sum(cases$family == "seasonal"), quindle_path, build,
              if (has_arima_order) "" else ", consensus answer (no arima_order in this build)",
              as.character(utils::packageVersion("forecast")), opt$cores, opt$seed))

  # Both are run once before timing, so that neither pays for loading its code.
  invisible(timed(quindle_answer, stats::ts(stats::rnorm(144), frequency = 12)))
  invisible(timed(auto_answer, stats::ts(stats::rnorm(144), frequency = 12)))

  wall0 <- proc.time()[["elapsed"]]
  # auto.arima's time per series has a long tail (a minute for some short
  # monthly series), so the cases go to the workers in many small chunks, in
  # a fixed shuffled order, each chunk to the next free worker.
  res <- if (opt$cores > 1L) {
    chunks <- split(local({ set.seed(opt$seed); sample.int(nrow(cases)) }),
                    rep_len(seq_len(20L * opt$cores), nrow(cases)))
    done <- parallel::mclapply(chunks, function(ii) lapply(ii, run_case), mc.cores = opt$cores,
                               mc.preschedule = FALSE)
    if (any(vapply(done, function(r) !is.list(r), logical(1)))) stop("a worker failed", call. = FALSE)
    r <- vector("list", nrow(cases))
    for (j in seq_along(chunks)) r[chunks[[j]]] <- done[[j]]
    r
  } else lapply(seq_len(nrow(cases)), run_case)
  wall <- proc.time()[["elapsed"]] - wall0
  if (any(vapply(res, function(r) !is.list(r) || is.null(r$q), logical(1)))) {
    stop("series were lost by their workers", call. = FALSE)
  }

  take <- function(who) {
    m <- do.call(rbind, lapply(res, function(r) r[[who]]$ans))
    colnames(m) <- paste0(who, "_", c(ord, "s"))
    m
  }
  out <- cbind(cases, take("q"), take("a"))
  out$q_time <- vapply(res, function(r) r$q$time, 0)
  out$a_time <- vapply(res, function(r) r$a$time, 0)
  out$q_error <- vapply(res, function(r) r$q$error, "")
  out$a_error <- vapply(res, function(r) r$a$error, "")
  out$coef <- lapply(res, `[[`, "coef")
  # The one-at-a-time pass: the first time_reps series of each cell and n
  # again, in this process with the workers done, quindle and auto.arima
  # alternating (which goes first alternates too), so that neither's time
  # includes the other workers' load; a call's rank test then has the
  # machine's threads, as a user's single call has.
  rep_of <- as.integer(sub("^.*-r([0-9]+)$", "\\1", out$key))
  timed_again <- which(rep_of <= ifelse(out$family == "seasonal", opt$time_reps[2L], opt$time_reps[1L]))
  out$q_time_seq <- out$a_time_seq <- NA_real_
  if (length(timed_again)) {
    cat(sprintf("timing %d series one at a time\n", length(timed_again)))
    for (j in seq_along(timed_again)) {
      i <- timed_again[j]
      x <- case_series(cases[i, ])$x
      if (j %% 2L) {
        out$q_time_seq[i] <- timed(quindle_answer, x)$time
        out$a_time_seq[i] <- timed(auto_answer, x)$time
      } else {
        out$a_time_seq[i] <- timed(auto_answer, x)$time
        out$q_time_seq[i] <- timed(quindle_answer, x)$time
      }
    }
  }
  hit <- function(who, cols) {
    ok <- Reduce(`&`, lapply(cols, function(k) out[[paste0(who, "_", k)]] == out[[k]]))
    !is.na(ok) & ok
  }
  for (who in c("q", "a")) {
    seasonal_part <- out$P + out$D + out$Q > 0
    out[[paste0(who, "_hit_exact")]] <- hit(who, ord[1:3])
    out[[paste0(who, "_hit_seasonal")]] <- hit(who, ord) & (!seasonal_part | out[[paste0(who, "_s")]] %in% 12L)
    out[[paste0(who, "_hit_d")]] <- hit(who, "d")
    out[[paste0(who, "_hit_D")]] <- hit(who, "D")
  }
  run <- list(cases = out, options = opt, quindle = quindle_path, build = build,
              quindle_version = as.character(utils::packageVersion("quindle", lib.loc = lib)),
              has_arima_order = has_arima_order, forecast = as.character(utils::packageVersion("forecast")),
              r_version = as.character(getRversion()), date = Sys.time(), wall = wall)
  save_run(run, opt$save)
}

write_table(render(run), opt$out)
cat(sprintf("\nwrote %s%s\n", opt$out, if (is.null(opt$from) && !is.null(opt$save)) paste0(" and ", opt$save) else ""))
