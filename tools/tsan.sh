#!/usr/bin/env bash
# Builds tools/tsan_imhof.cpp against the core's sources with
# ThreadSanitizer and runs it; a data race or a failure ends it with a
# nonzero status. ASLR is switched off for the run (setarch -R), without
# which ThreadSanitizer's memory layout fails on kernels with high mmap
# randomisation.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$root/build"
exe="$root/build/tsan_imhof"
"${CXX:-g++}" -std=gnu++17 -O1 -g -fsanitize=thread -pthread -I"$root/src/core" \
  "$root/tools/tsan_imhof.cpp" "$root/src/core/distributions.cpp" "$root/src/core/core.cpp" -o "$exe"
if command -v setarch >/dev/null 2>&1; then
  TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" setarch "$(uname -m)" -R "$exe"
else
  TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$exe"
fi
