#!/usr/bin/env bash
# lock ended in the middle of a card, as a desk ends it: the clerk logs out
# (SIGTERM) or the display goes, while the encoder takes its time writing.
# The real program on a virtual screen, pms-sim on 127.0.0.1, the simulated
# encoder made slow. Each row checks what the journal and the reports folder
# hold afterwards, and what the next start makes of them.
#
#   ended_mid_card.sh BIN_DIR SIM_LIB_DIR SOURCE_DIR
set -uo pipefail
bin=$1 simlib=$2 root=$3
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL ($row): $*"; failures=$((failures + 1)); }

# row: how the program ends, how long the write takes (ms), and what must
# follow: "ok" (journalled ok, report settled or sent) or "unknown"
# (journalled unknown, report pending for the next start).
run_row() {
  row=$1 ending=$2 writeMs=$3 want=$4
  local t=$work/$row
  mkdir -p "$t/desk"
  bin=$bin source "$root/scripts/pms-sim.sh"
  source "$root/scripts/xvfb.sh"
  start_xvfb "$t"
  local xvfb=$xvfb_pid
  pids+=("$xvfb")
  export ENCODER_LIB_DIR=$simlib CARD_SIM_DIR=$t/desk KEYDESK_STATE_DIR=$t
  unset KEYDESK_VERIFY_WRITTEN_CARDS
  "$bin/cardsim" lay >/dev/null
  "$bin/cardsim" slow TP_MakeGuestCardEx "$writeMs" >/dev/null
  start_pms_sim "$t/pms" --log "$t/requests.jsonl"
  pids+=("$pms_sim_pid")
  printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$t/hotel.ini"
  (cd "$t" && exec "$bin/lock" 2>"$t/lock.err") &
  local lock=$!
  local wid=
  for _ in $(seq 100); do
    grep -q '^DATEMAN=' "$t/hotel.ini" && wid=$(xdotool search --name 制门锁卡 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { fail "the window did not open"; kill "$lock"; return; }
  sleep 0.5
  xdotool mousemove --window "$wid" 193 270 click 1 2>/dev/null
  # The write is under way once the simulated encoder says so.
  local started=
  for _ in $(seq 300); do
    "$bin/cardsim" show | grep -q '^busy=TP_MakeGuestCardEx' && started=1 && break
    sleep 0.1
  done
  [ -n "$started" ] || { fail "the write never started"; kill -9 "$lock"; return; }
  case $ending in
    SIGTERM) kill -TERM "$lock" ;;
    display) kill "$xvfb" ;;
  esac
  local status
  for _ in $(seq 150); do kill -0 "$lock" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$lock" 2>/dev/null; then fail "still running 15 s after it was ended"; kill -9 "$lock"; fi
  wait "$lock"; status=$?
  if [ "$want" = ok ]; then
    grep -q '"operation":"write","outcome":"ok"' "$t/journal.jsonl" || fail "no ok write line"
    if ls "$t/reports"/*.report >/dev/null 2>&1; then
      grep -q '"pending"' "$t/reports"/*.report && fail "report left pending"
    else
      grep -q saveRoomNo "$t/requests.jsonl" || fail "the report neither kept nor sent"
    fi
  else
    grep -q '"operation":"write","outcome":"unknown"' "$t/journal.jsonl" || fail "no unknown write line"
    grep -q '"pending":true' "$t/reports"/*.report 2>/dev/null || fail "no pending report"
    if [ "$ending" = SIGTERM ] && [ "$status" -ne 143 ]; then fail "exit status $status, not 143"; fi
  fi
  # The next start: whatever was left goes to the PMS, once; an unknown card
  # is journalled once.
  if ! ls "$t/reports"/*.report >/dev/null 2>&1; then
    kill "$pms_sim_pid" "$xvfb_pid" 2>/dev/null
    echo "done ($row): exit $status, nothing left"
    return
  fi
  if [ "$ending" = display ]; then start_xvfb "$t"; pids+=("$xvfb_pid"); fi
  "$bin/cardsim" slow TP_MakeGuestCardEx 0 >/dev/null
  : >"$t/requests.jsonl"
  (cd "$t" && KEYDESK_QUIT_AFTER_OPEN= exec "$bin/lock" 2>>"$t/lock.err") &
  local next=$!
  for _ in $(seq 150); do
    grep -q saveRoomNo "$t/requests.jsonl" && ! ls "$t/reports"/*.report >/dev/null 2>&1 && break
    sleep 0.1
  done
  kill -TERM "$next" 2>/dev/null; wait "$next" 2>/dev/null
  ls "$t/reports"/*.report >/dev/null 2>&1 && fail "reports still waiting after the next start"
  [ "$(grep -c '"outcome":"unknown"' "$t/journal.jsonl")" -le 1 ] || fail "the unknown card journalled twice"
  kill "$pms_sim_pid" "$xvfb_pid" 2>/dev/null
  echo "done ($row): exit $status"
}

run_row sigterm-write-ends SIGTERM 3000 ok
run_row sigterm-write-runs-on SIGTERM 15000 unknown
run_row display-write-ends display 3000 ok
run_row display-write-runs-on display 15000 unknown
[ "$failures" -eq 0 ]
