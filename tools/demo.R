# The main job on a real series: Lake Huron levels 1875-1972 (datasets::LakeHuron).
.libPaths(c(normalizePath(".lib"), .libPaths()))
suppressPackageStartupMessages(library(quindle))
ns <- asNamespace("quindle")
call <- function(routine, ...) .Call(get(paste0("wrap__", routine), envir = ns), ...)

x <- as.numeric(datasets::LakeHuron)
cat(sprintf("Lake Huron annual levels, %d-%d (n = %d)\n\n",
            start(datasets::LakeHuron)[1], end(datasets::LakeHuron)[1], length(x)))

lev <- call("rs_levinson", x, 10L)
cat("Partial autocorrelations by Levinson-Durbin (lags 1-10):\n")
print(round(setNames(lev$pacf, 1:10), 4))
band <- 1.96 / sqrt(length(x))
sig <- which(abs(lev$pacf) > band)
cat(sprintf("Lags outside +/-1.96/sqrt(n) = %.3f: %s\n", band,
            if (length(sig)) paste(sig, collapse = ", ") else "none"))
cat(sprintf("Innovation variance: order 0 %.4f, order 2 %.4f\n", lev$sigma2[1], lev$sigma2[3]))

qn <- call("rs_qn", x)
cat(sprintf("\nQ_n robust scale %.4f (classical standard deviation %.4f)\n", qn, sd(x)))
racf <- call("rs_robust_acf", x, 10L)
cacf <- as.numeric(acf(x, lag.max = 10, plot = FALSE)$acf)
cat("Q_n-based robust autocorrelations beside the classical ones (lags 1-10):\n")
print(round(rbind(robust = setNames(racf[-1], 1:10), classical = cacf[-1]), 4))
