#!/usr/bin/env bash
# Builds and runs the core tests, the R tests and the fuzz smoke test with
# AddressSanitizer and UndefinedBehaviorSanitizer under one compiler:
#   tools/sanitize.sh gcc|clang
# Every sanitizer report is fatal (-fno-sanitize-recover=all). The package is
# installed, sanitized, into build/san-<compiler>/lib; R itself is not
# sanitized, so the sanitizer runtime is preloaded into every R process and
# leak detection is off (R does not free its own allocations at exit).
# Writes "core_passed core_failed r_passed r_failed r_skipped fuzz_calls
# fuzz_failures" to build/san-<compiler>/counts and prints one count line.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cc="${1:?usage: tools/sanitize.sh gcc|clang}"
jobs="$(nproc 2>/dev/null || echo 2)"
out="build/san-$cc"
mkdir -p "$out"
counts="$out/counts"
echo "0 1 0 0 0 0 0" >"$counts"

san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
case "$cc" in
  gcc)
    cxx=g++
    runtime="$(g++ -print-file-name=libasan.so)"
    pkg_cxx="g++ $san"
    ;;
  clang)
    cxx=clang++
    runtime="$(clang++ -print-file-name=libclang_rt.asan-x86_64.so 2>/dev/null)"
    # clang links its sanitizer runtime statically into executables only; a
    # shared object loaded by an unsanitized R needs the shared runtime.
    pkg_cxx="clang++ $san -shared-libasan"
    ;;
  *) echo "sanitize: unknown compiler '$cc' (gcc or clang)" >&2; exit 2 ;;
esac
command -v "$cxx" >/dev/null 2>&1 || { echo "sanitize $cc: $cxx is not installed" >&2; exit 1; }
[ -f "$runtime" ] || { echo "sanitize $cc: sanitizer runtime not found ($runtime)" >&2; exit 1; }

# Any report ends the process with a non-zero status; the fuzz driver and the
# R test runner both treat that as a failure.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1"
export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=0"

# --- core tests -------------------------------------------------------------
core_passed=0; core_failed=0
if cmake -S tests/core -B "$out/core" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINDLE_SANITIZE=ON >"$out/cmake.log" 2>&1 &&
   cmake --build "$out/core" -j "$jobs" >"$out/core-build.log" 2>&1; then
  (cd "$out/core" && ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=1" \
     ctest --output-on-failure -j "$jobs") >"$out/ctest.log" 2>&1
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$out/ctest.log" | tail -1)"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
  core_failed="$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")"
  if [ -z "$line" ]; then total=0; core_failed=1; fi
  core_passed=$((total - core_failed))
  [ "$core_failed" -eq 0 ] || grep -E -B2 -A30 'runtime error|ERROR: AddressSanitizer|Failed' "$out/ctest.log" | head -200
else
  cat "$out/cmake.log" "$out/core-build.log" 2>/dev/null | tail -50
  core_failed=1
fi

# --- the package, sanitized ---------------------------------------------------
r_passed=0; r_failed=1; r_skipped=0; fuzz_calls=0; fuzz_failures=1
cat >"$out/Makevars" <<EOF
CXX17 = $pkg_cxx
CXX17FLAGS = -g -O1
EOF
# Installed from a copy of the sources, so that the sanitized objects never mix
# with those of the ordinary build in src/.
rm -rf "$out/lib" "$out/pkg" && mkdir -p "$out/lib" "$out/pkg"
for f in DESCRIPTION NAMESPACE R src man inst; do [ -e "$f" ] && cp -R "$f" "$out/pkg/"; done
rm -f "$out"/pkg/src/*.o "$out"/pkg/src/*/*.o "$out"/pkg/src/*.so
if R_MAKEVARS_USER="$root/$out/Makevars" MAKEFLAGS="-j$jobs" \
     R CMD INSTALL --no-test-load --no-multiarch -l "$out/lib" "$out/pkg" >"$out/install.log" 2>&1; then
  export LD_PRELOAD="$runtime"
  export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
  rm -f "$out/testthat.counts"
  Rscript tools/run_testthat.R "$out/testthat.counts" "$out/lib" >"$out/testthat.log" 2>&1
  r_status=$?
  if read -r r_passed r_failed r_skipped <"$out/testthat.counts" 2>/dev/null; then :; else
    r_passed=0; r_failed=1; r_skipped=0; fi
  [ "$r_status" -eq 0 ] || [ "$r_failed" -gt 0 ] || r_failed=1
  if [ "$r_failed" -gt 0 ]; then
    grep -E -B5 -A40 'runtime error|ERROR: AddressSanitizer|Failure|Error' "$out/testthat.log" | head -200
  fi
  rm -f "$out/fuzz.counts"
  Rscript tests/fuzz/fuzz.R --lib "$out/lib" --counts "$out/fuzz.counts" --label "sanitizer $cc" \
    >"$out/fuzz.log" 2>&1
  fuzz_status=$?
  if read -r fuzz_calls fuzz_failures <"$out/fuzz.counts" 2>/dev/null; then :; else
    fuzz_calls=0; fuzz_failures=1; fi
  [ "$fuzz_status" -eq 0 ] || [ "$fuzz_failures" -gt 0 ] || fuzz_failures=1
  [ "$fuzz_failures" -eq 0 ] || cat "$out/fuzz.log"
  unset LD_PRELOAD
else
  tail -50 "$out/install.log"
fi

echo "$core_passed $core_failed $r_passed $r_failed $r_skipped $fuzz_calls $fuzz_failures" >"$counts"
echo "sanitizer $cc: core $core_passed passed, $core_failed failed; R $r_passed passed, $r_failed failed, $r_skipped skipped; fuzz $fuzz_calls calls, $fuzz_failures failures"
[ $((core_failed + r_failed + fuzz_failures)) -eq 0 ]
