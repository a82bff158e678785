# Sourced by the benchmark scripts: arguments, tools and the places they use.
#
# bench_setup NAME PROGRAM... -- "$@"
#   Reads BUILD_DIR from the script's arguments (default build/default) and
#   the BENCH_* settings, checks the tools and the built PROGRAMs, re-runs the
#   script under Xvfb for BENCH_QPA=xcb without a display, and makes $work
#   (scratch) and $here (the front-desk place). Sets bin, simlib, runs,
#   memRuns, place, work, here; stops pms-sim and removes both folders on exit.
#   BENCH_AGAINST=OTHER_BUILD_DIR (optional) names a second build - another
#   commit's, built with the same build type - whose program is measured in
#   the same hyperfine run, against the same pms-sim and desk: sets
#   againstBin and againstSimlib (empty without it).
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
  againstBin=
  againstSimlib=
  if [ -n "${BENCH_AGAINST:-}" ]; then
    againstBin=$(cd "$BENCH_AGAINST/bin" && pwd)
    againstSimlib=$(cd "$BENCH_AGAINST/sim-lib" && pwd)
    for prog in "${progs[@]}"; do
      case $prog in minimal_qt|pms-sim|cardsim|keydesk-encoder-host) continue ;; esac
      [ -e "$againstBin/$prog" ] || [ -e "$againstSimlib/$prog" ] \
        || { echo "build $prog first: cmake --build $BENCH_AGAINST --target ..." >&2; exit 1; }
    done
  fi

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

# against_ratio CSV NAME: from hyperfine's --export-csv with this build's
# command first and BENCH_AGAINST's second, this build's mean, median and
# minimum over the other's, the mean against the 5 % target.
against_ratio() {
  awk -F, -v n="$2" 'NR == 2 { m1 = $(NF-6); d1 = $(NF-4); l1 = $(NF-1) }
    NR == 3 { m2 = $(NF-6); d2 = $(NF-4); l2 = $(NF-1) }
    END { q = m1 / m2
          printf "%s, this build / BENCH_AGAINST: mean %.3f, median %.3f, min %.3f (target: mean <= 1.050) %s\n",
                 n, q, d1 / d2, l1 / l2, (q <= 1.05 ? "ok" : "OVER") }' "$1"
}

# in_turn PAIRS CMD_A CMD_B: runs A (this build) and B (BENCH_AGAINST) one at
# a time in turn (A B, B A, ...) PAIRS times, so load that comes and goes on a
# shared machine falls on both alike - hyperfine runs one command after the
# other. Prints each one's wall time (mean, median) and CPU time with its
# children (user + system, mean), and A over B against the 5 % target.
in_turn() {
  local pairs=$1 cmdA=$2 cmdB=$3 i
  local TIMEFORMAT='%3R %3U %3S'
  : >"$work/turn.A"
  : >"$work/turn.B"
  for i in $(seq "$pairs"); do
    if [ $((i % 2)) -eq 1 ]; then
      { time sh -c "$cmdA" >/dev/null 2>&1; } 2>>"$work/turn.A"
      { time sh -c "$cmdB" >/dev/null 2>&1; } 2>>"$work/turn.B"
    else
      { time sh -c "$cmdB" >/dev/null 2>&1; } 2>>"$work/turn.B"
      { time sh -c "$cmdA" >/dev/null 2>&1; } 2>>"$work/turn.A"
    fi
  done
  # mean median cpu, in ms
  local a b
  a=$(sort -n "$work/turn.A" | _turn_stats)
  b=$(sort -n "$work/turn.B" | _turn_stats)
  awk -v a="$a" -v b="$b" -v n="$pairs" 'BEGIN {
    split(a, x, " "); split(b, y, " "); q = x[1] / y[1]
    printf "in turn, %d pairs: this build %.1f ms (median %.1f, CPU %.1f), BENCH_AGAINST %.1f ms (median %.1f, CPU %.1f)\n",
           n, x[1], x[2], x[3], y[1], y[2], y[3]
    printf "in turn, this build / BENCH_AGAINST: mean %.3f, median %.3f, CPU %+.1f ms (target: mean <= 1.050) %s\n",
           q, x[2] / y[2], x[3] - y[3], (q <= 1.05 ? "ok" : "OVER") }'
}

_turn_stats() {
  awk '{ w[NR] = $1; s += $1; c += $2 + $3 }
       END { m = NR % 2 ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2
             printf "%.3f %.3f %.3f", 1000 * s / NR, 1000 * m, 1000 * c / NR }'
}
