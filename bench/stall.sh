#!/usr/bin/env bash
# The window thread's worst stall while the PMS is slow: lock (start-up with
# the getDoorCard exchange) and read (the readCard report) run against a
# pms-sim in mode "stall", which holds the request until the script sets the
# mode back to normal BENCH_STALL_S seconds later. bench/stall_probe.cpp,
# loaded with LD_PRELOAD (the programs are not changed), ticks a 5 ms timer on
# the window thread and prints the longest gap between ticks minus 5 ms, from
# the first tick to exit. Each run is checked: lock still gets the order,
# read still reports the card. Target: worst <= 50 ms. See bench/README.md.
#
# Usage: bench/stall.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_STALL_S (default 6), BENCH_STALL_RUNS (default 3), BENCH_QPA, BENCH_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup stall lock read keydesk-encoder-host pms-sim cardsim libIcdll.so -- "$@"
build=$(cd "$bin/.." && pwd)
probe=$build/bench/libstall_probe.so
[ -e "$probe" ] || { echo "build stall_probe first: cmake --build ${1:-build/default} --target stall_probe" >&2; exit 1; }
delay=${BENCH_STALL_S:-6}
stallRuns=${BENCH_STALL_RUNS:-3}

start_pms_sim "$work/sim" --log "$work/requests.jsonl"
base=$PMS_BASE_URL
ca=$PMS_CA_FILE
desk=$here/desk
mkdir -p "$desk" "$here/lock-desk" "$here/read-desk"
CARD_SIM_DIR="$desk" "$bin/cardsim" data ABCD123456XYZ >/dev/null
origin=$(echo "$base" | sed -E 's#^(https://[^/]+)/.*#\1#')
simMode() { curl -sS --fail -o /dev/null --cacert "$ca" -d '' "$origin/__sim/mode?m=$1"; }

# stalled NAME FRONT INI_TEXT COMMAND...: one run with the PMS held for $delay s.
stalled() {
  local name=$1 front=$2 ini=$3
  shift 3
  printf "$ini" >"$front/hotel.ini"
  rm -f "$work/probe"
  simMode stall
  (cd "$front" && LD_PRELOAD="$probe" KEYDESK_STALL_OUT="$work/probe" PMS_BASE_URL="$base" PMS_CA_FILE="$ca" \
     ENCODER_LIB_DIR="$simlib" CARD_SIM_DIR="$desk" timeout 60 "$@" 2>"$work/$name.err") &
  local pid=$!
  sleep "$delay"
  simMode normal
  wait "$pid" || { echo "$name did not end with 0:" >&2; cat "$work/$name.err" >&2; exit 1; }
  grep -q '^DATEMAN=' "$front/hotel.ini" || { echo "$name did not get its answer" >&2; exit 1; }
  echo "$name (PMS held ${delay} s): $(cat "$work/probe")"
}

echo "== worst window-thread stall ($QT_QPA_PLATFORM, $stallRuns runs each) =="
for _ in $(seq "$stallRuns"); do
  stalled lock "$here/lock-desk" '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' env KEYDESK_QUIT_AFTER_OPEN=1 "$bin/lock"
done
for _ in $(seq "$stallRuns"); do
  stalled read "$here/read-desk" '[MAIN]\r\nhotel=H001\r\n' "$bin/read"
done
grep -q 'readCard?hotelid=H001&doorno=123456' "$work/requests.jsonl" \
  || { echo "pms-sim did not get the report" >&2; exit 1; }
