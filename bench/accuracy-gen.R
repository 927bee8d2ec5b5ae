# Series of known order for the accuracy study (bench/accuracy.R).
#
# Every case is a Gaussian ARIMA(p, d, q) or, monthly, a multiplicative
# SARIMA(p, d, q)(P, D, Q)[12] (Box and Jenkins, 1976, ch. 9):
#
#   phi(B) Phi(B^12) (1 - B)^d (1 - B^12)^D x_t = theta(B) Theta(B^12) e_t,
#   e_t ~ N(0, 1).
#
# How the coefficients are drawn, and why. A stated order is only worth
# scoring if the data can show it: an ARMA(1, 1) with phi = 0.01 is white
# noise to any method at these lengths, and one whose AR and MA factors
# nearly cancel is an ARMA(0, 0). So the polynomials are drawn through their
# inverse roots z, each factor (1 - z B):
#
#   - the modulus |z| is uniform on [0.4, 0.85]. The lower end keeps each
#     factor visible: the smallest AR(1) coefficient, 0.4, is four standard
#     errors from zero at n = 100, and the highest coefficient of a second-
#     order polynomial is at least 0.4^2 = 0.16 in size. The upper end keeps
#     stationary AR factors apart from a unit root (and invertible MA factors
#     from a non-invertible one) by more than their sampling error at n = 100;
#   - a real root has a random sign; a second-order polynomial is, with
#     probability 1/2, a complex pair m exp(+-i w) with w uniform on
#     [pi/8, 7 pi/8] (a spectral peak between 1/16 and 7/16 cycles per step),
#     and otherwise two real roots;
#   - every AR inverse root lies at least 0.4 from every MA inverse root, so
#     no AR factor nearly cancels an MA factor (draws are repeated until
#     they do). The seasonal factors (1 - Phi B^12) and (1 + Theta B^12)
#     follow the same rules: |Phi|, |Theta| uniform on [0.4, 0.85] with
#     random signs, and |Phi + Theta| >= 0.4.
#
# The stationary part is run for `burn` steps from zero before the n values
# kept, then integrated d times and seasonally D times from zero starting
# values. The series has mean zero.
#
# Every case has a key (its family, n, true orders and replicate) and its
# own seed, derived from the study's seed and the key alone, so a case is
# the same series whatever else is run, and any single case is reproduced by
# accuracy_case(key, seed = <the study's seed>).

gen_modulus <- c(0.4, 0.85)
gen_angle <- c(pi / 8, 7 * pi / 8)
gen_separation <- 0.4
gen_burn <- 600L
gen_period <- 12L

# The non-seasonal cells: every (p, d, q) with p, q <= 2, d <= 1.
nonseasonal_cells <- function() {
  g <- expand.grid(q = 0:2, d = 0:1, p = 0:2)[, c("p", "d", "q")]
  g$P <- 0L; g$D <- 0L; g$Q <- 0L
  g
}

# The monthly cells: every (p, d, q)(P, D, Q) with each order 0 or 1.
seasonal_cells <- function() {
  g <- expand.grid(Q = 0:1, D = 0:1, P = 0:1, q = 0:1, d = 0:1, p = 0:1)
  g[, c("p", "d", "q", "P", "D", "Q")]
}

case_key <- function(family, n, cell, rep) {
  orders <- sprintf("p%dd%dq%d", cell$p, cell$d, cell$q)
  if (family == "seasonal") orders <- paste0(orders, sprintf("-P%dD%dQ%d", cell$P, cell$D, cell$Q))
  sprintf("%s-n%d-%s-r%03d", if (family == "seasonal") "s12" else "ns", n, orders, rep)
}

# A seed from the study's seed and the case key (a polynomial string hash
# modulo 2^31 - 1), so that it depends on nothing else.
case_seed <- function(seed, key) {
  h <- 0
  for (b in utf8ToInt(paste0(seed, ":", key))) h <- (h * 131 + b) %% 2147483647
  as.integer(h)
}

# Inverse roots of a k-th order factor (k <= 2).
draw_inverse_roots <- function(k) {
  real <- function() sample(c(-1, 1), 1L) * stats::runif(1L, gen_modulus[1L], gen_modulus[2L])
  if (k == 0L) return(complex(0))
  if (k == 1L) return(complex(real = real()))
  if (stats::runif(1L) < 0.5) {
    m <- stats::runif(1L, gen_modulus[1L], gen_modulus[2L])
    w <- stats::runif(1L, gen_angle[1L], gen_angle[2L])
    m * exp(complex(imaginary = c(w, -w)))
  } else complex(real = c(real(), real()))
}

# The coefficients c_1, ..., c_k of prod_i (1 - z_i B) = 1 + c_1 B + ... .
poly_from_inverse_roots <- function(z) {
  cf <- 1 + 0i
  for (zi in z) cf <- c(cf, 0) - c(0, zi * cf)
  Re(cf[-1L])
}

far_apart <- function(a, b) !length(a) || !length(b) || min(Mod(outer(a, b, "-"))) >= gen_separation

# Coefficients in the sign convention of stats::arima: phi(B) = 1 - phi_1 B
# - ..., theta(B) = 1 + theta_1 B + ... .
draw_coefficients <- function(cell) {
  repeat {
    a <- draw_inverse_roots(cell$p)
    b <- draw_inverse_roots(cell$q)
    if (far_apart(a, b)) break
  }
  sdraw <- function(k) if (k) sample(c(-1, 1), 1L) * stats::runif(1L, gen_modulus[1L], gen_modulus[2L]) else numeric(0)
  repeat {
    Phi <- sdraw(cell$P)
    Theta <- sdraw(cell$Q)
    if (!length(Phi) || !length(Theta) || abs(Phi + Theta) >= gen_separation) break
  }
  list(ar = -poly_from_inverse_roots(a), ma = poly_from_inverse_roots(b), sar = Phi, sma = Theta)
}

poly_mul <- function(a, b) {
  out <- numeric(length(a) + length(b) - 1L)
  for (i in seq_along(a)) out[i:(i + length(b) - 1L)] <- out[i:(i + length(b) - 1L)] + a[i] * b
  out
}

seasonal_poly <- function(c1, s) if (length(c1)) c(1, rep(0, s - 1L), c1) else 1

# One series of length n from the coefficients and orders (the RNG already
# seeded).
simulate_series <- function(coef, cell, n, period = gen_period, burn = gen_burn) {
  ar_poly <- poly_mul(c(1, -coef$ar), seasonal_poly(-coef$sar, period))
  ma_poly <- poly_mul(c(1, coef$ma), seasonal_poly(coef$sma, period))
  m <- length(ma_poly) - 1L
  e <- stats::rnorm(n + burn + m)
  w <- if (m) stats::filter(e, ma_poly, method = "convolution", sides = 1L)[-seq_len(m)] else e
  y <- if (length(ar_poly) > 1L) stats::filter(w, -ar_poly[-1L], method = "recursive") else w
  y <- as.numeric(y)[burn + seq_len(n)]
  for (i in seq_len(cell$D)) y <- stats::diffinv(y, lag = period)[-seq_len(period)]
  for (i in seq_len(cell$d)) y <- stats::diffinv(y)[-1L]
  y
}

# The study's cases: one row per series, with its key and seed.
accuracy_cases <- function(seed, n_nonseasonal, n_seasonal, reps, seasonal_reps) {
  rows <- list()
  add <- function(family, ns, cells, r) {
    for (n in ns) for (j in seq_len(nrow(cells))) for (k in seq_len(r)) {
      key <- case_key(family, n, cells[j, ], k)
      rows[[length(rows) + 1L]] <<- data.frame(key = key, seed = case_seed(seed, key), family = family,
                                               n = as.integer(n), cells[j, ], row.names = NULL)
    }
  }
  if (length(n_nonseasonal) && reps > 0) add("nonseasonal", n_nonseasonal, nonseasonal_cells(), reps)
  if (length(n_seasonal) && seasonal_reps > 0) add("seasonal", n_seasonal, seasonal_cells(), seasonal_reps)
  do.call(rbind, rows)
}

# The series and coefficients of one case row; the series is a ts of
# frequency 12 for the seasonal family and a plain vector otherwise.
case_series <- function(case) {
  old <- RNGkind("Mersenne-Twister", "Inversion", "Rejection")
  on.exit(RNGkind(old[1L], old[2L], old[3L]))
  set.seed(case$seed)
  cell <- as.list(case[c("p", "d", "q", "P", "D", "Q")])
  coef <- draw_coefficients(cell)
  x <- simulate_series(coef, cell, case$n)
  if (case$family == "seasonal") x <- stats::ts(x, frequency = gen_period)
  list(x = x, coef = coef)
}

# One case by its key, e.g. accuracy_case("ns-n300-p1d0q2-r017", seed = 20).
accuracy_case <- function(key, seed) {
  m <- regmatches(key, regexec("^(ns|s12)-n([0-9]+)-p([0-9])d([0-9])q([0-9])(-P([0-9])D([0-9])Q([0-9]))?-r([0-9]+)$", key))[[1L]]
  if (!length(m)) stop("not a case key: ", key)
  seasonal <- m[2L] == "s12"
  o <- as.integer(m[c(4:6, 8:10)])
  if (!seasonal) o[4:6] <- 0L
  case <- data.frame(key = key, seed = case_seed(seed, key), family = if (seasonal) "seasonal" else "nonseasonal",
                     n = as.integer(m[3L]), p = o[1L], d = o[2L], q = o[3L], P = o[4L], D = o[5L], Q = o[6L])
  case_series(case)
}

# A run kept for --from (when a path is given), and its markdown table
# written to `out` and printed: the tail of both study scripts.
save_run <- function(run, path) {
  if (is.null(path)) return(invisible())
  dir.create(dirname(path), showWarnings = FALSE, recursive = TRUE)
  saveRDS(run, path)
}
write_table <- function(md, out) {
  dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
  writeLines(md, out)
  cat(md, sep = "\n")
}

# Wilson's (1927) score interval for a binomial proportion, at 95 %.
wilson <- function(k, n, z = stats::qnorm(0.975)) {
  p <- k / n
  centre <- (p + z^2 / (2 * n)) / (1 + z^2 / n)
  half <- z * sqrt(p * (1 - p) / n + z^2 / (4 * n^2)) / (1 + z^2 / n)
  c(centre - half, centre + half)
}

# A markdown table of the header `head` and the rows (character vectors).
md_table <- function(head, rows) {
  c(paste0("| ", paste(head, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(head)), collapse = "|"), "|"),
    vapply(rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"), ""))
}
