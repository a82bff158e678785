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
source bench/common.sh
bench_setup lock lock minimal_qt pms-sim -- "$@"

start_pms_sim "$work/sim"
base=$PMS_BASE_URL
ca=$PMS_CA_FILE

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

echo
echo "== peak memory (largest of $memRuns runs, KiB) =="
lockKb=$(peak "$lockCmd")
minKb=$(peak "'$bin/minimal_qt'")
curlKb=$(peak "curl -sS --fail -o /dev/null --cacert '$ca' '${base}getDoorCard?hotelid=H001'")
echo "lock:       $lockKb"
echo "minimal_qt: $minKb"
echo "curl:       $curlKb (for reference: the yardstick's request runs in a process of its own)"
ratio lock "$lockKb" "$minKb"
