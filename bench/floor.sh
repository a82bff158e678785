#!/usr/bin/env bash
# lock's start-up and read's whole run against the fair floor, all four side by
# side in ONE hyperfine run against the same pms-sim:
#   lock        - start until the PMS order is in the form and the window is
#                 shown (KEYDESK_QUIT_AFTER_OPEN=1 ends it there);
#   lock floor  - floor_qt (one window, one line of Chinese in the suite's
#                 face, painted once, exit) then one curl GET getDoorCard;
#   read        - the whole run: card laid with cardsim, read, POST readCard,
#                 DATEMAN, exit;
#   read floor  - floor_qt then one curl POST readCard.
# Ratios program / floor (mean and median; target <= 0.85). Then peak memory
# (maximum resident set, largest of BENCH_MEM_RUNS runs) of each program
# against floor_qt's peak + curl's peak (target <= 1.0). See bench/README.md.
#
# Usage: bench/floor.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_RUNS (default 30), BENCH_MEM_RUNS (default 10), BENCH_QPA, BENCH_DIR
#        as for the other scripts (bench/common.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup floor lock read keydesk-encoder-host floor_qt pms-sim cardsim libIcdll.so -- "$@"

start_pms_sim "$work/sim" --log "$work/requests.jsonl"
base=$PMS_BASE_URL
ca=$PMS_CA_FILE
desk=$here/desk
lockFront=$here/lock-desk
readFront=$here/read-desk
mkdir -p "$desk" "$lockFront" "$readFront"
printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$lockFront/hotel.ini"
printf '[MAIN]\r\nhotel=H001\r\n' >"$readFront/hotel.ini"
# The card on the encoder; reading it leaves it there for the next run.
CARD_SIM_DIR="$desk" "$bin/cardsim" data ABCD123456XYZ >/dev/null

env="PMS_BASE_URL='$base' PMS_CA_FILE='$ca' ENCODER_LIB_DIR='$simlib' CARD_SIM_DIR='$desk'"
lockCmd="cd '$lockFront' && KEYDESK_QUIT_AFTER_OPEN=1 $env '$bin/lock'"
readCmd="cd '$readFront' && $env '$bin/read'"
curlGet="curl -sS --fail -o /dev/null --cacert '$ca' '${base}getDoorCard?hotelid=H001'"
curlPost="curl -sS --fail -o /dev/null --cacert '$ca' -d '' '${base}readCard?hotelid=H001&doorno=123456'"
lockFloor="'$bin/floor_qt' && $curlGet"
readFloor="'$bin/floor_qt' && $curlPost"

# One run of each first: lock fetched the order, read reported the card.
(eval "$lockCmd") 2>/dev/null
grep -q '^DATEMAN=' "$lockFront/hotel.ini" || { echo "lock did not load the order" >&2; exit 1; }
(eval "timeout 30 sh -c \"$readCmd\"") 2>/dev/null || { echo "read did not end with 0" >&2; exit 1; }
grep -q '^DATEMAN=OK' "$readFront/hotel.ini" || { echo "read did not store the answer" >&2; exit 1; }
grep -q 'readCard?hotelid=H001&doorno=123456' "$work/requests.jsonl" \
  || { echo "pms-sim did not get the report" >&2; exit 1; }

echo "== time ($QT_QPA_PLATFORM, front desks and encoder desk in $place, $runs runs each, one hyperfine run) =="
hyperfine --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
  -n "lock start-up" "$lockCmd" \
  -n "lock floor: floor_qt + curl GET getDoorCard" "$lockFloor" \
  -n "read whole run" "$readCmd" \
  -n "read floor: floor_qt + curl POST readCard" "$readFloor"
# CSV: command,mean,stddev,median,user,system,min,max
awk -F, 'NR > 1 { mean[NR] = $2; med[NR] = $4; mn[NR] = $7 }
  END { split("lock read", n, " ")
        for (i = 0; i < 2; i++) {
          p = 2 + 2 * i; f = p + 1; q = mean[p] / mean[f]
          printf "%s / floor: mean %.3f, median %.3f, min %.3f (target mean <= 0.850) %s\n",
                 n[i + 1], q, med[p] / med[f], mn[p] / mn[f], (q <= 0.85 ? "ok" : "MISSED") } }' "$work/times.csv"

echo
echo "== peak memory (largest of $memRuns runs, KiB) =="
lockKb=$(peak "$lockCmd")
readKb=$(peak "$readCmd")
floorKb=$(peak "'$bin/floor_qt'")
getKb=$(peak "$curlGet")
postKb=$(peak "$curlPost")
echo "lock: $lockKb   read: $readKb   floor_qt: $floorKb   curl GET: $getKb   curl POST: $postKb"
awk -v l="$lockKb" -v r="$readKb" -v f="$floorKb" -v g="$getKb" -v p="$postKb" 'BEGIN {
  q = l / (f + g); printf "lock / (floor_qt + curl GET): %.3f (target <= 1.000) %s\n", q, (q <= 1 ? "ok" : "MISSED")
  q = r / (f + p); printf "read / (floor_qt + curl POST): %.3f (target <= 1.000) %s\n", q, (q <= 1 ? "ok" : "MISSED") }'
