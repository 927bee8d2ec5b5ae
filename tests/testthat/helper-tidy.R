`%||%` <- function(a, b) if (is.null(a)) b else a
# tsibble asks the system for its time zone when none is set, which warns on
# machines without timedatectl.
if (!nzchar(Sys.getenv("TZ"))) Sys.setenv(TZ = "UTC")
