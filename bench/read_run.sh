#!/usr/bin/env bash
# The whole run of `read` against the yardstick, side by side in one hyperfine run:
#   read       - start, open the port, read the card lying on the simulated
#                encoder, POST readCard over HTTPS to pms-sim, write DATEMAN,
#                close the window and exit (all by itself, as on the desk);
#   yardstick  - minimal_qt (shows one window and exits) plus one curl HTTPS
#                POST of the same readCard request to the same pms-sim.
# Then the peak memory (maximum resident set, /usr/bin/time -f %M) of read and
# of minimal_qt. See bench/README.md.
#
# Usage: bench/read_run.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_RUNS (default 30), BENCH_MEM_RUNS (default 10),
#        BENCH_QPA (offscreen | xcb; xcb runs under Xvfb when there is no display),
#        BENCH_DIR (where the front-desk folder with hotel.ini and the virtual
#        encoder desk are made; default /dev/shm when it exists, so that disk
#        flushes - the simulator's of its desk file, hotel.ini's of DATEMAN -
#        do not drown the figures on a shared, busy disk; BENCH_DIR=/tmp
#        measures with both on disk).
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
for prog in read minimal_qt pms-sim cardsim; do
  [ -x "$bin/$prog" ] || { echo "build $prog first: cmake --build $build" >&2; exit 1; }
done
[ -e "$simlib/libIcdll.so" ] || { echo "build the simulated Icdll first: cmake --build $build" >&2; exit 1; }

if [ "$qpa" = xcb ] && [ -z "${DISPLAY:-}" ] && [ -z "${BENCH_UNDER_XVFB:-}" ]; then
  exec env BENCH_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
export QT_QPA_PLATFORM=$qpa

work=$(mktemp -d)
here=$(mktemp -d "$place/read-bench.XXXXXX")
desk=$here/desk
front=$here/front-desk
mkdir -p "$desk" "$front"
simPid=
cleanup() {
  [ -n "$simPid" ] && kill "$simPid" 2>/dev/null && wait "$simPid" 2>/dev/null
  rm -rf "$work" "$here"
}
trap cleanup EXIT

"$bin/pms-sim" --port 0 --state-dir "$work/sim" --log "$work/requests.jsonl" >"$work/sim.out" 2>&1 &
simPid=$!
for _ in $(seq 100); do
  grep -q '^PMS_CA_FILE=' "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
base=$(sed -n 's/^pms-sim listening on //p' "$work/sim.out")
ca=$(sed -n 's/^PMS_CA_FILE=//p' "$work/sim.out")
[ -n "$base" ] && [ -n "$ca" ] || { echo "pms-sim did not start:" >&2; cat "$work/sim.out" >&2; exit 1; }

# The card on the encoder; reading it leaves it there for the next run.
CARD_SIM_DIR="$desk" "$bin/cardsim" data ABCD123456XYZ >/dev/null
printf '[MAIN]\r\nhotel=H001\r\n' >"$front/hotel.ini"

readCmd="cd '$front' && PMS_BASE_URL='$base' PMS_CA_FILE='$ca' ENCODER_LIB_DIR='$simlib' CARD_SIM_DIR='$desk' '$bin/read'"
yardstickCmd="'$bin/minimal_qt' && curl -sS --fail -o /dev/null --cacert '$ca' -d '' '${base}readCard?hotelid=H001&doorno=123456'"

# One run first, to make sure read really reports the card and ends by itself.
(eval "timeout 30 sh -c \"$readCmd\"") || { echo "read did not end with 0" >&2; exit 1; }
grep -q '^DATEMAN=OK' "$front/hotel.ini" || { echo "read did not store the answer" >&2; exit 1; }
grep -q 'readCard?hotelid=H001&doorno=123456' "$work/requests.jsonl" \
  || { echo "pms-sim did not get the report" >&2; exit 1; }

echo "== whole run ($QT_QPA_PLATFORM, hotel.ini and desk in $place, $runs runs each) =="
hyperfine --warmup 3 --runs "$runs" \
  -n "read (port, card, readCard over HTTPS, DATEMAN, exit)" "$readCmd" \
  -n "minimal_qt + curl readCard" "$yardstickCmd"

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
readKb=$(peak "$readCmd")
minKb=$(peak "'$bin/minimal_qt'")
echo "read:       $readKb"
echo "minimal_qt: $minKb"
awk -v r="$readKb" -v m="$minKb" 'BEGIN { q = r / m; printf "ratio:      %.3f (target <= 1.100) %s\n", q, (q <= 1.1 ? "ok" : "OVER") }'
