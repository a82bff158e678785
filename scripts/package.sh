#!/usr/bin/env bash
# Builds the Debian packages keydesk, keydesk-training and keydesk-windows-hosts
# and checks them: their desktop entries, icons and AppStream metainfo (any
# fault fails the build) and lintian (any error fails it; warnings are shown):
#
#   bash scripts/package.sh
#   sudo apt install ./build/pkg/packages/keydesk_*.deb ./build/pkg/packages/keydesk-training_*.deb \
#     ./build/pkg/packages/keydesk-windows-hosts_*.deb
#
# Release build with Debian's hardening flags, in its own folder (build/pkg, or
# KEYDESK_PACKAGE_BUILD_DIR), without the tests. KEYDESK_PACKAGE_BUILD_DIR may
# name a tree already configured, such as the ci preset's (scripts/test.sh
# hands it over, so the packages hold the very programs its tests ran): it is
# packaged only when its build type and compiler and linker flags are exactly
# those below, else this stops and says which differs. The encoder host's
# Windows builds are the presets' own trees (build/windows-x64, -x86, which
# scripts/windows-test.sh builds and tests) when their flags are the presets'
# alone; otherwise they are built in windows-x64/ and windows-x86/ inside the
# package folder. The packages' paths are printed last. KEYDESK_SKIP_LINTIAN=1
# skips the lintian run.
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

# cached TREE VARIABLE: the value a configured tree holds, blanks around it dropped.
cached() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | sed 's/^[[:space:]]*//;s/[[:space:]]*$//'
}
# differs TREE VARIABLE=VALUE...: the first variable the tree holds otherwise, or nothing.
differs() {
  local tree=$1 pair
  shift
  for pair in "$@"; do
    if [ "$(cached "$tree" "${pair%%=*}")" != "${pair#*=}" ]; then
      echo "${pair%%=*} is '$(cached "$tree" "${pair%%=*}")', not '${pair#*=}'"
      return
    fi
  done
}

# The Windows hosts and simulated DLLs first, without Debian's flags below,
# which are for the build machine's compiler, not mingw-w64's: the presets'
# build type and the toolchain's own flags (cmake/toolchains) alone. The
# presets' trees are taken when they hold just that - tests on or off builds
# the same host and DLLs.
windows_flags=(CMAKE_BUILD_TYPE=RelWithDebInfo CMAKE_C_FLAGS= CMAKE_CXX_FLAGS=
  CMAKE_EXE_LINKER_FLAGS=-static CMAKE_SHARED_LINKER_FLAGS=-static CMAKE_MODULE_LINKER_FLAGS=-static)
windows_builds=()
for arch in x64 x86; do
  dir=$root/build/windows-$arch
  if [ -f "$dir/CMakeCache.txt" ] && [ -z "$(differs "$dir" "${windows_flags[@]}")" ]; then
    echo "package: the Windows $arch parts from $dir, the windows-$arch preset's tree"
    env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS cmake --preset "windows-$arch" >/dev/null
  else
    dir=$build/windows-$arch
    env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
      cmake --preset "windows-$arch" -B "$dir" -DKEYDESK_TESTS=OFF >/dev/null
    why=$(differs "$dir" "${windows_flags[@]}")
    [ -z "$why" ] || { echo "the $arch Windows build in $dir: $why" >&2; exit 1; }
  fi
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
# The ci preset (CMakePresets.json) spells out the same flags.
flags=(CMAKE_BUILD_TYPE=RelWithDebInfo "CMAKE_C_FLAGS=$CFLAGS" "CMAKE_CXX_FLAGS=$CXXFLAGS"
  "CMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "CMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" "CMAKE_MODULE_LINKER_FLAGS=$LDFLAGS")
if [ -f "$build/CMakeCache.txt" ] && [ "$(cached "$build" KEYDESK_TESTS)" = ON ]; then
  # A tree built and tested already (the ci preset's): its own settings kept,
  # only the Windows builds named.
  why=$(differs "$build" "${flags[@]}")
  if [ -n "$why" ]; then
    echo "$build was not built as the packages must be: $why" >&2
    exit 1
  fi
  echo "package: the programs from $build, built with the packages' flags"
  cmake -B "$build" "${windows_builds[@]}" >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYDESK_TESTS=OFF \
    "${windows_builds[@]}" >/dev/null
  why=$(differs "$build" "${flags[@]}")
  [ -z "$why" ] || { echo "$build: $why" >&2; exit 1; }
fi
# Whatever the packages hold (packaging/CMakeLists.txt names it).
cmake --build "$build" --target keydesk_package_parts

rm -rf "$out"
(cd "$build" && cpack --config CPackConfig.cmake -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"

debs=("$out"/keydesk_*.deb "$out"/keydesk-training_*.deb "$out"/keydesk-windows-hosts_*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "cpack made no $deb" >&2; exit 1; }
done

# What menus and software centres read, as the packages hold it: every desktop
# entry (desktop-file-validate) and the AppStream metainfo with the entries
# and icons it names (appstreamcli validate-tree, pedantic, without network).
# A warning or error fails the packaging; AppStream's notes (I:) are shown.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$tree"
done
icon_sizes=(16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 scalable)
for entry in "$tree"/usr/share/applications/*.desktop; do
  name=$(basename "$entry" .desktop)
  report=$(desktop-file-validate "$entry" 2>&1) || { echo "${entry#"$tree"}: $report" >&2; exit 1; }
  [ -z "$report" ] || { echo "${entry#"$tree"}: $report" >&2; exit 1; }
  # The windows go by their entry's name (ui/module_main.cpp, torvane/main.cpp,
  # the training launcher): docks match them by StartupWMClass.
  class=$(sed -n 's/^StartupWMClass=//p' "$entry")
  [ "$class" = "$name" ] || { echo "$name.desktop: StartupWMClass is '$class', not '$name'" >&2; exit 1; }
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in "${icon_sizes[@]}"; do
    file=$tree/usr/share/icons/hicolor/$size/apps/$icon.png
    [ "$size" != scalable ] || file=${file%.png}.svg
    [ -f "$file" ] || { echo "$name.desktop: no icon ${file#"$tree"}" >&2; exit 1; }
  done
done
# appstreamcli does not look for the entries a metainfo names: each must be one
# the packages hold.
while read -r launchable; do
  [ -f "$tree/usr/share/applications/$launchable" ] ||
    { echo "the metainfo names $launchable, which no package holds" >&2; exit 1; }
done < <(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$tree"/usr/share/metainfo/*.metainfo.xml)
status=0
report=$(appstreamcli validate-tree --no-net --pedantic --no-color "$tree" 2>&1) || status=$?
echo "appstream: $(grep -v '^$' <<<"$report")"
if [ $status -ne 0 ]; then
  echo "the packages' AppStream metainfo does not validate" >&2
  exit 1
fi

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
