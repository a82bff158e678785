#!/usr/bin/env bash
# The administrator's tools, as an administrator runs them:
#   doctor  - keydesk-doctor on a ready training desk (pms-sim, the simulated
#             libraries): the whole check, TLS handshake and one encoder host
#             a library included; time and peak memory;
#   report  - keydesk-journal --report over a full journal (six 4 MB files, as
#             after five rotations, of the sample week repeated): a week's
#             HTML page; time and peak memory.
# See bench/README.md.
#
# Usage: bench/admin_tools.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_RUNS (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
source scripts/sample-journal.sh
bench_setup admin keydesk-doctor keydesk-journal pms-sim keydesk-encoder-host -- "$@"

echo "== keydesk-doctor on a ready training desk =="
start_pms_sim "$work/pms" --room 1203
printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$here/hotel.ini"
doctor=(env -C "$here" ENCODER_LIB_DIR="$simlib" KEYDESK_STATE_DIR="$here" "$bin/keydesk-doctor")
"${doctor[@]}" | tail -1
hyperfine -N -w 3 -r "$runs" "${doctor[*]}"
echo "peak memory: $(peak "${doctor[*]}") KiB (the largest of $memRuns runs)"

echo
echo "== keydesk-journal --report over a full journal =="
mkdir "$work/week"
sample_journal "$work/week"
week=$(cat "$work/week/journal.1.jsonl" "$work/week/journal.jsonl")
mkdir "$here/journal"
for ((i = 0; i < 4 * 1024 * 1024 / (${#week} + 1); i++)); do echo "$week"; done >"$here/journal/journal.5.jsonl"
for n in 4 3 2 1; do cp "$here/journal/journal.5.jsonl" "$here/journal/journal.$n.jsonl"; done
cp "$here/journal/journal.5.jsonl" "$here/journal/journal.jsonl"
echo "$(cat "$here"/journal/*.jsonl | wc -l) lines in $(ls "$here/journal" | wc -l) files"
report=("$bin/keydesk-journal" --folder "$here/journal" --from 2026-12-08 --to 2026-12-14 --report "$here/week.html")
"${report[@]}"
hyperfine -N -w 1 -r "$(( runs < 10 ? runs : 10 ))" "${report[*]}"
echo "peak memory: $(peak "${report[*]}") KiB (the largest of $memRuns runs)"
