# quindle: `make demo` and `make test` set everything up on a fresh Debian
# machine with R; see README.md.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps install test demo wrappers format bench check clean

all: install

deps:
	@bash tools/deps.sh

install: deps
	@mkdir -p $(LIB) build
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --preclean --no-test-load -l $(LIB) . >build/install.log 2>&1 \
	  || { cat build/install.log; exit 1; }
	@echo "installed quindle into $(LIB)"

test: install
	@bash tools/test.sh

demo: install
	@$(RSCRIPT) tools/demo.R

# Regenerates R/wrappers.R from the routine descriptors of the installed library.
wrappers: install
	$(RSCRIPT) -e '.libPaths(c("$(LIB)", .libPaths())); cat(.Call(quindle:::wrap__make_quindle_wrappers, TRUE, "quindle"), file = "R/wrappers.R", sep = "")'

format:
	clang-format -i src/core/*.h src/core/*.cpp src/r/*.h src/r/*.cpp tests/core/*.cpp

bench: install
	@for f in bench/*.R; do [ -f "$$f" ] && $(RSCRIPT) "$$f"; done; true

clean:
	rm -rf build $(LIB) src/core/*.o src/r/*.o src/*.so
