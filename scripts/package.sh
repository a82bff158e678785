#!/usr/bin/env bash
# Builds the Debian packages keydesk, keydesk-training and keydesk-windows-hosts
# and checks them with lintian (any error fails the build; warnings are shown):
#
#   bash scripts/package.sh
#   sudo apt install ./build/pkg/packages/keydesk_*.deb ./build/pkg/packages/keydesk-training_*.deb \
#     ./build/pkg/packages/keydesk-windows-hosts_*.deb
#
# Release build with Debian's hardening flags, in its own folder (build/pkg, or
# KEYDESK_PACKAGE_BUILD_DIR), without the tests; the encoder host's Windows
# builds (presets windows-x64, windows-x86) in windows-x64/ and windows-x86/
# inside it. The packages' paths are printed last. KEYDESK_SKIP_LINTIAN=1 skips
# the lintian run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Only what building and checking the packages takes (the windows group for the
# mingw-w64 cross compilers): no clang or PostgreSQL.
bash scripts/install-deps.sh build packaging windows

build=${KEYDESK_PACKAGE_BUILD_DIR:-$root/build/pkg}
out=$build/packages

# The packages' changelog must name the version being packaged.
version=$(sed -n 's/^project(keydesk VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
logged=$(sed -n '1s/^keydesk (\([^)]*\)).*/\1/p' packaging/changelog)
if [ "$version" != "$logged" ]; then
  echo "packaging/changelog starts with version '$logged', the project is $version: add an entry" >&2
  exit 1
fi

# The Windows hosts and simulated DLLs first, without Debian's flags below,
# which are for the build machine's compiler, not mingw-w64's.
windows_builds=()
for arch in x64 x86; do
  dir=$build/windows-$arch
  env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
    cmake --preset "windows-$arch" -B "$dir" -DKEYDESK_TESTS=OFF >/dev/null
  env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
    cmake --build "$dir" --target keydesk-encoder-host kd_sim_locksdk kd_sim_icdll kd_sim_newicdll
  # Linked statically, the host needs no DLL beyond Windows' own: nothing else ships.
  foreign=$(x86_64-w64-mingw32-objdump -p "$dir/bin/keydesk-encoder-host.exe" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | grep -viE '^(kernel32|msvcrt|user32|advapi32)\.dll$' || true)
  if [ -n "$foreign" ]; then
    echo "the $arch Windows host needs DLLs the package does not hold: $foreign" >&2
    exit 1
  fi
  windows_builds+=("-DKEYDESK_WINDOWS_BUILD_${arch^^}=$dir")
done

# Debian's compiler and linker flags (stack protector, fortify, relro, bindnow)
# on top of the build type's optimisation; read by CMake on the first configure.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYDESK_TESTS=OFF \
  "${windows_builds[@]}" >/dev/null
# Whatever the packages hold (packaging/CMakeLists.txt names it).
cmake --build "$build" --target keydesk_package_parts

rm -rf "$out"
(cd "$build" && cpack --config CPackConfig.cmake -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"

debs=("$out"/keydesk_*.deb "$out"/keydesk-training_*.deb "$out"/keydesk-windows-hosts_*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "cpack made no $deb" >&2; exit 1; }
done

if [ "${KEYDESK_SKIP_LINTIAN:-0}" != 1 ]; then
  status=0
  report=$(lintian --fail-on error "${debs[@]}" 2>&1) || status=$?
  # lintian says when it runs as root (CI does); that is no finding.
  report=$(grep -v 'running with root privileges' <<<"$report" || true)
  echo "lintian: ${report:-no findings}"
  if [ $status -ne 0 ]; then
    echo "lintian found errors in the packages" >&2
    exit 1
  fi
fi

printf '%s\n' "${debs[@]}"
