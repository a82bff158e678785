#!/usr/bin/env bash
# The whole run of `read` against the yardstick, side by side in one hyperfine run:
#   read       - start, open the port, read the card lying on the simulated
#                encoder, POST readCard over HTTPS to pms-sim, write DATEMAN,
#                close the window and exit (all by itself, as on the desk);
#   yardstick  - minimal_qt (shows one window and exits) plus one curl HTTPS
#                POST of the same readCard request to the same pms-sim.
#   read (BENCH_AGAINST) - with BENCH_AGAINST=OTHER_BUILD_DIR: the same run of
#                another build's read and its simulated libraries (another
#                commit, same build type), against the same pms-sim and desk.
# Then the peak memory (maximum resident set, /usr/bin/time -f %M) of read and
# of minimal_qt. See bench/README.md.
#
# Usage: bench/read_run.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_RUNS (default 30), BENCH_MEM_RUNS (default 10), BENCH_AGAINST,
#        BENCH_IN_TURN (with BENCH_AGAINST: also run both in turn, this many pairs),
#        BENCH_QPA (offscreen | xcb; xcb runs under Xvfb when there is no display),
#        BENCH_DIR (where the front-desk folder with hotel.ini and the virtual
#        encoder desk are made; default /dev/shm when it exists, so that disk
#        flushes - the simulator's of its desk file, hotel.ini's of DATEMAN -
#        do not drown the figures on a shared, busy disk; BENCH_DIR=/tmp
#        measures with both on disk).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup read read keydesk-encoder-host minimal_qt pms-sim cardsim libIcdll.so -- "$@"

desk=$here/desk
front=$here/front-desk
mkdir -p "$desk" "$front"
start_pms_sim "$work/sim" --log "$work/requests.jsonl"
base=$PMS_BASE_URL
ca=$PMS_CA_FILE

# The card on the encoder; reading it leaves it there for the next run.
CARD_SIM_DIR="$desk" "$bin/cardsim" data ABCD123456XYZ >/dev/null

# readCommand BIN SIMLIB: one whole run of BIN/read with the libraries in SIMLIB.
readCommand() {
  echo "cd '$front' && PMS_BASE_URL='$base' PMS_CA_FILE='$ca' ENCODER_LIB_DIR='$2' CARD_SIM_DIR='$desk' '$1/read'"
}
readCmd=$(readCommand "$bin" "$simlib")
yardstickCmd="'$bin/minimal_qt' && curl -sS --fail -o /dev/null --cacert '$ca' -d '' '${base}readCard?hotelid=H001&doorno=123456'"

# How many reports of the card pms-sim has had.
reports() {
  if [ -e "$work/requests.jsonl" ]; then
    grep -c 'readCard?hotelid=H001&doorno=123456' "$work/requests.jsonl" || true
  else
    echo 0
  fi
}
# One run first, to make sure read really reports the card and ends by itself.
checkRead() {
  local before
  before=$(reports)
  printf '[MAIN]\r\nhotel=H001\r\n' >"$front/hotel.ini"
  (eval "timeout 30 sh -c \"$1\"") || { echo "read did not end with 0" >&2; exit 1; }
  grep -q '^DATEMAN=OK' "$front/hotel.ini" || { echo "read did not store the answer" >&2; exit 1; }
  [ "$(reports)" -gt "$before" ] \
    || { echo "pms-sim did not get the report" >&2; exit 1; }
}
checkRead "$readCmd"
against=()
if [ -n "$againstBin" ]; then
  againstCmd=$(readCommand "$againstBin" "$againstSimlib")
  checkRead "$againstCmd"
  against=(-n "read (BENCH_AGAINST: $BENCH_AGAINST)" "$againstCmd")
fi

echo "== whole run ($QT_QPA_PLATFORM, hotel.ini and desk in $place, $runs runs each) =="
hyperfine --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
  -n "read (port, card, readCard over HTTPS, DATEMAN, exit)" "$readCmd" \
  "${against[@]}" \
  -n "minimal_qt + curl readCard" "$yardstickCmd"
if [ -n "$againstBin" ]; then against_ratio "$work/times.csv" read; fi
if [ -n "$againstBin" ] && [ "${BENCH_IN_TURN:-0}" -gt 0 ]; then
  echo
  echo "== read and BENCH_AGAINST's in turn (${BENCH_IN_TURN} pairs) =="
  in_turn "$BENCH_IN_TURN" "$readCmd" "$againstCmd"
fi

echo
echo "== peak memory (largest of $memRuns runs, KiB) =="
readKb=$(peak "$readCmd")
minKb=$(peak "'$bin/minimal_qt'")
echo "read:       $readKb"
if [ -n "$againstBin" ]; then echo "read (BENCH_AGAINST): $(peak "$againstCmd")"; fi
echo "minimal_qt: $minKb"
ratio read "$readKb" "$minKb"
