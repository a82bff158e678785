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

# sample_journal FOLDER: a week of a 60-room desk as the programs journal it,
# in two files as after a rotation: guests arriving in the afternoon (lock
# writes, checks and reports each card), leaving in the morning (quorel reads
# and cancels), read's IC cards, a Torvane test - and the failures a week
# brings: no card on the encoder, a check that found another door, the PMS
# away for a while, a report it answered 503, a write the library did not
# finish. The entries are made up (a week cannot be played in minutes), in
# the form the programs write; the same every run.
sample_journal() {
  awk '
    function rnd(n) { seed = (seed * 16807) % 2147483647; return seed % n }
    function pad(n) { return sprintf("%02d", n) }
    function day(d) { return sprintf("2026-12-%02d", 8 + d) }
    function at(d, h, m, s) { return day(d) "T" pad(h) ":" pad(m) ":" pad(s) "." sprintf("%03d", rnd(1000)) "+08:00" }
    function door(room) { return "00" room "0001" }
    function put(t, line) { print t "\t{\"time\":\"" t "\"," line "}" }
    function stay(d, n) { return "\"check_in\":\"" day(d) " 14:00:00\",\"check_out\":\"" day(d + n) " 12:00:00\"" }
    function card(room, d, n, h, m, s, how,    t) {
      t = at(d, h, m, s)
      if (how == "nocard") {
        put(t, "\"program\":\"lock\",\"operation\":\"write\",\"outcome\":\"failed\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"code\":-2")
        return
      }
      put(t, "\"program\":\"lock\",\"operation\":\"write\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"code\":1")
      cardno++
      if (how == "mismatch") {
        put(at(d, h, m, s + 1), "\"program\":\"lock\",\"operation\":\"check\",\"outcome\":\"mismatch\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"card_no\":\"" cardno "\",\"code\":1,\"detail\":\"门号 9999 ≠ " door(room) "\"")
        put(at(d, h, m, s + 3), "\"program\":\"lock\",\"operation\":\"cancel\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"code\":1")
        return
      }
      put(at(d, h, m, s + 1), "\"program\":\"lock\",\"operation\":\"check\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"card_no\":\"" cardno "\",\"code\":1")
      id = sprintf("00017973%08d-2289-%04d", d * 1000 + h * 60 + m, ++reports)
      if (how == "pmsaway") {
        put(at(d, h, m, s + 3), "\"program\":\"lock\",\"operation\":\"report\",\"outcome\":\"queued\",\"room\":\"" room "\",\"door\":\"" door(room) "\",\"report\":\"" id "\",\"detail\":\"无法连接 PMS 主机 10.0.0.5:8443（连接被拒绝或主机不可达）。\"")
        put(at(d, h, m + 6, s), "\"program\":\"lock\",\"operation\":\"report-resent\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\",\"pms_status\":200,\"report\":\"" id "\"")
        return
      }
      put(at(d, h, m, s + 2), "\"program\":\"lock\",\"operation\":\"report\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\",\"pms_status\":200")
    }
    function leave(room, d, h, m,    t) {
      cardno++
      put(at(d, h, m, 5), "\"program\":\"quorel\",\"operation\":\"read\",\"outcome\":\"ok\",\"door\":\"" door(room) "\"," stay(d - 2, 2) ",\"card_no\":\"" cardno "\",\"code\":1")
      put(at(d, h, m, 9), "\"program\":\"quorel\",\"operation\":\"cancel\",\"outcome\":\"ok\",\"code\":1")
    }
    function room() { return (81 + rnd(3)) pad(1 + rnd(20)) }
    BEGIN {
      seed = 20261208; cardno = 10000100
      split("13 14 14 15 15 15 16 16 16 17 17 18 19 20 21 22", arrive, " ")
      split("7 8 8 9 9 10 10 10 11 11 11 12", depart, " ")
      for (d = 0; d < 6; d++) {
        n = 9 + rnd(8) + (d == 4 || d == 5 ? 6 : 0)
        for (i = 0; i < n; i++) {
          r = room(); h = arrive[1 + rnd(16)]; m = rnd(55)
          card(r, d, 1 + rnd(3), h, m, 10, "")
          if (rnd(10) < 3)
            card(r, d, 1, h, m + 1, 40, "")
        }
        n = 7 + rnd(8)
        for (i = 0; i < n; i++)
          leave(room(), d, depart[1 + rnd(12)], rnd(59))
        k = 2 + rnd(3)
        for (i = 0; i < k; i++) {
          h = 8 + rnd(12); m = rnd(59)
          cardno++
          put(at(d, h, m, 1), "\"program\":\"read\",\"operation\":\"read\",\"outcome\":\"ok\",\"card_no\":\"" cardno "\",\"code\":0")
          put(at(d, h, m, 2), "\"program\":\"read\",\"operation\":\"report\",\"outcome\":\"" (d == 3 && i == 0 ? "failed\",\"door\":\"010203\",\"pms_status\":503" : "ok\",\"door\":\"010203\",\"pms_status\":200"))
        }
      }
      card("8107", 1, 2, 15, 12, 3, "nocard")
      card("8107", 1, 2, 15, 12, 20, "")
      card("8215", 2, 1, 16, 40, 0, "mismatch")
      card("8215", 2, 1, 16, 41, 0, "")
      card("8304", 3, 3, 18, 20, 0, "pmsaway")
      card("8311", 3, 1, 18, 22, 0, "pmsaway")
      put(at(5, 20, 5, 0), "\"program\":\"lock\",\"operation\":\"write\",\"outcome\":\"unknown\",\"room\":\"8119\",\"door\":\"" door("8119") "\"," stay(5, 2) ",\"detail\":\"编码库在写卡时异常退出\"")
      put(at(0, 10, 5, 0), "\"program\":\"Torvane\",\"operation\":\"write\",\"outcome\":\"ok\",\"card_no\":\"20000001\",\"code\":0")
      put(at(0, 10, 5, 30), "\"program\":\"Torvane\",\"operation\":\"read\",\"outcome\":\"ok\",\"card_no\":\"20000001\",\"code\":0")
      put(at(0, 10, 6, 0), "\"program\":\"Torvane\",\"operation\":\"cancel\",\"outcome\":\"ok\",\"card_no\":\"20000001\",\"code\":0")
    }' | LC_ALL=C sort | cut -f2- | awk -v folder="$1" '
      { print > (folder "/" (substr($0, 10, 10) < "2026-12-11" ? "journal.1.jsonl" : "journal.jsonl")) }'
}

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
