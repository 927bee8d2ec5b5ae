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

svc <- call("rs_svc_order", x, "logt", 2, NULL)
svt <- call("rs_hankel_svt_order", x, 1, NULL)
rank <- call("rs_hankel_rank_order", x, NULL, NULL)
cat("\nMcMillan degree (state dimension):\n")
cat(sprintf("  Bauer's SVC (ln T penalty, window %d): %d; canonical correlations %s\n", svc$f,
            svc$order, paste(sprintf("%.3f", svc$correlations), collapse = " ")))
cat(sprintf("  Hankel singular values above xi = %.3f (K = %d): %d\n", svt$xi, svt$k, svt$order))
cat(sprintf("  Sequential rank test (m = %d, alpha = %.4f): %d; p-values %s\n", rank$k,
            rank$alpha, rank$order, paste(format(rank$pvalues, digits = 3), collapse = " ")))
