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

aic <- call("rs_ic_order", x, "aic", "yw", NULL)
bic <- call("rs_ic_order", x, "bic", "yw", NULL)
cat(sprintf("\nAutoregressive order by information criteria (Yule-Walker, orders 0-%d):\n",
            length(aic$values) - 1L))
cat(sprintf("  AIC: order %d (AIC %.2f)\n", aic$order, aic$values[aic$order + 1L]))
cat(sprintf("  BIC: order %d (BIC %.2f)\n", bic$order, bic$values[bic$order + 1L]))
fh <- call("rs_fh_order", x, "pacf", "bic", 2, 0.05, NULL)
cat(sprintf("\nFine-Hwang order (pacf, bic rule c = 2): %d  (p_n = %d, tau = %.4f)\n",
            fh$order, fh$p_n, fh$tau))
jk <- call("rs_jirak_order", x, 0.05, NULL)
cat(sprintf("Jirak order q^(5) (alpha = 0.05): %d  (p_n = %d, tau = %.4f; per dimension %s)\n",
            jk$order, jk$p_n, jk$tau, paste(jk$per_dimension, collapse = " ")))

cat("\nOrder of integration by sequential unit-root tests (max_d = 2, default level):\n")
for (test in c("adf", "kpss")) {
  io <- call("rs_integration_order", x, 2L, NULL, test)
  cat(sprintf("  %-4s: d = %d (level %.4f; statistics %s against critical value %.4f)\n",
              toupper(test), io$d, io$alpha, paste(sprintf("%.4f", io$stats), collapse = ", "),
              io$crits[1]))
}
ea <- call("rs_eacf", x, 7L, 13L, 1.96)
cat("\nExtended ACF (x: |r| > 1.96 se; rows AR 0-7, columns MA 0-13):\n")
grid <- ifelse(ea$significant == 1, "x", "o")
dimnames(grid) <- list(0:7, 0:13)
print(grid, quote = FALSE)
cat(if (ea$found) sprintf("EACF vertex: ARMA(%d, %d)\n", ea$p, ea$q) else "EACF vertex: none\n")

hr <- call("rs_hannan_rissanen", x, 3L, 3L, FALSE)
cat(sprintf("Hannan-Rissanen (max 3, 3; long AR %d): ARMA(%d, %d)", hr$long_ar, hr$p, hr$q))
cat(sprintf(", phi %s, theta %s, sigma2 %.4f\n",
            paste(sprintf("%.4f", hr$phi), collapse = " "),
            paste(sprintf("%.4f", hr$theta), collapse = " "), hr$sigma2))
svc <- call("rs_svc_order", x, "logt", 2, NULL)
svt <- call("rs_hankel_svt_order", x, 1, NULL)
rank <- call("rs_hankel_rank_order", x, NULL, NULL)
cat("\nMcMillan degree (state dimension):\n")
cat(sprintf("  Bauer's SVC (ln T penalty, window %d): %d; canonical correlations %s\n", svc$f,
            svc$order, paste(sprintf("%.3f", svc$correlations), collapse = " ")))
cat(sprintf("  Hankel singular values above xi = %.3f (K = %d): %d\n", svt$xi, svt$k, svt$order))
cat(sprintf("  Sequential rank test (m = %d, alpha = %.4f): %d; p-values %s\n", rank$k,
            rank$alpha, rank$order, paste(format(rank$pvalues, digits = 3), collapse = " ")))
qn <- call("rs_qn", x)
cat(sprintf("\nQ_n robust scale %.4f (classical standard deviation %.4f)\n", qn, sd(x)))
racf <- call("rs_robust_acf", x, 10L)
cacf <- as.numeric(acf(x, lag.max = 10, plot = FALSE)$acf)
cat("Q_n-based robust autocorrelations beside the classical ones (lags 1-10):\n")
print(round(rbind(robust = setNames(racf[-1], 1:10), classical = cacf[-1]), 4))
