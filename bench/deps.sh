#!/usr/bin/env bash
# Installs the peers that bench/ compares against, where it can: forecast from
# Debian's packages (as root), TSA from CRAN. A peer that cannot be installed
# is reported here, and bench/peers.R skips its pairs.
set -u
have_r_pkg() { Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1; }
for p in forecast robustbase; do
  have_r_pkg "$p" && continue
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "r-cran-$p" >/dev/null 2>&1 ||
      echo "bench: could not install r-cran-$p" >&2
  else
    echo "bench: $p is missing (sudo apt-get install r-cran-$p)" >&2
  fi
done
if ! have_r_pkg TSA; then
  Rscript -e 'install.packages("TSA", repos = "https://cloud.r-project.org", quiet = TRUE)' >/dev/null 2>&1 ||
    true
  have_r_pkg TSA || echo "bench: TSA could not be installed from CRAN" >&2
fi
exit 0
