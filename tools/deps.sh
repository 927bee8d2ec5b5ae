#!/usr/bin/env bash
# Installs what `make test` and `make demo` need and is missing. As root on a
# Debian machine the missing packages are installed with apt-get; otherwise the
# script names exactly what is missing and fails.
#   tools/deps.sh         what make test and make demo need
#   tools/deps.sh check   in addition, what make check needs (vignette tools)
#   tools/deps.sh docs    in addition, roxygen2 for make docs
set -u
mode="${1:-test}"

required=()   # Debian packages without which nothing builds or runs
optional=()   # peers used only by cross-check tests (skipped when absent)
cran=()       # R packages that Debian does not package, installed from CRAN

have_r_pkg() { Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1; }

command -v Rscript >/dev/null 2>&1 || required+=(r-base-core)
[ -f "$(R RHOME 2>/dev/null)/include/Rinternals.h" ] || [ -f /usr/share/R/include/Rinternals.h ] || required+=(r-base-dev)
command -v g++ >/dev/null 2>&1 || required+=(g++)
command -v cmake >/dev/null 2>&1 || required+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || required+=(libgtest-dev)
# The sanitizer stage of make test (tools/sanitize.sh) builds with gcc's and
# clang's AddressSanitizer and UndefinedBehaviorSanitizer; gcc's runtime comes
# with g++, clang's is in a package of its own.
if [ "$mode" = test ]; then
  for cc in ${QUINDLE_SANITIZERS-gcc clang}; do
    if [ "$cc" = clang ]; then
      command -v clang++ >/dev/null 2>&1 || required+=(clang)
      { command -v clang++ >/dev/null 2>&1 &&
        [ -f "$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)" ]; } || required+=(libclang-rt-dev)
    fi
  done
fi
if command -v Rscript >/dev/null 2>&1; then
  have_r_pkg cpp11 || required+=(r-cran-cpp11)
  have_r_pkg testthat || required+=(r-cran-testthat)
  # R level (rlevel): generics is imported; future, progressr and tsibble are suggested and tested.
  have_r_pkg generics || required+=(r-cran-generics); for p in future progressr; do have_r_pkg "$p" || required+=("r-cran-$p"); done; have_r_pkg tsibble || cran+=(tsibble)
  # Peers and ggplot2 (for the autoplot methods) are used only by tests that
  # are skipped when they are absent.
  for p in robustbase tseries urca ggplot2; do have_r_pkg "$p" || optional+=("r-cran-$p"); done
  if [ "$mode" = check ]; then
    # Every suggested package, for R CMD check (forecast for a cross-reference).
    have_r_pkg forecast || required+=(r-cran-forecast)
    have_r_pkg knitr || required+=(r-cran-knitr)
    have_r_pkg rmarkdown || required+=(r-cran-rmarkdown)
    command -v pandoc >/dev/null 2>&1 || required+=(pandoc)
    # R CMD check --as-cran validates the HTML help pages with tidy.
    command -v tidy >/dev/null 2>&1 || optional+=(tidy)
    # ... needs qpdf to check the size of PDF files, and pdflatex for the
    # PDF manual (Makefile builds it with the times fonts, so the large
    # font collection that holds inconsolata is not needed).
    command -v qpdf >/dev/null 2>&1 || required+=(qpdf)
    command -v pdflatex >/dev/null 2>&1 || required+=(texlive-latex-base texlive-latex-recommended texlive-fonts-recommended)
  fi
  if [ "$mode" = docs ]; then
    have_r_pkg roxygen2 || required+=(r-cran-roxygen2)
    have_r_pkg pkgbuild || required+=(r-cran-pkgbuild)
    have_r_pkg pkgload || required+=(r-cran-pkgload)
  fi
fi

[ ${#required[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && [ ${#cran[@]} -eq 0 ] && exit 0

install_cran() {
  [ ${#cran[@]} -gt 0 ] || return 0
  echo "deps: installing from CRAN: ${cran[*]}"
  local list; list="$(printf '"%s",' "${cran[@]}")"
  Rscript -e "options(repos = c(CRAN = 'https://cloud.r-project.org')); install.packages(c(${list%,}), Ncpus = $(nproc 2>/dev/null || echo 2))" >/dev/null 2>&1
  for p in "${cran[@]}"; do have_r_pkg "$p" || { echo "deps: could not install $p from CRAN" >&2; return 1; }; done
}

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  echo "deps: installing ${required[*]} ${optional[*]}"
  apt-get update -qq >/dev/null || true
  if [ ${#required[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${required[@]}" >/dev/null || {
      echo "deps: could not install: ${required[*]}" >&2; exit 1; }
  fi
  if [ ${#optional[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${optional[@]}" >/dev/null ||
      echo "deps: optional peers not installed (their cross-checks will be skipped): ${optional[*]}" >&2
  fi
  install_cran || exit 1
  exit 0
fi

if [ ${#cran[@]} -gt 0 ]; then
  echo "deps: missing R packages from CRAN: ${cran[*]}; install them with install.packages()" >&2
  exit 1
fi
if [ ${#required[@]} -gt 0 ]; then
  echo "deps: missing Debian packages: ${required[*]}" >&2
  echo "deps: install them with: sudo apt-get install ${required[*]}" >&2
  exit 1
fi
echo "deps: optional peers missing (their cross-checks will be skipped): ${optional[*]}" >&2
exit 0
