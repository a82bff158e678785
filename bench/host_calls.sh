#!/usr/bin/env bash
# The encoder host's cost per call and at start-up: host_calls times LockSDK's
# TP_Configuration (no buffers) and TP_ReadGuestCard (four buffers, a guest
# card lying on the simulated encoder) in this process (DirectCaller) and
# through keydesk-encoder-host (HostCaller), call for call in turn, and the
# host's start-up from spawning it to its first answered call. See
# bench/README.md.
#
# Usage: bench/host_calls.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_CALLS (calls per function and caller, default 2000),
#        BENCH_STARTS (fresh hosts for the start-up, default 50),
#        BENCH_DIR (where the simulated desk is made; default /dev/shm when it
#        exists: every simulated call reads the desk file under a lock).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup host-calls host_calls keydesk-encoder-host cardsim libLockSDK.so -- "$@"

desk=$here/desk
CARD_SIM_DIR="$desk" "$bin/cardsim" write "0102 0304" "2024-05-01 00:00:00" "2024-05-03 12:00:00" >/dev/null

echo "== encoder host (LockSDK, desk in $place) =="
ENCODER_LIB_DIR="$simlib" CARD_SIM_DIR="$desk" "$bin/host_calls" "${BENCH_CALLS:-2000}" "${BENCH_STARTS:-50}"
