#!/usr/bin/env bash
# The maker's Windows DLL on a Linux desk, measured: the encoder host's
# Windows build under Wine (x64) against the native host, over the simulated
# LockSDK and Icdll of each system.
#   1. a call's cost through each host (bench/host_calls: TP_Configuration and
#      TP_ReadGuestCard, in this process and through the host, call for call);
#   2. a host's start to its first answered call, Wine's server running
#      (host_calls' start-up figure), and cold: the server and its services
#      stopped before each start (what the first program of a session pays);
#   3. read's whole run (port, card, readCard over HTTPS to pms-sim, DATEMAN,
#      exit) with the native host and through Wine, side by side in one
#      hyperfine run.
# See bench/README.md.
#
# Usage: bench/bridge.sh [BUILD_DIR]   (default: build/default)
# Env:   BENCH_WINDOWS_BUILD (default build/windows-x64: host and sim-lib),
#        BENCH_CALLS (default 2000), BENCH_STARTS (default 30),
#        BENCH_COLD (cold starts, default 5), BENCH_RUNS (read runs, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_setup bridge host_calls read keydesk-encoder-host cardsim pms-sim libLockSDK.so libIcdll.so -- "$@"

windows=$(cd "${BENCH_WINDOWS_BUILD:-build/windows-x64}" && pwd)
[ -f "$windows/bin/keydesk-encoder-host.exe" ] && [ -f "$windows/sim-lib/LockSDK.dll" ] \
  || { echo "build the windows-x64 preset first (scripts/windows-test.sh x64)" >&2; exit 1; }
[ -x /usr/lib/wine/wine64 ] || { echo "Wine is missing (bash scripts/install-deps.sh windows)" >&2; exit 1; }

prefix=$work/wine-x64
hosts=$work/hosts
mkdir -p "$hosts"
ln -s "$windows/bin" "$hosts/x64"
export WINEDEBUG=-all
t=$(date +%s.%N)
WINEPREFIX=$prefix WINEARCH=win64 WINEDLLOVERRIDES='mscoree,mshtml=' /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
echo "prefix made in $(echo "$(date +%s.%N) - $t" | bc) s"
stopWine() { WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap 'stopWine; bench_cleanup' EXIT

# The settings a Linux desk with the Windows LockSDK.dll / Icdll.dll has.
bridge="KEYDESK_ENCODER_PLATFORM=windows KEYDESK_WINDOWS_LIBRARY_ARCH=x64 KEYDESK_WINDOWS_LIBRARY_DIR='$windows/sim-lib' KEYDESK_WINE_PREFIX='$prefix' KEYDESK_WINDOWS_HOST_DIR='$hosts'"

desk=$here/desk
CARD_SIM_DIR="$desk" "$bin/cardsim" write "0102 0304" "2024-05-01 00:00:00" "2024-05-03 12:00:00" >/dev/null

echo "== a call: native host (LockSDK, desk in $place) =="
ENCODER_LIB_DIR="$simlib" CARD_SIM_DIR="$desk" "$bin/host_calls" "${BENCH_CALLS:-2000}" "${BENCH_STARTS:-30}"
echo
echo "== a call: Windows host under Wine (LockSDK.dll x64, Wine's server running) =="
eval "env $bridge ENCODER_LIB_DIR='$simlib' CARD_SIM_DIR='$desk' '$bin/host_calls' ${BENCH_CALLS:-2000} ${BENCH_STARTS:-30}"

echo
echo "== first answered call, Wine's server and services stopped before each (${BENCH_COLD:-5} starts) =="
for _ in $(seq "${BENCH_COLD:-5}"); do
  stopWine
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2>/dev/null || true
  eval "env $bridge ENCODER_LIB_DIR='$simlib' CARD_SIM_DIR='$desk' '$bin/host_calls' 1 1" | grep 'spawn to first answer'
done

echo
echo "== read's whole run, native host against the host under Wine ($runs runs each) =="
front=$here/front-desk
mkdir -p "$front"
start_pms_sim "$work/sim" --log "$work/requests.jsonl"
CARD_SIM_DIR="$desk" "$bin/cardsim" data ABCD123456XYZ >/dev/null
printf '[MAIN]\r\nhotel=H001\r\n' >"$front/hotel.ini"
common="cd '$front' && PMS_BASE_URL='$PMS_BASE_URL' PMS_CA_FILE='$PMS_CA_FILE' ENCODER_LIB_DIR='$simlib' CARD_SIM_DIR='$desk'"
native="$common '$bin/read'"
wine="$common $bridge '$bin/read'"
for cmd in "$native" "$wine"; do
  sh -c "$cmd" || { echo "read did not end with 0: $cmd" >&2; exit 1; }
done
hyperfine --warmup 3 --runs "$runs" -n "read, native host" "$native" -n "read, Windows host under Wine" "$wine"
