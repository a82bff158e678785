#!/usr/bin/env bash
# Installs the Debian 12 packages keydesk needs, by group:
#
#   bash scripts/install-deps.sh                  every group
#   bash scripts/install-deps.sh build packaging  only those
#
#   build      compile the suite and its simulators, run the programs
#   screen     a virtual screen, a Chinese font and screenshots (run.sh, screenshots.sh)
#   test       GoogleTest, the ODBC drivers and PostgreSQL, clang for fuzzing, the bench tools
#   windows    the mingw-w64 cross compilers, Wine (its 32-bit half where the machine
#              runs 32-bit programs), GoogleTest's source
#   packaging  making and checking the Debian packages (package.sh)
#   docs       headless Chromium for the pictures of HTML pages (screenshots.sh)
#
# Safe to run again: it installs only what is missing. Needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A group_packages=(
  [build]="build-essential cmake ninja-build pkg-config git
           qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libvulkan-dev
           libcurl4-openssl-dev libssl-dev openssl curl ca-certificates
           unixodbc unixodbc-dev libcpp-httplib-dev"
  [screen]="xvfb xauth x11-apps imagemagick fonts-wqy-microhei xdotool"
  # clang-14's libclang-rt-14-dev holds libFuzzer (a recommend only).
  [test]="googletest libgtest-dev libgmock-dev libsqliteodbc sqlite3 postgresql odbc-postgresql
          xvfb xauth fonts-wqy-microhei hyperfine time clang-14 libclang-rt-14-dev"
  # binutils: the 32-bit probe (scripts/can-run-32bit.sh).
  [windows]="cmake ninja-build binutils googletest mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64"
  [packaging]="dpkg-dev file lintian desktop-file-utils appstream"
  [docs]="chromium"
)
all_groups=(build screen test windows packaging docs)

if [ $# -eq 0 ]; then groups=("${all_groups[@]}"); else groups=("$@"); fi
for g in "${groups[@]}"; do
  [ -n "${group_packages[$g]+set}" ] || { echo "install-deps: no group '$g' (groups: ${all_groups[*]})" >&2; exit 2; }
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
declare -A seen=()
for g in "${groups[@]}"; do
  for p in ${group_packages[$g]}; do
    [ -n "${seen[$p]+set}" ] && continue
    seen[$p]=1
    installed "$p" || missing+=("$p")
  done
done

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing (${groups[*]}): ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine's 32-bit half runs the 32-bit Windows tests; it comes from the i386
# architecture, which is added for it. KEYDESK_NO_WINE32=1 leaves the
# machine's architectures alone, and so does a kernel that cannot run 32-bit
# programs (wine32 could never start there); the 32-bit tests are then
# skipped. Decided after the rest is in: the probe needs binutils.
[ -n "${seen[wine64]+set}" ] && [ "${KEYDESK_NO_WINE32:-}" != 1 ] && ! installed wine32:i386 || exit 0
source scripts/can-run-32bit.sh
if ! can_run_32bit; then
  echo "install-deps: wine32 not installed: $no_32bit_why"
  exit 0
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture for wine32"
  $SUDO dpkg --add-architecture i386
fi
echo "Installing: wine32:i386"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends wine32:i386
