#!/usr/bin/env bash
# The maker's Windows DLL on a Linux desk: runs the Linux tree's bridge tests
# (tests/host/bridge_test.cpp) against the Windows builds that
# scripts/windows-test.sh made - the four programs through the Windows
# encoder host under Wine, x64 and, where this machine runs 32-bit programs
# and Wine's 32-bit half is installed, x86. Wine missing: a skip that says why.
#
#   bash scripts/bridge-test.sh [LINUX_PRESET]     (default ci; the tree must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/can-run-32bit.sh

preset=${1:-${KEYDESK_PRESET:-ci}}
tree=build/$preset
if [ ! -x /usr/lib/wine/wine64 ]; then
  echo "bridge-test: SKIP: /usr/lib/wine/wine64 is missing (package wine64; scripts/install-deps.sh windows)"
  exit 0
fi
if [ ! -f build/windows-x64/bin/keydesk-encoder-host.exe ]; then
  echo "bridge-test: SKIP: the windows-x64 build is not there (scripts/windows-test.sh makes it)"
  exit 0
fi

export KEYDESK_BRIDGE_X64=$PWD/build/windows-x64
unset KEYDESK_BRIDGE_X86 KEYDESK_BRIDGE_X86_SKIP
if [ ! -x /usr/lib/wine/wine ]; then
  export KEYDESK_BRIDGE_X86_SKIP="/usr/lib/wine/wine is missing (Wine's 32-bit half: package wine32 of the i386 architecture)"
elif ! can_run_32bit build; then
  export KEYDESK_BRIDGE_X86_SKIP=$no_32bit_why
elif [ ! -f build/windows-x86/bin/keydesk-encoder-host.exe ]; then
  export KEYDESK_BRIDGE_X86_SKIP="the windows-x86 build is not there (scripts/windows-test.sh makes it)"
else
  export KEYDESK_BRIDGE_X86=$PWD/build/windows-x86
fi
[ -z "${KEYDESK_BRIDGE_X86_SKIP:-}" ] || echo "bridge-test: SKIP x86: $KEYDESK_BRIDGE_X86_SKIP"

export QT_QPA_PLATFORM=offscreen WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY PMS_BASE_URL PMS_CA_FILE ENCODER_LIB_DIR CARD_SIM_DIR
t=$SECONDS
ctest --test-dir "$tree" -R '^host\.bridge$' --output-on-failure --timeout 900
echo "bridge-test: ran in $((SECONDS - t))s"
