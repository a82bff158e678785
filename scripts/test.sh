#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages), builds keydesk and runs every
# test. GUI tests run headless. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time, said as it ends and again at the end (bench/README.md
# keeps the table).
stages=()
stage_start=$SECONDS
stage() {
  local took=$((SECONDS - stage_start))
  stages+=("$(printf '%5ds  %s' "$took" "$1")")
  echo "test.sh: $1 took ${took}s"
  stage_start=$SECONDS
}
trap 'printf "test.sh: stage times\n"; printf "  %s\n" "${stages[@]}"' EXIT

# Every group but docs: no test needs a browser.
bash scripts/install-deps.sh build screen test windows packaging
stage "packages"

preset=${KEYDESK_PRESET:-ci}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
stage "build $preset"

export QT_QPA_PLATFORM=offscreen
# Tests get their own desk and settings folders; keep anything from a demo out.
unset PMS_BASE_URL PMS_CA_FILE ENCODER_LIB_DIR CARD_SIM_DIR HOTEL_DB_PASSWORD
ctest --preset "$preset" --timeout 600 -j 2
stage "tests $preset"

# The suite again under the address and undefined-behaviour sanitizers (a
# finding fails its test), then each fuzz target for a bounded time
# (docs/robustness.md).
if [ "$preset" != asan ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$(nproc)"
  stage "build asan"
  ctest --preset asan --timeout 600 -j 2
  stage "tests asan"
fi
bash scripts/fuzz.sh
stage "fuzz (build and run)"

# The Qt-free parts built for Windows (mingw-w64) and their console tests run
# under Wine, headless, in a throwaway prefix; a missing cross compiler or
# Wine is reported as a skip (docs/windows.md).
bash scripts/windows-test.sh
stage "windows x64 and x86 (build and tests under Wine)"

# The Linux programs over those Windows builds through Wine, as a desk with
# the maker's Windows DLL runs them.
bash scripts/bridge-test.sh "$preset"
stage "bridge (Linux programs, Windows DLLs through Wine)"

# The suite as its Debian packages install it, unpacked into a throwaway folder.
# The ci preset builds with the packages' flags (Debian's hardening flags), so
# its tree - the programs tested above - is what is packaged, not a second
# build; the Windows parts likewise come from the trees tested under Wine.
if [ "$preset" = ci ]; then
  KEYDESK_PACKAGE_BUILD_DIR=$PWD/build/ci bash scripts/test-installed.sh
else
  bash scripts/test-installed.sh
fi
stage "packages built, lintian, installed suite"
