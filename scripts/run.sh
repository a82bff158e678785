#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages), builds keydesk and opens the
# card-issuing window `lock` in a demo folder: the bundled PMS simulator
# serves a sample order over HTTPS on 127.0.0.1, and the simulated lock
# encoder has a blank card lying on it. Press 制卡(&Z) to issue the card. The
# commands that show the card or make the next one fail are printed before the
# window opens; a fault armed with them (cardsim fail, cardsim corrupt) stays
# armed when the demo is started again.
#
# Without a display ($DISPLAY / $WAYLAND_DISPLAY unset) the window runs on a
# virtual screen (Xvfb); once the order is loaded a screenshot is saved, its
# path printed, and the demo ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh build screen

# KEYDESK_BUILD_DIR builds in a folder of your choice instead of the preset's.
if [ -n "${KEYDESK_BUILD_DIR:-}" ]; then
  build=$(mkdir -p "$KEYDESK_BUILD_DIR" && cd "$KEYDESK_BUILD_DIR" && pwd)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target lock keydesk-encoder-host pms-sim cardsim kd_sim_locksdk keydesk-journal
else
  preset=${KEYDESK_PRESET:-default}
  build=$root/build/$preset
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target lock keydesk-encoder-host pms-sim cardsim kd_sim_locksdk keydesk-journal
fi

bin=$build/bin
demo=$build/demo
desk=$demo/desk
mkdir -p "$demo" "$desk"

# hotel.ini as a desk PC has it (CRLF lines): the hotel's id at the PMS and
# the lock type.
printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$demo/hotel.ini"

# The desk as it starts (port closed, no card written) with a blank card on
# the simulated encoder; faults the trainee armed for the next card stay.
export CARD_SIM_DIR=$desk
"$bin/cardsim" reset --keep-faults >/dev/null
"$bin/cardsim" lay >/dev/null
armed=$("$bin/cardsim" show | grep -E '^(script|corrupt)\.' || true)

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT

# The PMS simulator on a free port of 127.0.0.1, with a sample order.
source "$root/scripts/pms-sim.sh"
: >"$demo/pms-requests.jsonl"
start_pms_sim "$demo/pms" --log "$demo/pms-requests.jsonl" \
  --room 1203 --nights 2 --guest 张三 --door-code 0012030001
pids+=("$pms_sim_pid")
export ENCODER_LIB_DIR=$build/sim-lib
# The demo desk keeps its journal and waiting reports beside its hotel.ini and
# reads every written card back.
export KEYDESK_STATE_DIR=$demo
export KEYDESK_VERIFY_WRITTEN_CARDS=1
echo "PMS simulator: $PMS_BASE_URL (requests in $demo/pms-requests.jsonl)"
echo "Virtual desk:  $desk"

cat <<EOT

While the window is open, from another terminal:
  The card on the virtual desk:   CARD_SIM_DIR=$desk $bin/cardsim show
  Lay a fresh blank card:         CARD_SIM_DIR=$desk $bin/cardsim lay
  Make the next issue fail (-3):  CARD_SIM_DIR=$desk $bin/cardsim fail TP_MakeGuestCardEx -3 --once
  Make the next card come out wrong (the read-back catches it):
                                  CARD_SIM_DIR=$desk $bin/cardsim corrupt door 9999
  Disarm them:                    CARD_SIM_DIR=$desk $bin/cardsim clear; CARD_SIM_DIR=$desk $bin/cardsim corrupt --clear
  The PMS's last answer:          grep DATEMAN $demo/hotel.ini
  The desk's journal:             $bin/keydesk-journal --folder $demo
A fault armed now also holds for the next run of this demo.
EOT
if [ -n "$armed" ]; then
  echo "Armed for the next card (from before):"
  sed 's/^/  /' <<<"$armed"
fi
echo

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  (cd "$demo" && "$bin/lock")
  exit 0
fi

# No display: a virtual screen, then a screenshot once the order is in.
source "$root/scripts/xvfb.sh"
start_xvfb "$demo"
pids+=("$xvfb_pid")

(cd "$demo" && exec "$bin/lock") &
lockPid=$!
pids=("$lockPid" "${pids[@]}")
# The PMS's answer lands under DATEMAN once start-up has fetched the order.
for _ in $(seq 150); do
  grep -q '^DATEMAN=' "$demo/hotel.ini" && break
  kill -0 "$lockPid" 2>/dev/null || { echo "lock ended early" >&2; exit 1; }
  sleep 0.1
done
sleep 1  # let the window paint the order
shot=$demo/lock-window.png
import -window root -crop 1024x768+0+0 "$shot"
echo "Screenshot of the window: $shot"
