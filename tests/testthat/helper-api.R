# Helpers of the tests of the exported functions (test-api-*.R).

# Whether a routine is registered in the installed library.
routine_available <- function(routine) {
  exists(paste0("wrap__", routine), envir = asNamespace("quindle"), inherits = FALSE)
}

# The routines an exported function calls must be registered: a missing one is
# a failure of the test that needs it.
expect_routines <- function(...) {
  routines <- c(...)
  missing <- routines[!vapply(routines, routine_available, TRUE)]
  expect(length(missing) == 0, paste("not registered:", paste(missing, collapse = ", ")))
}

# The results without the call that made them (which names `cl` when the
# series were spread over workers), to compare results across calls.
drop_calls <- function(x) {
  if (is.list(x)) {
    if (!is.null(names(x)) && "call" %in% names(x)) x["call"] <- list(NULL)
    # A compact report's shared options hold the call too.
    if (is.environment(x$origin)) x$origin <- NULL
    attr(x, "call") <- NULL
    cls <- class(x)
    x[] <- lapply(x, drop_calls)
    class(x) <- cls
  }
  x
}

ar2_sim <- function(n, seed) {
  set.seed(seed)
  as.numeric(arima.sim(list(ar = c(0.6, -0.3)), n))
}

# Draws to a throw-away file device and reports whether anything went wrong.
draws_without_error <- function(expr) {
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({
    grDevices::dev.off()
    unlink(path)
  })
  force(expr)
  invisible(TRUE)
}
