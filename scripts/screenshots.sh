#!/usr/bin/env bash
# Opens each of the four windows on a virtual screen (Xvfb) against the
# simulated encoders and the PMS simulator, and saves them for the README:
#
#   docs/screenshots/lock.png     the issuing window with the sample order loaded
#   docs/screenshots/quorel.png   the check window with the card box of a read card
#   docs/screenshots/torvane.png  the encoder test dialog
#   docs/screenshots/read.png     the reading window, waiting for a card
#
# and the auditors' report of a sample journal, as headless Chromium shows it:
#
#   docs/screenshots/journal-report.png   keydesk-journal --report, a week of a desk
#
# "scripts/screenshots.sh journal" makes only the report's picture (no
# virtual screen, no simulators).
#
# Builds like scripts/run.sh (the default preset, or KEYDESK_BUILD_DIR).
# The pictures are committed; run this again when a window or the report changes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

only=${1:-}
case $only in
  "") targets=(lock read quorel Torvane keydesk-encoder-host pms-sim cardsim kd_sim_locksdk kd_sim_icdll kd_sim_newicdll
               keydesk-journal)
      bash scripts/install-deps.sh build screen docs ;;
  journal) targets=(keydesk-journal)
      bash scripts/install-deps.sh build docs ;;
  *) echo "usage: scripts/screenshots.sh [journal]" >&2; exit 2 ;;
esac

if [ -n "${KEYDESK_BUILD_DIR:-}" ]; then
  build=$(mkdir -p "$KEYDESK_BUILD_DIR" && cd "$KEYDESK_BUILD_DIR" && pwd)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target "${targets[@]}"
else
  preset=${KEYDESK_PRESET:-default}
  build=$root/build/$preset
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "${targets[@]}"
fi
bin=$build/bin
shots=$root/docs/screenshots
mkdir -p "$shots"

work=$(mktemp -d "${TMPDIR:-/tmp}/keydesk-shots.XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

source scripts/sample-journal.sh

# The report of that week, and the next morning before the first card (an
# empty day keeps its place), as Chromium shows it on an A4-wide page.
mkdir -p "$work/keydesk"
sample_journal "$work/keydesk"
TZ=Asia/Shanghai "$bin/keydesk-journal" --folder "$work/keydesk" --from 2026-12-08 --to 2026-12-14 --report "$work/journal-report.html"
/usr/bin/chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
  --screenshot="$shots/journal-report.png" --window-size=1000,1200 "file://$work/journal-report.html" 2>/dev/null
echo "$shots/journal-report.png"
[ "$only" = journal ] && exit 0

# A virtual screen.
source "$root/scripts/xvfb.sh"
start_xvfb "$work"
pids+=("$xvfb_pid")

# The simulators, as the demo has them.
unset KEYDESK_ENCODER_HOST PMS_TIMEOUT_MS
export ENCODER_LIB_DIR=$build/sim-lib CARD_SIM_DIR=$work/desk
source "$root/scripts/pms-sim.sh"
start_pms_sim "$work/pms" --room 1203 --nights 2 --guest 张三 --door-code 0012030001
pids+=("$pms_sim_pid")
printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$work/hotel.ini"
cardsim() { "$bin/cardsim" "$@" >/dev/null; }
cardsim reset

# window TITLE: the id of the visible window with exactly this title, once it is up.
window() {
  timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1
}

# start PROGRAM: runs it in the work folder; its pid in $program.
start() {
  (cd "$work" && exec "$bin/$1" >>"$work/programs.log" 2>&1) &
  program=$!
  pids+=("$program")
}

# shoot NAME WINDOW...: the screen cut to the windows given, once they have painted.
shoot() {
  local name=$1 id x0=100000 y0=100000 x1=0 y1=0 X Y WIDTH HEIGHT WINDOW SCREEN
  shift
  sleep 1
  for id in "$@"; do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    ((X < x0)) && x0=$X
    ((Y < y0)) && y0=$Y
    ((X + WIDTH > x1)) && x1=$((X + WIDTH))
    ((Y + HEIGHT > y1)) && y1=$((Y + HEIGHT))
  done
  import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$shots/$name.png"
  echo "$shots/$name.png"
}

# finish: the program on screen ends.
finish() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
}

# The issuing window once start-up has loaded the order (its answer lands under DATEMAN).
cardsim lay
start lock
id=$(window 制门锁卡)
for _ in $(seq 300); do
  grep -q '^DATEMAN=' "$work/hotel.ini" && break
  sleep 0.1
done
shoot lock "$id"
finish

# The check window after 读卡(&D) on a guest card: its card box.
cardsim write "0012030001" "$(date +%Y-%m-%d) 14:00:00" "$(date -d '+2 days' +%Y-%m-%d) 12:00:00"
start quorel
id=$(window 读卡)
xdotool windowfocus --sync "$id" key --clearmodifiers alt+d
box=$(window 卡片信息)
# With no window manager the box may stick out above the window: centre it on the window.
eval "$(xdotool getwindowgeometry --shell "$box")"
boxWidth=$WIDTH boxHeight=$HEIGHT
eval "$(xdotool getwindowgeometry --shell "$id")"
xdotool windowmove --sync "$box" $((X + (WIDTH - boxWidth) / 2)) $((Y + (HEIGHT - boxHeight) / 2))
shoot quorel "$id" "$box"
finish

# The encoder test dialog.
start Torvane
shoot torvane "$(window Torvane)"
finish

# The reading window with no card on the encoder: it stays, waiting for the
# clerk to lay one and press 读卡(&D).
cardsim take
start read
shoot read "$(window 读卡)"
finish
