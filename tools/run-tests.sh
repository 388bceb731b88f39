#!/usr/bin/env bash
# Installs what is needed, builds every test and runs them:
#  1. the whole tree with AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#  2. the crash-dump tests again in an optimised build without sanitizers;
#  3. the threaded tests again under ThreadSanitizer;
#  4. each libFuzzer target for a short bounded run (clang).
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
retried=()

# Runs one stage's tests. A test that fails is run once more, so that one
# stall of a loaded machine does not fail the run; the output's end names
# every test that failed, on its first run or on both.
run_stage() {
  local dir=$1 stage=$2
  shift 2
  local out="$dir/ctest-output.txt" rc=0
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --repeat until-pass:2 "$@" 2>&1 | tee "$out" || rc=1
  local first
  first=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*.*$/\1/p' "$out" | sort -u)
  for t in $first; do
    # The list's lines are "<number>:<name>"; a name is matched whole.
    if [ $rc -eq 0 ] || ! cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | grep -qxF "$t"; then
      retried+=("$stage: $t")
    fi
  done
  if [ $rc -ne 0 ]; then
    status=1
    if [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
      while IFS= read -r line; do failed+=("$stage: $line"); done <"$dir/Testing/Temporary/LastTestsFailed.log"
    else
      failed+=("$stage: (no failed-test list)")
    fi
  fi
}

echo "== build and test (AddressSanitizer + UBSan)"
cmake -S . -B "$B/asan" -G Ninja -DZD_ASAN=ON -DZD_BUILD_BENCH=ON >/dev/null
cmake --build "$B/asan" -j "$JOBS"
run_stage "$B/asan" asan -LE fuzz

# The crash dumps once more as the station ships: an optimised build without
# sanitizers, whose own signal handling and thread stacks are then in force.
echo "== crash dumps in the optimised build"
cmake -S . -B "$B/rel" -G Ninja -DZD_BUILD_TESTS=ON >/dev/null
cmake --build "$B/rel" -j "$JOBS" --target test_zendrel_spine
run_stage "$B/rel" rel -R '^SpineTest\.'

targets=$(grep -v '^$' "$B/asan/tsan-targets.txt" || true)
if [ -n "$targets" ]; then
  echo "== threaded tests (ThreadSanitizer)"
  cmake -S . -B "$B/tsan" -G Ninja -DZD_TSAN=ON >/dev/null
  cmake --build "$B/tsan" -j "$JOBS" --target $targets
  run_stage "$B/tsan" tsan -L tsan
fi

cmake -S . -B "$B/fuzz" -G Ninja -DZD_FUZZ=ON -DZD_BUILD_TESTS=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fuzzers=$(grep -v '^$' "$B/fuzz/fuzz-targets.txt" || true)
if [ -n "$fuzzers" ]; then
  echo "== fuzz targets (libFuzzer, bounded runs)"
  cmake --build "$B/fuzz" -j "$JOBS" --target $fuzzers
  run_stage "$B/fuzz" fuzz -L fuzz
fi

if [ ${#retried[@]} -gt 0 ]; then
  echo "== tests that failed once and passed when run again"
  printf '  %s\n' "${retried[@]}"
fi
if [ "$status" -ne 0 ]; then
  echo "== failed tests"
  printf '  %s\n' "${failed[@]}"
fi
exit $status
