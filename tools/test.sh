#!/usr/bin/env bash
# Runs the core's GoogleTest suite under ctest and the testthat suite against
# the package installed in .lib, then prints one summary line.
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

passed=$((core_passed + r_passed))
failed=$((core_failed + r_failed))
echo "core (ctest): $core_passed passed, $core_failed failed; R (testthat): $r_passed passed, $r_failed failed, $r_skipped skipped"
if [ "$r_skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $r_skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
