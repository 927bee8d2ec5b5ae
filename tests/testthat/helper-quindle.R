# Calls a registered routine by name through .Call, as the generated wrappers do.
ns <- asNamespace("quindle")
call_routine <- function(routine, ...) {
  .Call(get(paste0("wrap__", routine), envir = ns), ...)
}

# Relative difference, elementwise, with exact zeros compared absolutely.
max_rel_diff <- function(a, b) {
  stopifnot(length(a) == length(b))
  d <- abs(a - b) / pmax(abs(a), abs(b))
  d[a == b] <- 0
  max(c(0, d))
}
