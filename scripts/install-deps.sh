#!/usr/bin/env bash
# Installs the Debian 12 packages keydesk needs to build, run and test.
# Safe to run again: it installs only what is missing. Needs root or sudo.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libvulkan-dev
  libcurl4-openssl-dev libssl-dev openssl curl ca-certificates
  unixodbc unixodbc-dev libsqliteodbc sqlite3
  postgresql odbc-postgresql
  libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth x11-apps imagemagick fonts-wqy-microhei
  hyperfine time
  dpkg-dev file lintian desktop-file-utils   # scripts/package.sh
  xdotool                                    # scripts/screenshots.sh
  clang-14 libclang-rt-14-dev   # scripts/fuzz.sh; the second holds libFuzzer (a recommend only)
  mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64   # scripts/windows-test.sh
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${PKGS[@]}"; do
  installed "$p" || missing+=("$p")
done

# Wine's 32-bit half runs the 32-bit Windows tests; it comes from the i386
# architecture, which is added for it. KEYDESK_NO_WINE32=1 leaves the
# machine's architectures alone (the 32-bit tests are then skipped).
want_wine32=
if [ "${KEYDESK_NO_WINE32:-}" != 1 ] && ! installed wine32:i386; then
  want_wine32=1
fi

[ ${#missing[@]} -eq 0 ] && [ -z "$want_wine32" ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ -n "$want_wine32" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for wine32"
    $SUDO dpkg --add-architecture i386
  fi
  missing+=(wine32:i386)
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
