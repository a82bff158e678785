#!/usr/bin/env bash
# hotel.ini under load, with ini_bench:
#   big      - a 50 MB file mixing lines without "=", comments, sections, short
#              keys and 2,000-byte values, [MAIN] at its end: read a key of
#              MAIN and write DATEMAN (five times each, wall and CPU time);
#   writers  - 8 processes x 1,000 DATEMAN writes and one more process
#              writing another key 1,000 times and reading it back, all on
#              one file at once: failed writes, time per write, the file after;
#   stale    - a writer killed while it holds the lock, and old-style lock
#              files left beside hotel.ini: the next write's time.
# See bench/README.md.
#
# Usage: bench/ini.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_DIR (where the files are made; default /dev/shm when it exists,
#        so the disk's flushes are not measured - BENCH_DIR=/tmp for disk),
#        BENCH_INI_MB (default 50), BENCH_WRITERS (default 8),
#        BENCH_WRITES (per process, default 1000).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup ini ini_bench -- "$@"

echo "== big file ($place) =="
"$bin/ini_bench" big "$here" "${BENCH_INI_MB:-50}"
rm -f "$here/hotel.ini"
echo
echo "== concurrent writers ($place) =="
"$bin/ini_bench" writers "$here" "${BENCH_WRITERS:-8}" "${BENCH_WRITES:-1000}"
rm -f "$here/hotel.ini"
echo
echo "== killed writer, stale lock files ($place) =="
"$bin/ini_bench" stale "$here"
