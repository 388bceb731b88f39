#!/usr/bin/env bash
# Installs what is needed, builds every test and runs them:
#  1. the whole tree with AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#  2. the threaded tests again under ThreadSanitizer;
#  3. each libFuzzer target for a short bounded run (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

JOBS=$(nproc)
B=${ZD_BUILD_ROOT:-build}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

status=0
failed=()

# CI keeps only the end of the output: name each failed test again there.
note_failures() {
  local log="$1/Testing/Temporary/LastTestsFailed.log"
  status=1
  if [ -s "$log" ]; then
    while IFS= read -r line; do failed+=("$2: $line"); done < "$log"
  else
    failed+=("$2: (no failed-test list)")
  fi
}

echo "== build and test (AddressSanitizer + UBSan)"
cmake -S . -B "$B/asan" -G Ninja -DZD_ASAN=ON -DZD_BUILD_BENCH=ON >/dev/null
cmake --build "$B/asan" -j "$JOBS"
ctest --test-dir "$B/asan" --output-on-failure -j "$JOBS" -LE fuzz || note_failures "$B/asan" asan

targets=$(grep -v '^$' "$B/asan/tsan-targets.txt" || true)
if [ -n "$targets" ]; then
  echo "== threaded tests (ThreadSanitizer)"
  cmake -S . -B "$B/tsan" -G Ninja -DZD_TSAN=ON >/dev/null
  cmake --build "$B/tsan" -j "$JOBS" --target $targets
  ctest --test-dir "$B/tsan" --output-on-failure -j "$JOBS" -L tsan || note_failures "$B/tsan" tsan
fi

fuzzers=$(grep -v '^$' "$B/asan/fuzz-targets.txt" || true)
cmake -S . -B "$B/fuzz" -G Ninja -DZD_FUZZ=ON -DZD_BUILD_TESTS=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fuzzers=$(grep -v '^$' "$B/fuzz/fuzz-targets.txt" || true)
if [ -n "$fuzzers" ]; then
  echo "== fuzz targets (libFuzzer, bounded runs)"
  cmake --build "$B/fuzz" -j "$JOBS" --target $fuzzers
  ctest --test-dir "$B/fuzz" --output-on-failure -j "$JOBS" -L fuzz || note_failures "$B/fuzz" fuzz
fi

if [ "$status" -ne 0 ]; then
  echo "== failed tests"
  printf '  %s\n' "${failed[@]}"
fi
exit $status
