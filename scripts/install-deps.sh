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
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
