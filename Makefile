# quindle: `make demo` and `make test` set everything up on a fresh Debian
# machine with R; see README.md.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib
JOBS := $(shell nproc 2>/dev/null || echo 2)

# install-user: builds the package with its vignettes and installs it into the
# user's R library (R_LIBS_USER), where library(quindle) finds it.
.PHONY: all deps install install-user test sanitize tsan fuzz demo wrappers docs format bench accuracy check clean

all: install

deps:
	@bash tools/deps.sh

install: deps
	@mkdir -p $(LIB) build
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --preclean --no-test-load -l $(LIB) . >build/install.log 2>&1 \
	  || { cat build/install.log; exit 1; }
	@echo "installed quindle into $(LIB)"

# The tarball with its vignettes, installed into the user's library (created
# when missing), so that library(quindle) and vignette(package = "quindle")
# work in any R session afterwards.
USER_LIB = $(shell $(RSCRIPT) -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')
install-user: deps
	@bash tools/deps.sh check
	@rm -rf build/user && mkdir -p build/user "$(USER_LIB)"
	cd build/user && $(R) CMD build $(CURDIR) >build.log 2>&1 || { cat build.log; exit 1; }
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL -l "$(USER_LIB)" build/user/quindle_*.tar.gz >build/user/install.log 2>&1 \
	  || { cat build/user/install.log; exit 1; }
	@echo "installed quindle, with its vignettes, into $(USER_LIB)"

# The core and R tests and the fuzz smoke test, then all three again under
# ASan+UBSan with gcc and with clang (QUINDLE_SANITIZERS="" skips those).
test: install
	@bash tools/test.sh

# Only the sanitizer builds (QUINDLE_SANITIZERS picks the compilers).
sanitize: deps
	@s=0; for cc in $${QUINDLE_SANITIZERS-gcc clang}; do bash tools/sanitize.sh $$cc || s=1; done; exit $$s

# The Imhof integration's team of threads under ThreadSanitizer (not part of
# `make test`: the core test binary built with it does not start on every kernel).
tsan:
	@bash tools/tsan.sh

# Only the fuzz smoke test, against the package in .lib.
fuzz: install
	@$(RSCRIPT) tests/fuzz/fuzz.R --lib $(LIB)

demo: install
	@$(RSCRIPT) tools/demo.R

# Regenerates R/wrappers.R from the routine descriptors of the installed library.
wrappers: install
	$(RSCRIPT) -e '.libPaths(c("$(LIB)", .libPaths())); cat(.Call(quindle:::wrap__make_quindle_wrappers, TRUE, "quindle"), file = "R/wrappers.R", sep = "")'

# Regenerates man/ and NAMESPACE from the roxygen comments in R/.
# The code is loaded from the build in .lib, so nothing is compiled twice.
docs: install
	@bash tools/deps.sh docs
	$(RSCRIPT) -e '.libPaths(c("$(LIB)", .libPaths())); roxygen2::roxygenise(roclets = c("rd", "namespace"), load_code = roxygen2::load_installed)'

# R CMD build and R CMD check --as-cran on the built tarball, in build/check.
# The checks that need the network (CRAN incoming, the clock) are switched
# off; the PDF manual uses the times fonts when inconsolata is not installed.
check: deps
	@bash tools/deps.sh check
	@rm -rf build/check && mkdir -p build/check
	cd build/check && $(R) CMD build $(CURDIR) && \
	  TZ=$${TZ:-UTC} _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=0 \
	  R_RD4PDF="$${R_RD4PDF:-$$(kpsewhich inconsolata.sty >/dev/null 2>&1 && echo times,inconsolata,hyper || echo times,hyper)}" \
	  $(R) CMD check --as-cran quindle_*.tar.gz
	@! grep -E '^Status:.*(ERROR|WARNING)' build/check/quindle.Rcheck/00check.log

format:
	clang-format -i src/*.cpp src/core/*.h src/core/*.cpp src/r/*.h src/r/*.cpp tests/core/*.cpp

# quindle against its peers (bench/peers.R; QUICK=1 for a short run), the FFT
# path against FFTW (bench/fftw.R, skipped without libfftw3-dev) and the
# growth check of Q_n (bench/qn.R). Missing peers are installed first.
bench: install
	@bash bench/deps.sh
	@$(RSCRIPT) bench/peers.R
	@$(RSCRIPT) bench/fftw.R
	@$(RSCRIPT) bench/qn.R

# The simulation study of the final answer against auto.arima on series of
# known order (bench/accuracy.R): build/accuracy.md and, per series,
# build/accuracy.rds. QUICK=1 for a run of a few minutes; ACCURACY_ARGS
# passes options (e.g. ACCURACY_ARGS="--cores 4 --seasonal-only").
accuracy: install
	@bash bench/deps.sh
	@$(RSCRIPT) bench/accuracy.R --lib $(LIB) --save build/accuracy.rds $(ACCURACY_ARGS)

clean:
	rm -rf build $(LIB) quindle.Rcheck src/*.o src/core/*.o src/r/*.o src/*.so
