# Sourced by the benchmark scripts: arguments, tools and the places they use.
#
# bench_setup NAME PROGRAM... -- "$@"
#   Reads BUILD_DIR from the script's arguments (default build/default) and
#   the BENCH_* settings, checks the tools and the built PROGRAMs, re-runs the
#   script under Xvfb for BENCH_QPA=xcb without a display, and makes $work
#   (scratch) and $here (the front-desk place). Sets bin, simlib, runs,
#   memRuns, place, work, here; stops pms-sim and removes both folders on exit.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/pms-sim.sh"

bench_setup() {
  local name=$1
  shift
  local progs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do progs+=("$1"); shift; done
  shift
  local build=${1:-build/default}
  bin=$(cd "$build/bin" && pwd)
  simlib=$(cd "$build/sim-lib" && pwd)
  runs=${BENCH_RUNS:-30}
  memRuns=${BENCH_MEM_RUNS:-10}
  local qpa=${BENCH_QPA:-offscreen}
  place=${BENCH_DIR:-}
  [ -z "$place" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && place=/dev/shm
  place=${place:-${TMPDIR:-/tmp}}

  local tool prog
  for tool in hyperfine curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)" >&2; exit 1; }
  done
  for prog in "${progs[@]}"; do
    [ -e "$bin/$prog" ] || [ -e "$simlib/$prog" ] || { echo "build $prog first: cmake --build $build" >&2; exit 1; }
  done

  if [ "$qpa" = xcb ] && [ -z "${DISPLAY:-}" ] && [ -z "${BENCH_UNDER_XVFB:-}" ]; then
    exec env BENCH_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
  fi
  export QT_QPA_PLATFORM=$qpa

  work=$(mktemp -d)
  here=$(mktemp -d "$place/$name-bench.XXXXXX")
  pms_sim_pid=
  trap 'bench_cleanup' EXIT
}

bench_cleanup() {
  [ -n "$pms_sim_pid" ] && kill "$pms_sim_pid" 2>/dev/null && wait "$pms_sim_pid" 2>/dev/null
  rm -rf "$work" "$here"
}

# peak COMMAND: the largest maximum resident set (KiB) seen over $memRuns runs.
peak() {
  local max=0 kb _
  for _ in $(seq "$memRuns"); do
    /usr/bin/time -f '%M' -o "$work/mem" sh -c "$1" >/dev/null 2>&1
    kb=$(tail -n1 "$work/mem")
    [ "$kb" -gt "$max" ] && max=$kb
  done
  echo "$max"
}

# ratio NAME KIB YARDSTICK_KIB: the memory line against the 1.1 target.
ratio() {
  awk -v n="$1" -v r="$2" -v m="$3" \
    'BEGIN { q = r / m; printf "ratio %s / minimal_qt: %.3f (target <= 1.100) %s\n", n, q, (q <= 1.1 ? "ok" : "OVER") }'
}
