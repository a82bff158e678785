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
source bench/common.sh
bench_setup read read minimal_qt pms-sim cardsim libIcdll.so -- "$@"

desk=$here/desk
front=$here/front-desk
mkdir -p "$desk" "$front"
start_pms_sim "$work/sim" --log "$work/requests.jsonl"
base=$PMS_BASE_URL
ca=$PMS_CA_FILE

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

echo
echo "== peak memory (largest of $memRuns runs, KiB) =="
readKb=$(peak "$readCmd")
minKb=$(peak "'$bin/minimal_qt'")
echo "read:       $readKb"
echo "minimal_qt: $minKb"
ratio read "$readKb" "$minKb"
