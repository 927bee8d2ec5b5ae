#!/usr/bin/env bash
# Runs the core's GoogleTest suite under ctest, the testthat suite and the
# fuzz smoke test against the package installed in .lib, then the same three
# under AddressSanitizer and UndefinedBehaviorSanitizer with gcc and with clang
# (tools/sanitize.sh), and prints one summary line.
#   QUINDLE_SANITIZERS="gcc clang"   the sanitizer builds to run ("" for none)
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

core_passed=0; core_failed=0
cmake -S tests/core -B build/core -DCMAKE_BUILD_TYPE=Release >build/cmake.log 2>&1 || {
  cat build/cmake.log; echo "0 passed, 1 failed"; exit 1; }
if cmake --build build/core -j "$jobs" >build/core-build.log 2>&1; then
  (cd build/core && ctest --output-on-failure -j "$jobs") | tee build/ctest.log
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of' build/ctest.log | tail -1)"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
  core_failed="$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")"
  [ -n "$total" ] || { total=0; core_failed=1; }
  core_passed=$((total - core_failed))
else
  cat build/core-build.log
  core_failed=1
fi

rm -f build/testthat.counts
Rscript tools/run_testthat.R build/testthat.counts
r_status=$?
read -r r_passed r_failed r_skipped <build/testthat.counts 2>/dev/null || { r_passed=0; r_failed=1; r_skipped=0; }
[ "$r_status" -eq 0 ] || [ "$r_failed" -gt 0 ] || r_failed=1

rm -f build/fuzz.counts
Rscript tests/fuzz/fuzz.R --lib .lib --counts build/fuzz.counts --label fuzz
fuzz_status=$?
read -r fuzz_calls fuzz_failed <build/fuzz.counts 2>/dev/null || { fuzz_calls=0; fuzz_failed=1; }
[ "$fuzz_status" -eq 0 ] || [ "$fuzz_failed" -gt 0 ] || fuzz_failed=1

passed=$((core_passed + r_passed))
failed=$((core_failed + r_failed + fuzz_failed))
summary=("core (ctest): $core_passed passed, $core_failed failed; R (testthat): $r_passed passed, $r_failed failed, $r_skipped skipped; fuzz: $fuzz_calls calls, $fuzz_failed failures")

for cc in ${QUINDLE_SANITIZERS-gcc clang}; do
  start=$SECONDS
  bash tools/sanitize.sh "$cc"
  read -r sc_p sc_f sr_p sr_f sr_s sf_calls sf_f <"build/san-$cc/counts" 2>/dev/null ||
    { sc_p=0; sc_f=1; sr_p=0; sr_f=0; sr_s=0; sf_calls=0; sf_f=0; }
  passed=$((passed + sc_p + sr_p))
  failed=$((failed + sc_f + sr_f + sf_f))
  r_skipped=$((r_skipped + sr_s))
  summary+=("sanitizer $cc: core $sc_p passed, $sc_f failed; R $sr_p passed, $sr_f failed, $sr_s skipped; fuzz $sf_calls calls, $sf_f failures ($((SECONDS - start)) s)")
done

printf '%s\n' "${summary[@]}"
if [ "$r_skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $r_skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
