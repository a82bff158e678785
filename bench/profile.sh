#!/usr/bin/env bash
# Where lock's start-up and read's whole run spend their CPU, beside the
# floor's two tools, counted in instructions (callgrind), which other work on
# the machine does not change:
#   lock        - start-up until the order is in the form (KEYDESK_QUIT_AFTER_OPEN=1),
#                 set up as bench/lock_startup.sh does;
#   read        - the whole run over a card laid with cardsim, as bench/read_run.sh;
#   floor_qt, curl GET getDoorCard, curl POST readCard - the floor's tools.
# Each runs once under `valgrind --tool=callgrind`, then once with
# LD_DEBUG=statistics. read's encoder host is not counted: it ends with
# SIGKILL, before callgrind could write its counts (its CPU is in the README's
# "Encoder host" section). Prints
# instructions by library (self cost) and by phase (inclusive cost of the
# functions that start each phase), each program beside its floor
# (floor_qt + curl), and the dynamic loader's own statistics.
# Counts are of the user-space instructions; the kernel's work (exec, page
# faults, the file system) is not in them.
#
# Usage: bench/profile.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_PROFILE_OUT=DIR keeps the callgrind files there (default: removed);
#        BENCH_QPA, BENCH_DIR as for the other scripts (bench/common.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup profile lock read keydesk-encoder-host floor_qt pms-sim cardsim libIcdll.so -- "$@"
command -v valgrind >/dev/null || { echo "missing valgrind" >&2; exit 1; }

start_pms_sim "$work/sim" --log "$work/requests.jsonl"
base=$PMS_BASE_URL
ca=$PMS_CA_FILE
desk=$here/desk
lockFront=$here/lock-desk
readFront=$here/read-desk
mkdir -p "$desk" "$lockFront" "$readFront"
CARD_SIM_DIR="$desk" "$bin/cardsim" data ABCD123456XYZ >/dev/null
out=${BENCH_PROFILE_OUT:-$work/profile}
mkdir -p "$out"

resetIni() {
  printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$lockFront/hotel.ini"
  printf '[MAIN]\r\nhotel=H001\r\n' >"$readFront/hotel.ini"
}

# NAME DIR QUIT COMMAND...: one run under callgrind, one under
# LD_DEBUG=statistics; QUIT is KEYDESK_QUIT_AFTER_OPEN's value (1 for lock).
profile() {
  local name=$1 dir=$2 quit=$3
  shift 3
  resetIni
  (cd "$dir" && env PMS_BASE_URL="$base" PMS_CA_FILE="$ca" ENCODER_LIB_DIR="$simlib" CARD_SIM_DIR="$desk" \
      KEYDESK_QUIT_AFTER_OPEN="$quit" \
      valgrind -q --tool=callgrind --dump-instr=no --collect-jumps=no \
        --callgrind-out-file="$out/$name.%p.cg" "$@" >/dev/null 2>"$out/$name.err") \
    || { echo "$name failed under callgrind:" >&2; cat "$out/$name.err" >&2; exit 1; }
  resetIni
  (cd "$dir" && env PMS_BASE_URL="$base" PMS_CA_FILE="$ca" ENCODER_LIB_DIR="$simlib" CARD_SIM_DIR="$desk" \
      KEYDESK_QUIT_AFTER_OPEN="$quit" LD_DEBUG=statistics LD_DEBUG_OUTPUT="$out/$name.ld" "$@" >/dev/null 2>&1) || true
}

profile lock "$lockFront" 1 "$bin/lock"
grep -q '^DATEMAN=' "$lockFront/hotel.ini" || { echo "lock did not load the order" >&2; exit 1; }
profile read "$readFront" 0 "$bin/read"
grep -q '^DATEMAN=OK' "$readFront/hotel.ini" || { echo "read did not store the answer" >&2; exit 1; }
profile floor_qt "$here" 0 "$bin/floor_qt"
profile curl_get "$here" 0 curl -sS --fail -o /dev/null --cacert "$ca" "${base}getDoorCard?hotelid=H001"
profile curl_post "$here" 0 curl -sS --fail -o /dev/null --cacert "$ca" -d '' "${base}readCard?hotelid=H001&doorno=123456"

for f in "$out"/*.cg; do
  callgrind_annotate --inclusive=no --threshold=100 "$f" >"${f%.cg}.self" 2>/dev/null || true
  callgrind_annotate --inclusive=yes --threshold=100 "$f" >"${f%.cg}.incl" 2>/dev/null || true
done
python3 bench/profile_table.py "$out"
echo "(callgrind files: $out)"
