#!/usr/bin/env bash
# Start-up of `lock` against the yardstick, side by side in one hyperfine run:
#   lock        - from start until the PMS order is in the form and the window
#                 is shown (KEYDESK_QUIT_AFTER_OPEN=1 ends it right there);
#   yardstick   - minimal_qt (shows one window and exits) plus one curl HTTPS
#                 request for the same order from the same pms-sim.
#   lock (BENCH_AGAINST) - with BENCH_AGAINST=OTHER_BUILD_DIR: the same start-up
#                 of another build's lock and its simulated libraries (another
#                 commit, same build type), against the same pms-sim.
# Then the peak memory (maximum resident set, /usr/bin/time -f %M) of lock and
# of minimal_qt. See bench/README.md.
#
# Usage: bench/lock_startup.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_RUNS (default 30), BENCH_MEM_RUNS (default 10), BENCH_AGAINST,
#        BENCH_IN_TURN (with BENCH_AGAINST: also run both in turn, this many pairs),
#        BENCH_QPA (offscreen | xcb; xcb runs under Xvfb when there is no display),
#        BENCH_DIR (where the front-desk folder with hotel.ini is made; default
#        /dev/shm when it exists, so the durable DATEMAN write does not drown
#        the figures on a shared, busy disk; BENCH_DIR=/tmp measures on disk).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup lock lock keydesk-encoder-host minimal_qt pms-sim -- "$@"

start_pms_sim "$work/sim"
base=$PMS_BASE_URL
ca=$PMS_CA_FILE

front=$here/front-desk
mkdir -p "$front" "$here/desk"

# lockCommand BIN SIMLIB: one start-up of BIN/lock with the libraries in SIMLIB.
lockCommand() {
  echo "cd '$front' && KEYDESK_QUIT_AFTER_OPEN=1 PMS_BASE_URL='$base' PMS_CA_FILE='$ca' ENCODER_LIB_DIR='$2' CARD_SIM_DIR='$here/desk' '$1/lock'"
}
lockCmd=$(lockCommand "$bin" "$simlib")
yardstickCmd="'$bin/minimal_qt' && curl -sS --fail -o /dev/null --cacert '$ca' '${base}getDoorCard?hotelid=H001'"

# One lock run first, to make sure it really loads the order and ends.
checkLock() {
  printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$front/hotel.ini"
  (eval "$1")
  grep -q '^DATEMAN=' "$front/hotel.ini" || { echo "lock did not load the order" >&2; exit 1; }
}
checkLock "$lockCmd"
against=()
if [ -n "$againstBin" ]; then
  againstCmd=$(lockCommand "$againstBin" "$againstSimlib")
  checkLock "$againstCmd"
  against=(-n "lock (BENCH_AGAINST: $BENCH_AGAINST)" "$againstCmd")
fi

echo "== start-up ($QT_QPA_PLATFORM, $runs runs each) =="
hyperfine --warmup 3 --runs "$runs" --export-markdown "$work/times.md" --export-csv "$work/times.csv" \
  -n "lock (order in the form, window shown)" "$lockCmd" \
  "${against[@]}" \
  -n "minimal_qt + curl getDoorCard" "$yardstickCmd"
if [ -n "$againstBin" ]; then against_ratio "$work/times.csv" lock; fi
if [ -n "$againstBin" ] && [ "${BENCH_IN_TURN:-0}" -gt 0 ]; then
  echo
  echo "== lock and BENCH_AGAINST's in turn (${BENCH_IN_TURN} pairs) =="
  in_turn "$BENCH_IN_TURN" "$lockCmd" "$againstCmd"
fi

echo
echo "== peak memory (largest of $memRuns runs, KiB) =="
lockKb=$(peak "$lockCmd")
minKb=$(peak "'$bin/minimal_qt'")
curlKb=$(peak "curl -sS --fail -o /dev/null --cacert '$ca' '${base}getDoorCard?hotelid=H001'")
echo "lock:       $lockKb"
if [ -n "$againstBin" ]; then echo "lock (BENCH_AGAINST): $(peak "$againstCmd")"; fi
echo "minimal_qt: $minKb"
echo "curl:       $curlKb (for reference: the yardstick's request runs in a process of its own)"
ratio lock "$lockKb" "$minKb"
