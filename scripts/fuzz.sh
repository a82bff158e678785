#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang-14 with libFuzzer and the
# address and undefined-behaviour sanitizers) and runs each for a bounded
# time, starting from its seed corpus in tests/fuzz/<name>/, as many at once
# as there are cores. Fails on a crash, a sanitizer finding, a hang or a
# broken promise; the input that did it is kept in build/fuzz/findings/.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default: FUZZ_SECONDS or 30)
set -euo pipefail
cd "$(dirname "$0")/.."

# clang-14 and libFuzzer come with the test group.
bash scripts/install-deps.sh build test

seconds=${1:-${FUZZ_SECONDS:-30}}
targets=(gbk hotel_ini doorcard encode_value)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build/fuzz
rm -rf "$out/corpus" "$out/findings"
mkdir -p "$out/corpus" "$out/findings"
# Any finding ends the run with the input kept (libFuzzer's own default for
# address errors; made so for undefined behaviour too).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run() {
  local name=$1
  mkdir -p "$out/corpus/$name"
  # New inputs go to the first folder, a scratch one: the seeds are only read.
  # -timeout: one input taking seconds is a hang (a quadratic parse, a loop).
  "$out/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/findings/$name-" "$out/corpus/$name" "tests/fuzz/$name" >"$out/$name.log" 2>&1
}

echo "== fuzzing ${targets[*]}: ${seconds}s each, $(nproc) at a time =="
failed=()
pending=("${targets[@]}")
while [ ${#pending[@]} -gt 0 ]; do
  batch=("${pending[@]:0:$(nproc)}")
  pending=("${pending[@]:${#batch[@]}}")
  pids=()
  for name in "${batch[@]}"; do
    run "$name" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    name=${batch[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz_$name: $(grep -a -m1 -o 'stat::number_of_executed_units: [0-9]*' "$out/$name.log" | grep -o '[0-9]*$') inputs, nothing found"
    else
      failed+=("$name")
      echo "fuzz_$name: FOUND A FAULT (input kept in $out/findings/):"
      grep -a -v '^INFO\|^#' "$out/$name.log" | tail -n 40
    fi
  done
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}" >&2; exit 1; }
