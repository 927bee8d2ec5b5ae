# The model choice of identify_orders(): the families propose (p, q) pairs
# (and, for a seasonal series, small seasonal pairs (P, Q)), every candidate
# gets initial estimates from Hannan-Rissanen regressions, the exact Gaussian
# likelihood ranks them, and the few best are fitted by maximum likelihood
# (stats::arima). The answer is the fitted candidate with the smallest BIC.
#
# Only the best `refit` candidates by the likelihood at their initial
# estimates are optimised: the exact likelihood at a consistent initial
# estimate is within O_p(1) of its maximum (Hannan and Rissanen, 1982), so
# the screen rarely drops the candidate the full fits would choose, and one
# Kalman filter pass costs a small fraction of an optimisation.

choice_criteria <- c("bic", "aicc", "aic")

# The candidates, one row per (p, q, P, Q), with the methods that proposed
# each (a "support" count of the methods whose own estimate it is). Every
# (p, q) meets every seasonal pair (P, Q) of period s, except that a (p, q)
# with p + q >= s meets only (0, 0): its own lags reach the seasonal lag
# already, so the seasonal terms would describe those lags twice, and the
# product's state dimension (p + sP or q + sQ + 1, above 2s) makes its
# likelihood the screen's most costly. On the 1,536 monthly series of the
# accuracy study's seeds 20 and 21, every series kept its hit or miss
# without them, and the report took about a quarter less time.
choice_candidates <- function(results, seasonal_pairs, s = 1L) {
  # Every proposal in order (p, q, who, whether it is that method's own
  # estimate), then one row per distinct (p, q) in the order of its first
  # proposal.
  pp <- qq <- integer(0)
  lab <- character(0)
  votes <- logical(0)
  hr <- results$hr
  if (!is.null(hr) && !is_failure(hr)) {
    pp <- hr$p
    qq <- hr$q
    lab <- "Hannan-Rissanen"
    votes <- TRUE
    cr <- hr$criterion
    if (is.matrix(cr)) {
      # Its neighbours in the grid, and the three best pairs of its criterion.
      p <- hr$p + c(-1L, 1L, 0L, 0L)
      q <- hr$q + c(0L, 0L, -1L, 1L)
      inside <- p >= 0 & q >= 0 & p < nrow(cr) & q < ncol(cr)
      inside[inside] <- !is.na(cr[cbind(p[inside], q[inside]) + 1L])
      best <- order(cr, na.last = NA)
      best <- best[seq_len(min(3L, length(best)))] - 1L
      pp <- c(pp, p[inside], best %% nrow(cr))
      qq <- c(qq, q[inside], best %/% nrow(cr))
      lab <- c(lab, rep(c("HR neighbour", "HR runner-up"), c(sum(inside), length(best))))
      votes <- c(votes, logical(sum(inside) + length(best)))
    }
  }
  eacf <- results$eacf
  if (!is.null(eacf) && !is_failure(eacf) && !is.na(eacf$p)) {
    pp <- c(pp, eacf$p)
    qq <- c(qq, eacf$q)
    lab <- c(lab, "EACF")
    votes <- c(votes, TRUE)
  }
  ar <- names(results)[vapply(results, function(r) {
    !is_failure(r) && inherits(r, c("ar_order", "threshold_order", "jirak_order"))
  }, logical(1))]
  ar_p <- vapply(results[ar], function(r) as.integer(r$order), integer(1))
  # (0, 0), and the small models every search of this kind starts from
  # (Hyndman and Khandakar, 2008): with seasonal terms the families' pairs
  # are less reliable, since seasonal structure left in the series distorts
  # them.
  pp <- as.integer(c(pp, ar_p, 0L, 1L, 0L, 1L))
  qq <- as.integer(c(qq, integer(length(ar)), 0L, 0L, 1L, 1L))
  lab <- c(lab, family_label(ar), "white noise", rep("small model", 3L))
  votes <- c(votes, rep(TRUE, length(ar)), logical(4L))
  given <- !is.na(pp) & !is.na(qq)
  pp <- pp[given]
  qq <- qq[given]
  lab <- lab[given]
  votes <- votes[given]
  key <- pp * 1000003L + qq
  first <- !duplicated(key)
  m <- sum(first)
  row <- match(key, key[first])
  support <- tabulate(row[votes], nbins = m)
  # Who proposed each row, each name once: runner-up and neighbour labels
  # only where the choice itself is not, and "small model" only alone.
  once <- !duplicated(paste(row, lab))
  u_row <- row[once]
  u_lab <- lab[once]
  has <- function(what) tabulate(u_row[u_lab == what], nbins = m)[u_row] > 0L
  drop <- (u_lab == "small model" & tabulate(u_row, nbins = m)[u_row] > 1L) |
    (u_lab %in% c("HR neighbour", "HR runner-up") & has("Hannan-Rissanen")) |
    (u_lab == "HR runner-up" & has("HR neighbour"))
  u_row <- u_row[!drop]
  u_lab <- u_lab[!drop]
  by <- vapply(seq_len(m), function(i) paste(u_lab[u_row == i], collapse = ", "), "")
  k <- nrow(seasonal_pairs)
  P <- rep(as.integer(seasonal_pairs[, 1L]), m)
  Q <- rep(as.integer(seasonal_pairs[, 2L]), m)
  p <- rep(pp[first], each = k)
  q <- rep(qq[first], each = k)
  keep <- (P == 0L & Q == 0L) | p + q < s
  structure(list(p = p[keep], q = q[keep], support = rep(support, each = k)[keep],
                 proposed_by = rep(by, each = k)[keep], P = P[keep], Q = Q[keep]),
            class = "data.frame", row.names = .set_row_names(sum(keep)))
}

# The labels of the AR-type methods' results in the table of candidates.
family_label <- function(label) {
  out <- sub("^ar_", "", label)
  out[label == "fh"] <- "Fine-Hwang"
  out[label == "jirak"] <- "Jirak"
  out
}

# The residuals of a long autoregression of z (Yule-Walker), the innovations
# of the Hannan-Rissanen regressions; NA for the first `order` values. The
# values of stats::ar.yw(z, aic = FALSE, order.max = order, demean = FALSE)
# to the bit, without its copies of the series and its n x (order + 1)
# matrix of lagged values: the autocovariances of stats::acf, the
# Durbin-Levinson recursion of stats::acf2AR (the routine ar.yw runs on
# them), and the residual sum_j c_j z_(t-j), c = (1, -a), accumulated lag by
# lag from zero as the matrix-vector product of ar.yw accumulates it (a
# lag whose coefficient is zero is skipped, as there), a block of t at a
# time.
long_ar_residuals <- function(z, order) {
  n <- length(z)
  order <- max(1L, min(order, n %/% 3L))
  if (order >= n) stop("'order.max' must be < 'n.obs'")
  a <- yw_coefficients(z, order)
  cf <- c(1, -a)
  e <- rep(NA_real_, n)
  for (r in split_rows(n - order, hr_grid_block)) {
    lo <- order + r[1L]
    hi <- order + r[length(r)]
    acc <- numeric(length(r))
    for (j in seq_along(cf)) {
      if (cf[j] != 0) acc <- acc + cf[j] * z[(lo - j + 1L):(hi - j + 1L)]
    }
    e[lo:hi] <- acc
  }
  e
}

# The Yule-Walker AR(order) coefficients of z taken as centred (the
# autocovariances about zero), as stats::ar.yw(z, aic = FALSE, order.max =
# order, demean = FALSE) computes them. z is handed to stats::acf as a
# one-column ts matrix, which it uses as it is (a plain vector it copies
# twice).
yw_coefficients <- function(z, order) {
  zm <- z
  dim(zm) <- c(length(z), 1L)
  attr(zm, "tsp") <- c(1, length(z), 1)
  class(zm) <- "ts"
  r <- stats::acf(zm, lag.max = order, type = "covariance", plot = FALSE, na.action = stats::na.pass,
                  demean = FALSE)$acf
  zm <- NULL
  if (r[1L] == 0) stop("zero-variance series")
  unname(stats::acf2AR(r)[order, ])
}

# The AR order chosen by AIC among 0, ..., order.max, its coefficients and
# its innovation variance: the fields `order`, `ar` and `var.pred` of
# stats::ar.yw(y, order.max = order.max) to the bit (its errors included),
# without the residuals it computes as well (an n x (order + 1) matrix of
# lagged values for them). As there, the series is centred twice, by its
# mean and again inside the autocovariances; the innovation variances are
# those of the Durbin-Levinson recursion, v_0 = c_0 and
# v_l = v_(l-1) (1 - a_ll^2) with the partial autocorrelations a_ll
# (stats::acf2AR's diagonal), in that recursion's arithmetic.
yw_aic <- function(y, order.max) {
  n <- length(y)
  order.max <- floor(order.max)
  if (order.max < 1L) stop("'order.max' must be >= 1")
  if (order.max >= n) stop("'order.max' must be < 'n.obs'")
  zm <- y - .colMeans(y, n, 1L, na.rm = TRUE)
  zm <- zm - .colMeans(zm, n, 1L, na.rm = TRUE)
  dim(zm) <- c(n, 1L)
  attr(zm, "tsp") <- c(1, n, 1)
  class(zm) <- "ts"
  xacf <- stats::acf(zm, lag.max = order.max, type = "covariance", plot = FALSE,
                     na.action = stats::na.pass, demean = FALSE)$acf
  zm <- NULL
  if (xacf[1L] == 0) stop("zero-variance series")
  r <- as.double(drop(xacf))
  coefs <- unname(stats::acf2AR(r))
  vars <- numeric(order.max)
  vars[1L] <- (1 - coefs[1L, 1L] * coefs[1L, 1L]) * r[1L]
  for (l in seq_len(order.max - 1L) + 1L) vars[l] <- vars[l - 1L] * (1 - coefs[l, l] * coefs[l, l])
  var.pred <- c(r[1L], vars)
  xaic <- n * log(var.pred) + 2 * (0L:order.max) + 2
  xaic <- xaic - min(xaic)
  order <- (0L:order.max)[xaic == 0L]
  if (length(order) != 1L || is.na(order)) stop("no single order of smallest AIC")
  ar <- if (order) coefs[order, seq_len(order)] else numeric()
  var.pred <- var.pred[order + 1L]
  var.pred <- var.pred * n/(n - (order + 1L))
  # (ar.yw's asymptotic variance of the coefficients, whose solve() can fail.)
  if (order) solve(stats::toeplitz(r[seq_len(order)]))
  list(order = order, ar = ar, var.pred = var.pred)
}

# Hannan-Rissanen regression of z (already centred) on its lags 1..p and
# s, ..., Ps and on the innovation estimates e at lags 1..q and s, ..., Qs
# (an additive approximation of the multiplicative seasonal model, good enough
# as a start). Coefficients are shrunk until the AR parts are stationary and
# the MA parts invertible, as a start for the likelihood must be. The
# regression uses the rows t after the largest lag and e's missing values
# (`e_missing`, their number, at its start); with fewer than k + 3 of them
# (or none) the start is zero.
hr_start <- function(z, e, p, q, P, Q, s, e_missing = sum(is.na(e))) {
  arl <- c(seq_len(p), s * seq_len(P))
  mal <- c(seq_len(q), s * seq_len(Q))
  k <- length(arl) + length(mal)
  coef <- numeric(k)
  n <- length(z)
  first <- max(c(arl, mal + e_missing, 0L)) + 1L
  if (k && n - first + 1L > k + 2L) {
    # The design, column by column from the series (the QR least squares
    # below copies it once more; no other n x k matrix is made).
    X <- matrix(0, n - first + 1L, k)
    for (j in seq_along(arl)) X[, j] <- z[(first - arl[j]):(n - arl[j])]
    for (j in seq_along(mal)) X[, length(arl) + j] <- e[(first - mal[j]):(n - mal[j])]
    zt <- z[first:n]
    # (Rows start after the innovations' missing values, so all are
    # complete unless e has gaps.)
    if (anyNA(X)) {
      ok <- stats::complete.cases(X)
      X <- X[ok, , drop = FALSE]
      zt <- zt[ok]
    }
    if (length(zt) > k + 2L) {
      # The QR least squares of lm.fit without its bookkeeping; a column it
      # finds collinear (rank below k) leaves the start at zero.
      fit <- tryCatch(stats::.lm.fit(X, zt), error = function(err) NULL)
      X <- NULL
      if (!is.null(fit) && fit$rank == k && all(is.finite(fit$coefficients))) coef <- fit$coefficients
    }
  }
  list(phi = shrink_roots(coef[seq_len(p)], -1), theta = shrink_roots(coef[p + P + seq_len(q)], 1),
       Phi = shrink_roots(coef[p + seq_len(P)], -1), Theta = shrink_roots(coef[p + P + q + seq_len(Q)], 1))
}

# Shrinks a polynomial 1 + sign * (c_1 B + ... + c_k B^k) towards 1 until its
# roots lie outside the circle of radius 1.05.
shrink_roots <- function(co, sign) {
  if (!length(co)) return(co)
  for (i in 1:50) {
    # A linear polynomial's root has modulus 1 / |c_1|, which is what
    # polyroot returns for it to the bit.
    outside <- if (length(co) == 1L) 1 / abs(co) > 1.05 else all(Mod(polyroot(c(1, sign * co))) > 1.05)
    if (outside) return(co)
    co <- co * 0.85
  }
  co * 0
}

# The AR and MA polynomials of the multiplicative model, in the
# conventions of stats::arima: phi(B) = 1 - sum phi_i B^i, theta(B) = 1 +
# sum theta_i B^i.
expand_arma <- function(phi, theta, Phi, Theta, s) {
  mult <- function(a, A, sign) {
    poly <- c(1, sign * a)
    if (length(A)) {
      sp <- numeric(s * length(A) + 1L)
      sp[1L] <- 1
      sp[s * seq_along(A) + 1L] <- sign * A
      poly <- stats::convolve(poly, rev(sp), type = "open")
    }
    sign * poly[-1L]
  }
  list(phi = mult(phi, Phi, -1), theta = mult(theta, Theta, 1))
}

# -2 log-likelihood of z (centred) under the ARMA model, exact (Kalman filter
# from the stationary initial state), as stats::arima computes it.
exact_m2ll <- function(z, phi, theta) {
  native <- arima_native()
  n <- length(z)
  mod <- arma_model(phi, theta)
  # stats::KalmanLike's value, from its compiled routine without the wrapper
  # where there is one.
  lik <- if (is.null(native)) {
    stats::KalmanLike(z, mod, nit = 0L, update = FALSE)$Lik
  } else {
    x <- .Call(native$KalmanLike, z, mod, 0L, FALSE, FALSE)
    0.5 * (log(x[1L]) + x[2L])
  }
  2 * n * lik + n + n * log(2 * pi)
}

# stats::makeARIMA(phi, theta, Delta = numeric(0)): the state-space form of a
# stationary ARMA model (Harvey's, with the stationary initial covariance of
# Gardner, Harvey and Phillips, 1980), the same values without the general
# case's steps. Coefficients with NA go to makeARIMA, which warns of them.
arma_model <- function(phi, theta) {
  native <- arima_native()
  if (is.null(native) || anyNA(phi) || anyNA(theta)) return(stats::makeARIMA(phi, theta, Delta = numeric(0)))
  p <- length(phi)
  q <- length(theta)
  r <- max(p, q + 1L)
  tm <- matrix(0, r, r)
  if (p > 0) tm[1L:p, 1L] <- phi
  if (r > 1L) tm[cbind(1L:(r - 1L), 2L:r)] <- 1
  if (q < r - 1L) theta <- c(theta, rep.int(0, r - 1L - q))
  rv <- c(1, theta)
  # (V = rv %o% rv: outer() computes it by this tcrossprod.)
  list(phi = phi, theta = theta, Delta = numeric(0), Z = c(1, rep.int(0, r - 1L)), a = numeric(r),
       P = matrix(0, r, r), T = tm, V = tcrossprod(rv, rv), h = 0, Pn = state_cov(phi, theta, native))
}

# The stationary covariance of the initial state (Gardner, Harvey and
# Phillips, 1980), as makeARIMA and arima's update of the model compute it:
# getQ0 for a state of dimension above 1, else 1 / (1 - phi^2) or 1.
state_cov <- function(phi, theta, native) {
  if (max(length(phi), length(theta) + 1L) > 1L) return(.Call(native$getQ0, phi, theta))
  matrix(if (length(phi)) 1 / (1 - phi^2) else 1, 1L, 1L)
}

# The likelihood step. y is the differenced series, s the period (1 when not
# seasonal), mean whether the model has a mean (no differencing). Returns the
# table of candidates with their criterion, the fits made, and the index of
# the choice.
choose_model <- function(y, results, s, seasonal_pairs, mean, criterion = "bic", refit = 3L,
                         long_ar = NULL) {
  cand <- choice_candidates(results, seasonal_pairs, s)
  n <- length(y)
  mu <- if (mean) base::mean(y) else 0
  # (y itself without a mean: y - 0 has the same bits, -0 included.)
  z <- if (mean) y - mu else y
  f <- long_ar %||% max(1L, floor(10 * log10(n)))
  if (s > 1L && any(seasonal_pairs[, 2L] > 0)) f <- max(f, s + 1L)
  e <- long_ar_residuals(z, min(f, n %/% 3L))
  k_mean <- as.integer(mean)
  e_missing <- sum(is.na(e))
  starts <- vector("list", nrow(cand))
  screen <- rep(NA_real_, nrow(cand))
  cp <- cand$p
  cq <- cand$q
  cP <- cand$P
  cQ <- cand$Q
  for (i in seq_len(nrow(cand))) {
    st <- hr_start(z, e, cp[i], cq[i], cP[i], cQ[i], s, e_missing)
    starts[[i]] <- st
    ex <- expand_arma(st$phi, st$theta, st$Phi, st$Theta, s)
    k <- cp[i] + cq[i] + cP[i] + cQ[i] + k_mean + 1L
    m2 <- tryCatch(exact_m2ll(z, ex$phi, ex$theta), error = function(err) NA_real_)
    screen[i] <- info_criterion(m2, k, n, criterion)
  }
  cand$screen <- screen
  cand$value <- NA_real_
  cand$loglik <- NA_real_
  cand$fitted <- FALSE
  cand$note <- NA_character_
  fits <- vector("list", nrow(cand))
  # The best `refit` by the screen are optimised; a failed fit is a note on
  # its candidate, and the next one by the screen is fitted in its place.
  ok <- 0L
  for (i in order(cand$screen, cand$p + cand$q + cand$P + cand$Q, na.last = NA)) {
    if (ok >= refit) break
    fr <- fit_candidate(y, list(p = cp[i], q = cq[i], P = cP[i], Q = cQ[i]), starts[[i]], s, mean, mu)
    cand$fitted[i] <- TRUE
    if (is.character(fr)) {
      cand$note[i] <- fr
      next
    }
    ok <- ok + 1L
    fits[[i]] <- fr
    k <- length(fr$coef) + 1L
    cand$loglik[i] <- fr$loglik
    cand$value[i] <- info_criterion(-2 * fr$loglik, k, n, criterion)
  }
  best <- pick_candidate(cand)
  list(table = cand, fits = fits, best = best, criterion = criterion, n = n)
}

info_criterion <- function(m2ll, k, n, criterion) {
  switch(criterion,
         bic = m2ll + k * log(n),
         aic = m2ll + 2 * k,
         aicc = m2ll + 2 * k + 2 * k * (k + 1) / max(n - k - 1, 1))
}

# The candidate with the smallest criterion; ties (equal values) go to the
# model with fewer coefficients, then the smaller p. A table where no fit
# succeeded falls back on the screen at the initial estimates.
pick_candidate <- function(cand) {
  v <- if (any(!is.na(cand$value))) cand$value else cand$screen
  if (all(is.na(v))) return(NA_integer_)
  order(v, cand$p + cand$q + cand$P + cand$Q, cand$p, na.last = NA)[1L]
}

# One maximum-likelihood fit, started from the Hannan-Rissanen estimates; a
# failure is returned as its message. The mean, when the model has one, is
# the sample mean (asymptotically efficient for an ARMA series; Brockwell and
# Davis, 1991, Section 7.1), so that the optimiser works on the ARMA
# coefficients only; it counts as a coefficient of the criterion.
fit_candidate <- function(y, row, st, s, mean, mu) {
  init <- c(st$phi, st$theta, st$Phi, st$Theta)
  seasonal <- list(order = c(row$P, 0L, row$Q), period = s)
  z <- if (mean) y - mu else y
  warn <- NULL
  arima0 <- function(method, init) {
    arima_fit(z, order = c(row$p, 0L, row$q), seasonal = seasonal, include.mean = FALSE,
              method = method, init = init)
  }
  fit <- withCallingHandlers(
    tryCatch(ml_fit(z, row, s, init) %||% arima0("ML", if (length(init)) init),
             error = function(err) conditionMessage(err)),
    warning = function(w) {
      warn <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  if (is.character(fit)) {
    # A start the optimiser cannot leave: retry from the conditional sum of squares.
    fit <- tryCatch(suppressWarnings(ml_fit(z, row, s, NULL, css = TRUE) %||% arima0("CSS-ML", NULL)),
                    error = function(err) conditionMessage(err))
    if (is.character(fit)) return(sprintf("fit failed: %s", fit))
  }
  if (!is.finite(fit$loglik)) return("fit failed: non-finite likelihood")
  if (mean) fit$coef <- c(fit$coef, intercept = mu)
  fit$note <- if (!is.null(warn)) sprintf("fit warned: %s", warn)
  fit
}

# stats::arima without the Hessian of its optimiser. arima differentiates the
# likelihood numerically at the optimum (4 k^2 likelihood evaluations for k
# coefficients, a third of a fit's time) only for `var.coef`; the likelihood
# step uses the coefficients, the likelihood and sigma^2, which do not depend
# on it. The copy of arima finds this `optim` first: it runs stats::optim
# as asked, with hessian = FALSE, and returns a unit Hessian so that arima's
# own code goes on as before; `var.coef` is dropped from the result, and so
# are the residuals (n values, unused, which a long series' fits would hold
# until the choice is made). A fit whose Hessian is singular or not finite
# (a flat likelihood, as with cancelling AR and MA factors) stands here,
# where arima would have failed.
arima_fit <- function(...) {
  fit <- arima_without_hessian()(...)
  fit$var.coef <- NULL
  fit$residuals <- NULL
  fit
}

arima_without_hessian <- function() {
  f <- stats::arima
  environment(f) <- list2env(list(optim = optim_without_hessian), parent = environment(stats::arima))
  f
}

optim_without_hessian <- function(par, fn, gr = NULL, ..., hessian = FALSE) {
  res <- stats::optim(par, fn, gr, ..., hessian = FALSE)
  if (hessian) res$hessian <- diag(length(par))
  res
}

# The maximum-likelihood fit of stats::arima(z, order = c(p, 0, q), seasonal
# = list(order = c(P, 0, Q), period = s), include.mean = FALSE, method =
# "ML", init = init) without the Hessian, step for step as arima takes it
# (R 4.2) but for one step: the start checked, transformed to arima's
# unconstrained AR parameters once (arima transforms a given ML start twice,
# which moves every AR start and turns an AR partial autocorrelation above
# tanh(1) = 0.76 into NaN, so that the Hannan-Rissanen start of a strongly
# autocorrelated series was lost and the fit began again from the
# conditional sum of squares), the MA parts inverted, BFGS on arima's
# objective (the exact likelihood by its Kalman filter, ARIMA_Like), the MA
# parts inverted again, and the final filter pass for sigma^2. The objective
# is arima's without the R around it (a copy of the model, an error handler
# and the regression terms on each evaluation): the same compiled routines
# on the same arguments, so the same values, in half the time. With css =
# TRUE it is arima's CSS-ML, to the bit. Returns the coefficients, sigma^2,
# the likelihood and arma; NULL where this path does not go (a start arima
# refuses, an evaluation that fails or warns, or an R without those
# routines), and arima itself then runs. A convergence code is raised as
# arima raises it.
ml_fit <- function(z, row, s, init, css = FALSE) {
  native <- arima_native()
  p <- row$p
  q <- row$q
  P <- row$P
  Q <- row$Q
  z <- as.double(z)
  n <- length(z)
  k <- p + q + P + Q
  if (css) init <- numeric(k)
  if (is.null(native) || length(init) != k || anyNA(init) || anyNA(z) || !n || (css && !k)) return(NULL)
  arma <- as.integer(c(p, q, P, Q, s, 0L, 0L))
  scale <- rep(1, k)
  stationary <- function(ar) {
    k <- max(which(c(1, -ar) != 0)) - 1
    !k || all(Mod(polyroot(c(1, -ar[1L:k]))) > 1)
  }
  ar_ok <- function(co) (p == 0L || stationary(co[1L:p])) && (P == 0L || stationary(co[p + q + 1L:P]))
  if (!css && !ar_ok(init)) return(NULL)
  ma <- c(if (q > 0L) list(p + 1L:q), if (Q > 0L) list(p + q + P + 1L:Q))
  invert <- function(co) {
    for (ind in ma) co[ind] <- ma_invert(co[ind])
    co
  }
  fit <- tryCatch(withCallingHandlers({
    if (css) {
      # CSS-ML: the conditional sum of squares from zero first (its first p +
      # sP residuals conditioned on), its estimates the start of the ML fit.
      ncond <- as.integer(p + s * P)
      css_fn <- function(par) {
        tr <- .Call(native$transPars, par, arma, FALSE)
        0.5 * log(.Call(native$CSS, z, arma, tr[[1L]], tr[[2L]], ncond, FALSE))
      }
      res <- stats::optim(init, css_fn, method = "BFGS", control = list(parscale = scale))
      if (res$convergence == 0) init <- res$par
      if (!ar_ok(init)) stop("non-stationary AR part from CSS")
      init <- invert(.Call(native$Invtrans, init, arma))
    } else {
      init <- invert(.Call(native$Invtrans, as.double(init), arma))
    }
    tr <- .Call(native$transPars, init, arma, TRUE)
    mod <- arma_model(tr[[1L]], tr[[2L]])
    fn <- function(par, trans) {
      tr <- .Call(native$transPars, par, arma, trans)
      mod$phi <- tr[[1L]]
      mod$theta <- tr[[2L]]
      mod$Pn <- state_cov(tr[[1L]], tr[[2L]], native)
      mod$a <- numeric(nrow(mod$Pn))
      res <- .Call(native$Like, z, mod, 0L, FALSE)
      s2 <- res[1L] / res[3L]
      0.5 * (log(s2) + res[2L] / res[3L])
    }
    if (length(init)) {
      res <- stats::optim(init, fn, method = "BFGS", control = list(parscale = scale), trans = TRUE)
      code <- res$convergence
      coef <- invert(res$par)
      if (any(coef != res$par)) {
        res <- stats::optim(coef, fn, method = "BFGS", control = list(maxit = 0L, parscale = scale), trans = TRUE)
        coef <- res$par
      }
      coef <- .Call(native$undoPars, coef, arma)
    } else {
      # No coefficients: arima evaluates its objective once, untransformed.
      res <- list(value = fn(numeric(0), FALSE))
      code <- 0L
      coef <- numeric(0)
    }
    tr <- .Call(native$transPars, coef, arma, FALSE)
    val <- .Call(native$Like, z, arma_model(tr[[1L]], tr[[2L]]), 0L, TRUE)
    if (length(coef)) {
      names(coef) <- c(sprintf("ar%d", seq_len(p)), sprintf("ma%d", seq_len(q)), sprintf("sar%d", seq_len(P)),
                       sprintf("sma%d", seq_len(Q)))
    }
    list(coef = coef, sigma2 = val[[1L]][1L] / n,
         loglik = -0.5 * (2 * n * res$value + n + n * log(2 * pi)), arma = arma, nobs = n, code = code)
  }, warning = function(w) stop(conditionMessage(w), call. = FALSE)), error = function(err) NULL)
  if (is.null(fit)) return(NULL)
  if (fit$code > 0L) {
    warning(gettextf("possible convergence problem: optim gave code = %d", fit$code), domain = NA)
  }
  fit
}

# stats::arima's inversion of an MA polynomial's roots inside the unit circle
# (its local maInvert).
ma_invert <- function(ma) {
  q <- length(ma)
  q0 <- max(which(c(1, ma) != 0)) - 1L
  if (!q0) return(ma)
  roots <- polyroot(c(1, ma[1L:q0]))
  ind <- Mod(roots) < 1
  if (all(!ind)) return(ma)
  if (q0 == 1) return(c(1 / ma[1L], rep.int(0, q - q0)))
  roots[ind] <- 1 / roots[ind]
  x <- 1
  for (r in roots) x <- c(x, 0) - c(0, x) / r
  c(Re(x[-1L]), rep.int(0, q - q0))
}

# Compiled routines of stats that the package calls directly, each set
# looked up once; NULL when this R's stats lacks one of a set. They are
# stats' internals: every caller falls back on the R function around them.
stats_native_cache <- new.env(parent = emptyenv())

stats_native <- function(key, syms) {
  if (!exists(key, stats_native_cache, inherits = FALSE)) {
    ns <- asNamespace("stats")
    found <- lapply(syms, function(nm) if (exists(nm, envir = ns, inherits = FALSE)) get(nm, envir = ns))
    assign(key, if (all(!vapply(found, is.null, logical(1)))) found, stats_native_cache)
  }
  get(key, stats_native_cache, inherits = FALSE)
}

# The routines of stats::arima that ml_fit and the screen call.
arima_native <- function() {
  stats_native("arima", c(Invtrans = "C_ARIMA_Invtrans", transPars = "C_ARIMA_transPars",
                          undoPars = "C_ARIMA_undoPars", Like = "C_ARIMA_Like", CSS = "C_ARIMA_CSS",
                          getQ0 = "C_getQ0", KalmanLike = "C_KalmanLike"))
}
