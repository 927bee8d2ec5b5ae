# Runs R code in a child R process that has the installed package on its
# library path (as `ns`, its namespace) and returns what the child printed as a
# named character vector: each line "key=value" it writes gives one element.
# limit_kb sets the child's address-space limit (bash ulimit -v), so that the
# child can run out of memory without the test process doing so; signals sent
# to the child reach only the child. With setsid, the child leads a process
# group of its own, which holds every process it starts.
run_child <- function(code, limit_kb = NULL, timeout = 300, setsid = FALSE) {
  # AddressSanitizer reserves terabytes of address space for its shadow memory,
  # so a child under an address-space limit cannot even start.
  if (!is.null(limit_kb)) {
    skip_if(grepl("asan", Sys.getenv("LD_PRELOAD"), fixed = TRUE),
            "address-space limits do not work under AddressSanitizer")
  }
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "ns <- asNamespace('quindle')",
               "out <- function(key, value) cat(key, '=', paste(value, collapse = ' '), '\\n', sep = '')",
               code), script)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  cmd <- paste0(if (!is.null(limit_kb)) sprintf("ulimit -v %d; ", as.integer(limit_kb)),
                "exec ", if (setsid) "setsid -w ", rscript, " --vanilla ", shQuote(script), " 2>&1")
  lines <- suppressWarnings(system2("bash", c("-c", shQuote(cmd)), stdout = TRUE,
                                    timeout = timeout))
  kv <- regmatches(lines, regexec("^([A-Za-z0-9_.]+)=(.*)$", lines))
  kv <- kv[lengths(kv) == 3]
  structure(vapply(kv, `[`, "", 3), names = vapply(kv, `[`, "", 2), output = lines)
}

# Skips unless the child processes can be given signals and memory limits.
skip_unless_posix_children <- function() {
  skip_on_os("windows")
  skip_if(Sys.which("bash") == "", "bash not available")
}
