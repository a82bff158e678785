#!/usr/bin/env bash
# Builds the Windows parts with mingw-w64 (presets windows-x64, windows-x86)
# and runs their console tests under Wine, headless, in a throwaway
# WINEPREFIX that is removed afterwards. Without a cross compiler it says so
# and skips that architecture; without Wine it builds and checks the export
# tables but does not run the console tests, and says why. 32-bit Windows
# code runs only where the machine runs 32-bit programs at all (some kernels
# are built without it) and Wine's 32-bit half is installed; otherwise the
# x86 console tests and the 64-bit test that drives the 32-bit host are
# skipped with one line saying why. Exits non-zero on any failure, the
# 32-bit tests' included whenever they were run.
#   scripts/windows-test.sh            both architectures
#   scripts/windows-test.sh x64|x86    one
# KEYDESK_ASSUME_32BIT=no tries the machine-without-32-bit case
# (scripts/can-run-32bit.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows
source scripts/can-run-32bit.sh

if [ $# -eq 0 ]; then arches=(x64 x86); else arches=("$@"); fi

declare -A compiler=([x64]=x86_64-w64-mingw32-g++-posix [x86]=i686-w64-mingw32-g++-posix)
declare -A wine=([x64]=/usr/lib/wine/wine64 [x86]=/usr/lib/wine/wine)
declare -A why_not=([x64]="package wine64" [x86]="Wine's 32-bit half: package wine32 of the i386 architecture")

prefix=
cleanup() {
  if [ -n "$prefix" ]; then
    # Only this prefix's wineserver: the one these tests started.
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
  fi
}
trap cleanup EXIT

# Whether Wine can run 32-bit programs here: empty when it can, else why not.
x86_unavailable=
mkdir -p build
if [ ! -x "${wine[x86]}" ]; then
  x86_unavailable="${wine[x86]} is missing (${why_not[x86]})"
elif ! can_run_32bit build; then
  x86_unavailable=$no_32bit_why
fi

built=()
for arch in "${arches[@]}"; do
  preset=windows-$arch
  if ! command -v "${compiler[$arch]}" >/dev/null; then
    echo "windows-test: SKIP $preset: ${compiler[$arch]} is not installed (scripts/install-deps.sh installs it)"
    continue
  fi
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  echo "windows-test: $preset built in $((SECONDS - start))s"
  built+=("$arch")
done

for arch in "${built[@]}"; do
  preset=windows-$arch
  why=
  if [ ! -x "${wine[$arch]}" ]; then
    why="${wine[$arch]} is missing (${why_not[$arch]})"
  elif [ "$arch" = x86 ]; then
    why=$x86_unavailable
  fi
  if [ -n "$why" ]; then
    echo "windows-test: SKIP $preset console tests: $why"
    ctest --preset "$preset" -R 'windows\.exports'
    continue
  fi
  if [ -z "$prefix" ]; then
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/keydesk-wine.XXXXXX")
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
    unset DISPLAY WAYLAND_DISPLAY
    # Made once, up front, so Wine's set-up messages stay out of the tests;
    # a prefix Wine could not make fails the tests that follow, loudly.
    t=$SECONDS
    "${wine[$arch]}" wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w
    echo "windows-test: Wine prefix made in $((SECONDS - t))s"
  fi
  # The 64-bit tests also drive the 32-bit host when it is built and Wine can
  # run it (Wine's drive Z: is the file system's root); otherwise the test
  # that needs it is skipped with the reason handed over here.
  unset KEYDESK_X86_BUILD KEYDESK_X86_UNAVAILABLE
  if [ "$arch" = x64 ]; then
    if [ -n "$x86_unavailable" ]; then
      export KEYDESK_X86_UNAVAILABLE=$x86_unavailable
    elif [ ! -f build/windows-x86/bin/keydesk-encoder-host.exe ]; then
      export KEYDESK_X86_UNAVAILABLE="the windows-x86 build is not there (scripts/windows-test.sh x86 makes it)"
    else
      export KEYDESK_X86_BUILD="Z:$(pwd -P | tr / '\\')\\build\\windows-x86"
    fi
    [ -z "${KEYDESK_X86_UNAVAILABLE:-}" ] ||
      echo "windows-test: SKIP $preset HostCalls.ReachA32BitLibraryThroughThe32BitHost: $KEYDESK_X86_UNAVAILABLE"
  fi
  t=$SECONDS
  ctest --preset "$preset" --timeout 600
  echo "windows-test: $preset console tests ran in $((SECONDS - t))s"
done
