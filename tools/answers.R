# The answer of identify_orders() and arima_order() on a set of familiar
# series, beside forecast::auto.arima's, as a markdown table.
#   Rscript tools/answers.R [library]
args <- commandArgs(TRUE)
if (length(args)) .libPaths(c(args[1], .libPaths()))
suppressMessages(library(quindle))
set.seed(20)
yearly <- ts(cumsum(rnorm(20, 0.5)), start = 2001)
series <- list(AirPassengers = AirPassengers, USAccDeaths = USAccDeaths, UKgas = UKgas,
               WWWusage = WWWusage, LakeHuron = LakeHuron, lynx = lynx, Nile = Nile,
               `1:100` = 1:100, `yearly (n = 20, set.seed(20))` = yearly)
model <- function(o, s, mean, drift) {
  paste0(sprintf("(%s)", paste(o, collapse = ",")),
         if (s$period > 1) sprintf("(%s)[%d]", paste(s$order, collapse = ","), s$period) else "",
         if (drift) " drift" else if (mean) " mean" else "")
}
cat("| series | identify_orders() | confidence | arima_order() | auto.arima() |\n|---|---|---|---|---|\n")
for (nm in names(series)) {
  x <- series[[nm]]
  r <- identify_orders(x)
  a <- arima_order(r)
  f <- forecast::auto.arima(x)
  ao <- forecast::arimaorder(f)
  per <- frequency(x)
  aa <- if (length(ao) > 3) model(ao[1:3], list(order = ao[4:6], period = ao[7]), FALSE, FALSE)
    else model(ao, list(period = 1), FALSE, FALSE)
  aa <- paste0(aa, if ("drift" %in% names(f$coef)) " drift" else if ("intercept" %in% names(f$coef)) " mean" else "")
  cat(sprintf("| %s | %s | %s (weight %s) | order = c(%s), seasonal = c(%s)[%d], mean %s, drift %s | %s |\n", nm,
              sub("^ARIMA", "", quindle:::answer_text(r$answer)), r$answer$confidence,
              format(round(r$answer$weight, 2)), paste(a$order, collapse = ", "),
              paste(a$seasonal$order, collapse = ", "), a$seasonal$period, a$include.mean, a$include.drift, aa))
}
