#!/usr/bin/env bash
# Makes the desktop entries' hicolor icons from their drawings, for the
# packages (packaging/CMakeLists.txt installs every size):
#
#   packaging/icons/<name>.svg                         the drawing (scalable)
#   packaging/icons/hicolor/<N>x<N>/apps/<name>.png    N = 16 22 24 32 48 64 128 256
#
# <name> is keydesk (lock, read, quorel, training) and keydesk-torvane. A size
# that has a picture drawn by hand at that size takes it as it is rather than
# a rendering: keydesk's 48 px (packaging/icons/keydesk.png) and Torvane's 64 px
# (torvane/torvane.png, the picture its SVG was drawn over). The PNGs are
# committed; run this again when a drawing changes:
#
#   bash scripts/icons.sh
#
# Chromium renders the SVGs (headless, on a transparent page) and ImageMagick
# crops and writes them: neither ImageMagick nor Qt has an SVG renderer on the
# build machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh docs screen

sizes=(16 22 24 32 48 64 128 256)
declare -A drawn=([keydesk/48]=packaging/icons/keydesk.png [keydesk-torvane/64]=torvane/torvane.png)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in keydesk keydesk-torvane; do
  svg=$root/packaging/icons/$name.svg
  for size in "${sizes[@]}"; do
    dir=packaging/icons/hicolor/${size}x${size}/apps
    mkdir -p "$dir"
    from=${drawn[$name/$size]:-}
    if [ -z "$from" ]; then
      # The drawing at the size asked for, shown alone on a transparent page.
      # (Both are drawn on 64 by 64; the viewBox scales the drawing.)
      sed 's/<svg \(.*\) width="64" height="64"/<svg \1 width="'"$size"'" height="'"$size"'"/' "$svg" >"$work/icon.svg"
      grep -q "<svg .* width=\"$size\" height=\"$size\"" "$work/icon.svg" ||
        { echo "$svg: not drawn on 64 by 64 (width and height)" >&2; exit 1; }
      # Its own profile each time, so no running browser or user profile is touched.
      chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
        --default-background-color=00000000 --window-size=512,512 \
        --screenshot="$work/shot.png" "file://$work/icon.svg" >/dev/null 2>&1
      # A window the icon's own size came out cut short at some sizes (128):
      # a larger one, and the icon cropped from its corner.
      convert "$work/shot.png" -crop "${size}x${size}+0+0" +repage "$work/icon.png"
      from=$work/icon.png
    fi
    # RGBA, no time stamps or other chunks that would change the file from run to run.
    convert "$from" -strip -define png:exclude-chunks=date,time "PNG32:$dir/$name.png"
    identify -format "$dir/$name.png %wx%h\n" "$dir/$name.png"
  done
done
