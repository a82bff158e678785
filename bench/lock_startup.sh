#!/usr/bin/env bash
# Start-up of `lock` against the yardstick, side by side in one hyperfine run:
#   lock        - from start until the PMS order is in the form and the window
#                 is shown (KEYDESK_QUIT_AFTER_OPEN=1 ends it right there);
#   yardstick   - minimal_qt (shows one window and exits) plus one curl HTTPS
#                 request for the same order from the same pms-sim.
# Then the peak memory (maximum resident set, /usr/bin/time -f %M) of lock and
# of minimal_qt. See bench/README.md.
#
# Usage: bench/lock_startup.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_RUNS (default 30), BENCH_MEM_RUNS (default 10),
#        BENCH_QPA (offscreen | xcb; xcb runs under Xvfb when there is no display),
#        BENCH_DIR (where the front-desk folder with hotel.ini is made; default
#        /dev/shm when it exists, so the durable DATEMAN write does not drown
#        the figures on a shared, busy disk; BENCH_DIR=/tmp measures on disk).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
bin=$(cd "$build/bin" && pwd)
simlib=$(cd "$build/sim-lib" && pwd)
runs=${BENCH_RUNS:-30}
memRuns=${BENCH_MEM_RUNS:-10}
qpa=${BENCH_QPA:-offscreen}
place=${BENCH_DIR:-}
[ -z "$place" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && place=/dev/shm
place=${place:-${TMPDIR:-/tmp}}

for tool in hyperfine curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)" >&2; exit 1; }
done
for prog in lock minimal_qt pms-sim; do
  [ -x "$bin/$prog" ] || { echo "build $prog first: cmake --build $build" >&2; exit 1; }
done

if [ "$qpa" = xcb ] && [ -z "${DISPLAY:-}" ] && [ -z "${BENCH_UNDER_XVFB:-}" ]; then
  exec env BENCH_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
export QT_QPA_PLATFORM=$qpa

work=$(mktemp -d)
here=$(mktemp -d "$place/lock-bench.XXXXXX")
simPid=
cleanup() {
  [ -n "$simPid" ] && kill "$simPid" 2>/dev/null && wait "$simPid" 2>/dev/null
  rm -rf "$work" "$here"
}
trap cleanup EXIT

"$bin/pms-sim" --port 0 --state-dir "$work/sim" >"$work/sim.out" 2>&1 &
simPid=$!
for _ in $(seq 100); do
  grep -q '^PMS_CA_FILE=' "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
base=$(sed -n 's/^pms-sim listening on //p' "$work/sim.out")
ca=$(sed -n 's/^PMS_CA_FILE=//p' "$work/sim.out")
[ -n "$base" ] && [ -n "$ca" ] || { echo "pms-sim did not start:" >&2; cat "$work/sim.out" >&2; exit 1; }

front=$here/front-desk
mkdir -p "$front" "$here/desk"
printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$front/hotel.ini"

lockCmd="cd '$front' && KEYDESK_QUIT_AFTER_OPEN=1 PMS_BASE_URL='$base' PMS_CA_FILE='$ca' ENCODER_LIB_DIR='$simlib' CARD_SIM_DIR='$here/desk' '$bin/lock'"
yardstickCmd="'$bin/minimal_qt' && curl -sS --fail -o /dev/null --cacert '$ca' '${base}getDoorCard?hotelid=H001'"

# One lock run first, to make sure it really loads the order and ends.
(eval "$lockCmd")
grep -q '^DATEMAN=' "$front/hotel.ini" || { echo "lock did not load the order" >&2; exit 1; }

echo "== start-up ($QT_QPA_PLATFORM, $runs runs each) =="
hyperfine --warmup 3 --runs "$runs" --export-markdown "$work/times.md" \
  -n "lock (order in the form, window shown)" "$lockCmd" \
  -n "minimal_qt + curl getDoorCard" "$yardstickCmd"

peak() {  # the largest maximum resident set (KiB) seen over the runs
  local max=0 kb
  for _ in $(seq "$memRuns"); do
    /usr/bin/time -f '%M' -o "$work/mem" sh -c "$1" >/dev/null 2>&1
    kb=$(tail -n1 "$work/mem")
    [ "$kb" -gt "$max" ] && max=$kb
  done
  echo "$max"
}
echo
echo "== peak memory (largest of $memRuns runs, KiB) =="
lockKb=$(peak "$lockCmd")
minKb=$(peak "'$bin/minimal_qt'")
curlKb=$(peak "curl -sS --fail -o /dev/null --cacert '$ca' '${base}getDoorCard?hotelid=H001'")
echo "lock:       $lockKb"
echo "minimal_qt: $minKb"
echo "curl:       $curlKb (for reference: the yardstick's request runs in a process of its own)"
awk -v l="$lockKb" -v m="$minKb" 'BEGIN { r = l / m; printf "ratio:      %.3f (target <= 1.100) %s\n", r, (r <= 1.1 ? "ok" : "OVER") }'
