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
  --reps N            series per non-seasonal (p, d, q) cell and n (default 100; QUICK=1: 10)
  --seasonal-reps N   series per monthly (p, d, q)(P, D, Q) cell and n (default 8; QUICK=1: 2)
  --n LIST            non-seasonal lengths (default 100,300,1000)
  --seasonal-n LIST   monthly lengths (default 144,240)
  --nonseasonal-only  only the non-seasonal series
  --seasonal-only     only the monthly series
  --cores K           series run in parallel by parallel::mclapply (default min(8, cores))
  --seed S            the study's seed; each case's seed derives from it and the case's key (default 20)
  --out FILE          the markdown table (default build/accuracy.md)
  --save FILE.rds     every series' true orders, coefficients, answers and times
  --help              this text

A case is reproduced by its key and the seed:
  source(\"bench/accuracy-gen.R\"); accuracy_case(\"ns-n300-p1d0q2-r017\", seed = 20)$x
"

parse_args <- function(args) {
  quick <- nzchar(Sys.getenv("QUICK")) && Sys.getenv("QUICK") != "0"
  o <- list(lib = "./.lib", reps = if (quick) 10L else 100L, seasonal_reps = if (quick) 2L else 8L,
            n = c(100L, 300L, 1000L), seasonal_n = c(144L, 240L), nonseasonal = TRUE, seasonal = TRUE,
            cores = min(8L, parallel::detectCores()), seed = 20L, out = "build/accuracy.md", save = NULL,
            quick = quick)
  flags <- c("--nonseasonal-only", "--seasonal-only", "--help")
  valued <- c("--lib", "--reps", "--seasonal-reps", "--n", "--seasonal-n", "--cores", "--seed", "--out", "--save")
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
             "--lib" = o$lib <- val, "--out" = o$out <- val, "--save" = o$save <- val,
             "--reps" = o$reps <- int(val)[1L], "--seasonal-reps" = o$seasonal_reps <- int(val)[1L],
             "--n" = o$n <- int(val), "--seasonal-n" = o$seasonal_n <- int(val),
             "--cores" = o$cores <- max(1L, int(val)[1L]), "--seed" = o$seed <- int(val)[1L])
    } else {
      stop("unknown option '", a, "' (see --help)", call. = FALSE)
    }
    i <- i + 1L
  }
  if (!o$nonseasonal && !o$seasonal) stop("--seasonal-only and --nonseasonal-only exclude each other", call. = FALSE)
  o
}

script_dir <- function() {
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1L])) else "bench"
}

opt <- parse_args(commandArgs(trailingOnly = TRUE))
source(file.path(script_dir(), "accuracy-gen.R"))

if (!dir.exists(opt$lib)) stop("no library at ", opt$lib, " (run make install, or give --lib)", call. = FALSE)
lib <- normalizePath(opt$lib)
suppressPackageStartupMessages({
  library(quindle, lib.loc = lib)
  if (!requireNamespace("forecast", quietly = TRUE)) stop("forecast is not installed (bash bench/deps.sh)", call. = FALSE)
})
quindle_path <- find.package("quindle")
# The final answer: arima_order() of the report where the build has it,
# otherwise the report's consensus (p, d, q), which has no seasonal part.
has_arima_order <- "arima_order" %in% getNamespaceExports("quindle")

quindle_answer <- function(x) {
  r <- quindle::identify_orders(x)
  if (has_arima_order) {
    a <- quindle::arima_order(r)
    so <- a$seasonal$order
    if (is.null(so) || !length(so)) so <- c(0L, 0L, 0L)
    c(as.integer(a$order), as.integer(so))
  } else {
    c(r$consensus$p, r$consensus$d, r$consensus$q, 0L, 0L, 0L)
  }
}

auto_answer <- function(x) {
  a <- forecast::arimaorder(forecast::auto.arima(x))
  # arimaorder() gives p, d, q and, for a seasonal model, P, D, Q and the period.
  c(as.integer(a[1:3]), if (length(a) >= 6L) as.integer(a[4:6]) else c(0L, 0L, 0L))
}

timed <- function(f, x) {
  t0 <- proc.time()[["elapsed"]]
  ans <- tryCatch(suppressWarnings(f(x)), error = function(e) structure(conditionMessage(e), class = "failed"))
  t <- proc.time()[["elapsed"]] - t0
  if (inherits(ans, "failed")) list(ans = rep(NA_integer_, 6L), time = t, error = unclass(ans))
  else list(ans = ans, time = t, error = NA_character_)
}

run_case <- function(i) {
  case <- cases[i, ]
  s <- case_series(case)
  q <- timed(quindle_answer, s$x)
  a <- timed(auto_answer, s$x)
  list(q = q, a = a, coef = s$coef)
}

cases <- accuracy_cases(opt$seed, if (opt$nonseasonal) opt$n else integer(0),
                        if (opt$seasonal) opt$seasonal_n else integer(0), opt$reps, opt$seasonal_reps)
if (is.null(cases) || !nrow(cases)) stop("no cases to run", call. = FALSE)

cat(sprintf("accuracy: %d series (%d non-seasonal, %d monthly), quindle from %s%s, forecast %s, %d cores, seed %d\n",
            nrow(cases), sum(cases$family == "nonseasonal"), sum(cases$family == "seasonal"), quindle_path,
            if (has_arima_order) " (arima_order)" else " (consensus; this build has no arima_order)",
            as.character(utils::packageVersion("forecast")), opt$cores, opt$seed))

# Both are run once before timing, so that neither pays for loading its code.
invisible(timed(quindle_answer, stats::ts(stats::rnorm(144), frequency = 12)))
invisible(timed(auto_answer, stats::ts(stats::rnorm(144), frequency = 12)))

wall0 <- proc.time()[["elapsed"]]
# auto.arima's time per series has a long tail (a minute for some short
# monthly series), so the cases go to the workers in many small chunks, in a
# fixed shuffled order, each chunk to the next free worker.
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
bad <- vapply(res, function(r) !is.list(r) || is.null(r$q), logical(1))
if (any(bad)) stop(sum(bad), " series were lost by their workers", call. = FALSE)

ord <- c("p", "d", "q", "P", "D", "Q")
take <- function(who) {
  m <- do.call(rbind, lapply(res, function(r) r[[who]]$ans))
  colnames(m) <- paste0(who, "_", ord)
  m
}
out <- cbind(cases, take("q"), take("a"))
out$q_time <- vapply(res, function(r) r$q$time, 0)
out$a_time <- vapply(res, function(r) r$a$time, 0)
out$q_error <- vapply(res, function(r) r$q$error, "")
out$a_error <- vapply(res, function(r) r$a$error, "")
out$coef <- lapply(res, `[[`, "coef")

hit <- function(who, cols) {
  ok <- Reduce(`&`, lapply(cols, function(k) out[[paste0(who, "_", k)]] == out[[k]]))
  !is.na(ok) & ok
}
for (who in c("q", "a")) {
  out[[paste0(who, "_hit_exact")]] <- hit(who, c("p", "d", "q"))
  out[[paste0(who, "_hit_seasonal")]] <- hit(who, ord)
  out[[paste0(who, "_hit_d")]] <- hit(who, "d")
  out[[paste0(who, "_hit_D")]] <- hit(who, "D")
}

if (!is.null(opt$save)) {
  dir.create(dirname(opt$save), showWarnings = FALSE, recursive = TRUE)
  saveRDS(list(cases = out, options = opt, quindle = quindle_path, has_arima_order = has_arima_order,
               forecast = as.character(utils::packageVersion("forecast")), date = Sys.time()), opt$save)
}

# Wilson's (1927) score interval for a binomial proportion, at 95 %.
wilson <- function(k, n, z = stats::qnorm(0.975)) {
  p <- k / n
  centre <- (p + z^2 / (2 * n)) / (1 + z^2 / n)
  half <- z * sqrt(p * (1 - p) / n + z^2 / (4 * n^2)) / (1 + z^2 / n)
  c(centre - half, centre + half)
}
rate <- function(h) {
  ci <- wilson(sum(h), length(h))
  sprintf("%.3f (%.2f-%.2f)", mean(h), ci[1L], ci[2L])
}
ms <- function(t) sprintf("%.1f", 1000 * stats::median(t))

summary_rows <- function(d, seasonal) {
  groups <- c(split(seq_len(nrow(d)), d$n), list(all = seq_len(nrow(d))))
  rows <- lapply(names(groups), function(g) {
    s <- d[groups[[g]], ]
    cells <- c(g, nrow(s),
               if (seasonal) c(rate(s$q_hit_seasonal), rate(s$a_hit_seasonal)),
               rate(s$q_hit_exact), rate(s$a_hit_exact), rate(s$q_hit_d), rate(s$a_hit_d),
               if (seasonal) c(rate(s$q_hit_D), rate(s$a_hit_D)),
               ms(s$q_time), ms(s$a_time), sprintf("%.1f", stats::median(s$a_time) / stats::median(s$q_time)))
    paste0("| ", paste(cells, collapse = " | "), " |")
  })
  head <- c("n", "series",
            if (seasonal) c("(p,d,q)(P,D,Q) quindle", "(p,d,q)(P,D,Q) auto.arima"),
            "(p,d,q) quindle", "(p,d,q) auto.arima", "d quindle", "d auto.arima",
            if (seasonal) c("D quindle", "D auto.arima"),
            "ms quindle", "ms auto.arima", "time ratio")
  c(paste0("| ", paste(head, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(head)), collapse = "|"), "|"), unlist(rows))
}

# Where the misses are: the hit rate by true order, and quindle's most
# frequent answers in each cell.
answer_text <- function(d, who, seasonal) {
  a <- if (seasonal) sprintf("(%s,%s,%s)(%s,%s,%s)", d[[paste0(who, "_p")]], d[[paste0(who, "_d")]], d[[paste0(who, "_q")]],
                             d[[paste0(who, "_P")]], d[[paste0(who, "_D")]], d[[paste0(who, "_Q")]])
    else sprintf("(%s,%s,%s)", d[[paste0(who, "_p")]], d[[paste0(who, "_d")]], d[[paste0(who, "_q")]])
  a[is.na(d[[paste0(who, "_p")]])] <- "failed"
  a
}
cell_rows <- function(d, seasonal) {
  key <- if (seasonal) sprintf("(%d,%d,%d)(%d,%d,%d)", d$p, d$d, d$q, d$P, d$D, d$Q) else sprintf("(%d,%d,%d)", d$p, d$d, d$q)
  hits <- if (seasonal) c("q_hit_seasonal", "a_hit_seasonal") else c("q_hit_exact", "a_hit_exact")
  qa <- answer_text(d, "q", seasonal)
  rows <- vapply(unique(key), function(k) {
    s <- key == k
    tab <- sort(table(qa[s]), decreasing = TRUE)[1:min(3L, length(unique(qa[s])))]
    top <- paste(sprintf("%s %d", names(tab), as.integer(tab)), collapse = ", ")
    sprintf("| %s | %d | %.2f | %.2f | %s |", k, sum(s), mean(d[[hits[1L]]][s]), mean(d[[hits[2L]]][s]), top)
  }, "")
  c("| true order | series | quindle | auto.arima | quindle's most frequent answers |", "|---|---|---|---|---|", rows)
}

md <- c("# Accuracy of the final answer: quindle against auto.arima", "",
        sprintf("quindle from `%s` (%s), forecast %s, R %s; seed %d; %d cores; %s; wall time %.0f s.",
                quindle_path, if (has_arima_order) "answer: arima_order(identify_orders(x))"
                else "answer: the report's consensus (p, d, q); no seasonal part",
                as.character(utils::packageVersion("forecast")), getRversion(), opt$seed, opt$cores,
                format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), wall), "",
        "Hit rates with 95 % Wilson intervals; times are per-series medians in milliseconds;",
        "time ratio = auto.arima's median time over quindle's.", "")
ns <- out[out$family == "nonseasonal", ]
se <- out[out$family == "seasonal", ]
if (nrow(ns)) {
  md <- c(md, sprintf("## Non-seasonal ARIMA(p, d, q), p, q <= 2, d <= 1 (%d per cell and n)", opt$reps), "",
          summary_rows(ns, FALSE), "")
}
if (nrow(se)) {
  md <- c(md, sprintf("## Monthly SARIMA(p, d, q)(P, D, Q)[12], every order 0 or 1 (%d per cell and n)", opt$seasonal_reps), "",
          summary_rows(se, TRUE), "")
}
fails <- c(quindle = sum(!is.na(out$q_error)), auto.arima = sum(!is.na(out$a_error)))
md <- c(md, sprintf("Failures (counted as misses): quindle %d, auto.arima %d of %d series.", fails[1L], fails[2L], nrow(out)), "")
if (nrow(ns)) md <- c(md, "## Non-seasonal exact (p, d, q) by true order, all n", "", cell_rows(ns, FALSE), "")
if (nrow(se)) md <- c(md, "## Monthly exact (p, d, q)(P, D, Q) by true order, all n", "", cell_rows(se, TRUE), "")

dir.create(dirname(opt$out), showWarnings = FALSE, recursive = TRUE)
writeLines(md, opt$out)
cat(md, sep = "\n")
cat(sprintf("\nwrote %s%s\n", opt$out, if (!is.null(opt$save)) paste0(" and ", opt$save) else ""))
