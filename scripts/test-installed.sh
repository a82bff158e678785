#!/usr/bin/env bash
# The suite as the packages install it. Builds the packages (scripts/package.sh,
# lintian included), unpacks them into a throwaway folder with dpkg-deb -x -
# nothing is installed on this machine, so it runs as root in CI - and checks:
#  - the layout: programs and the encoder host in the suite folder, none of
#    them on PATH, the simulated libraries only in the training folder, the
#    site file a conffile, valid desktop entries whose commands exist;
#  - the installed read, started by its launcher in a desk folder, against the
#    installed simulated IC library and the installed pms-sim: it reports the
#    card and exits 0;
#  - the launcher's own refusals (exit 2), an unreadable site file among them;
#  - the installed keydesk-journal, finding the desk folder as the launchers
#    do, shows the report the installed read journalled, by its door number;
#  - the administrator's guide's site-file block, copied beside the programs,
#    is all read needs to reach the PMS;
#  - the installed "keydesk training": it sets up its practice folder and the
#    installed lock loads the sample order from the installed pms-sim;
#  - the installed keydesk-doctor on that training desk: all ready, exit 0,
#    the folder left as it was;
#  - what software centres and docks read: each entry's icon at every size,
#    its StartupWMClass the name its window goes by (on a virtual screen),
#    the metainfo valid; the README and guides' links all lead somewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/package.sh
build=${KEYDESK_PACKAGE_BUILD_DIR:-$root/build/pkg}
packages=$build/packages

# The suite's programs and their launchers, as the build lists them
# (cmake/KeydeskPrograms.cmake): "<program> <launcher>" a line.
programs=()
launchers=()
while read -r program launcher; do
  programs+=("$program")
  launchers+=("$launcher")
done < <(grep -v '^#' "$build/programs.txt")
[ ${#programs[@]} -gt 0 ] || { echo "no programs listed in $build/programs.txt" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keydesk-installed.XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill -- "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what" >&2
    failures=$((failures + 1))
  fi
}

inst=$work/root
for deb in "$packages"/keydesk_*.deb "$packages"/keydesk-training_*.deb "$packages"/keydesk-windows-hosts_*.deb; do
  dpkg-deb -x "$deb" "$inst"
  dpkg-deb -e "$deb" "$work/control-$(dpkg-deb -f "$deb" Package)"
done
suite=$inst/usr/lib/keydesk
training=$inst/usr/lib/keydesk-training

# --- layout ---
for program in "${programs[@]}" keydesk-encoder-host; do
  check "$program is in the suite folder" test -x "$suite/$program"
  check "$program is not on PATH" test ! -e "$inst/usr/bin/$program"
done
for launcher in "${launchers[@]}"; do
  check "$launcher launches from the suite folder" \
    test "$(readlink -f "$inst/usr/bin/$launcher")" = "$suite/keydesk-launch"
done
check "keydesk-journal is on PATH, from the suite folder" \
  test "$(readlink -f "$inst/usr/bin/keydesk-journal")" = "$suite/keydesk-journal"
for lib in libLockSDK.so libIcdll.so libNewICDll.so; do
  check "$lib only in the training folder" \
    test "$(cd "$inst" && find . -name "$lib")" = "./usr/lib/keydesk-training/sim-lib/$lib"
done
check "the site file is a conffile" grep -qx /etc/keydesk/keydesk.conf "$work/control-keydesk/conffiles"
check "the site file names the desk folder" grep -q '^desk_dir = /var/lib/keydesk$' "$inst/etc/keydesk/keydesk.conf"
for entry in "$inst"/usr/share/applications/*.desktop; do
  check "$(basename "$entry") is valid" desktop-file-validate "$entry"
  command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | sort -u)
  for c in $command; do
    check "$(basename "$entry") starts $c, which is installed" test -x "$inst/usr/bin/$c"
  done
done

for entry in "$inst"/usr/share/applications/*.desktop; do
  name=$(basename "$entry" .desktop)
  check "$name.desktop: StartupWMClass is $name" grep -qx "StartupWMClass=$name" "$entry"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
    check "$name.desktop: icon $icon at $size" test -s "$inst/usr/share/icons/hicolor/$size/apps/$icon.png"
  done
  check "$name.desktop: icon $icon scalable" test -s "$inst/usr/share/icons/hicolor/scalable/apps/$icon.svg"
done
for metainfo in "$inst"/usr/share/metainfo/*.metainfo.xml; do
  check "$(basename "$metainfo") is installed" test -s "$metainfo"
done
check "the metainfo validates" appstreamcli validate-tree --no-net --no-color "$inst" >/dev/null
# The README and the guides as installed: every link and picture they name is
# there, beside them or in keydesk-training's folder.
docs=$inst/usr/share/doc/keydesk
for guide in "$docs"/*.md; do
  for target in $(grep -oE '\]\([^)#]+\)|src="[^"]+"' "$guide" | sed -E 's/^\]\(//; s/\)$//; s/^src="//; s/"$//' \
                  | grep -vE '^[a-z]+:' | sort -u); do
    check "$(basename "$guide") links to $target, which is installed" test -e "$docs/$target"
  done
done

# --- the installed programs, run from the unpacked tree ---
# Nothing from the caller's set-up reaches them; each run names what it uses.
unset PMS_BASE_URL PMS_CA_FILE ENCODER_LIB_DIR CARD_SIM_DIR KEYDESK_ENCODER_HOST KEYDESK_DESK_DIR \
  KEYDESK_STATE_DIR KEYDESK_JOURNAL KEYDESK_KEEP_REPORTS HOTEL_DB_PASSWORD XDG_STATE_HOME
export QT_QPA_PLATFORM=offscreen PMS_TIMEOUT_MS=15000

# waitFor SECONDS COMMAND...: until COMMAND succeeds, at most SECONDS (a
# safety cap for a slow machine, not a measurement).
waitFor() {
  local limit=$(($1 * 10)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The installed pms-sim, on a free port of 127.0.0.1.
"$training/pms-sim" --port 0 --state-dir "$work/pms" --log "$work/pms-requests.jsonl" \
  >"$work/pms-sim.out" 2>&1 &
pids+=($!)
waitFor 30 grep -q '^PMS_CA_FILE=' "$work/pms-sim.out" || { cat "$work/pms-sim.out" >&2; exit 1; }
base=$(sed -n 's/^pms-sim listening on //p' "$work/pms-sim.out")
ca=$(sed -n 's/^PMS_CA_FILE=//p' "$work/pms-sim.out")

# A guest card on the installed simulated encoder, a desk folder with hotel.ini.
CARD_SIM_DIR=$work/card-desk "$training/cardsim" write "0102 0304" \
  "2024-05-01 00:00:00" "2024-05-03 12:00:00" >/dev/null
mkdir "$work/desk"
printf '[MAIN]\r\nhotel=H001\r\n' >"$work/desk/hotel.ini"

status=0
(cd / && KEYDESK_DESK_DIR=$work/desk ENCODER_LIB_DIR=$training/sim-lib CARD_SIM_DIR=$work/card-desk \
  PMS_BASE_URL=$base PMS_CA_FILE=$ca timeout 120 "$inst/usr/bin/keydesk-read") || status=$?
check "keydesk-read exits 0: the PMS took the report" test "$status" = 0
check "the PMS got the card's door number" \
  grep -qF '"target":"/newPms/makeCard/readCard?hotelid=H001&doorno=010203"' "$work/pms-requests.jsonl"
check "read wrote the PMS's answer into the desk's hotel.ini" grep -q '^DATEMAN=OK' "$work/desk/hotel.ini"
check "read closed the port" grep -qx 'port=closed' "$work/card-desk/desk.ini"

status=0
KEYDESK_DESK_DIR=$work/no-such-desk "$inst/usr/bin/keydesk-read" 2>/dev/null || status=$?
check "no desk folder: the launcher exits 2" test "$status" = 2
status=0
KEYDESK_DESK_DIR=desk "$inst/usr/bin/keydesk-lock" 2>/dev/null || status=$?
check "a relative desk folder: the launcher exits 2" test "$status" = 2

# A site file the clerk cannot read is named, never passed over for the
# default desk folder. As root (who reads any file) the launcher runs as
# "nobody", who needs a way through the work folder.
clerk=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then
    clerk=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    chmod o+x "$work"
  else
    clerk=(none)
  fi
fi
if [ "${clerk[*]}" = none ]; then
  echo "skip an unreadable site file: running as root without setpriv to drop to another user"
else
  printf 'desk_dir = %s\n' "$work/desk" >"$suite/keydesk.conf"
  chmod 600 "$suite/keydesk.conf"
  status=0
  said=$(cd / && "${clerk[@]}" timeout 60 "$inst/usr/bin/keydesk-read" 2>&1) || status=$?
  check "an unreadable site file: the launcher exits 2" test "$status" = 2
  check "an unreadable site file: the launcher names it" \
    grep -qF "cannot read the site file $suite/keydesk.conf" <<<"$said"
  rm -f "$suite/keydesk.conf"
fi

# The journal read left in the desk folder, as the installed reader shows it:
# the report names the door number read, and no room (read cannot know one).
check "read journalled its report with the door number" \
  grep -q '"program":"read","operation":"report","outcome":"ok","door":"010203",' "$work/desk/journal.jsonl"
shown=$(cd / && KEYDESK_DESK_DIR=$work/desk "$inst/usr/bin/keydesk-journal" --door 010203 2>&1) || true
check "keydesk-journal --door finds read's report in the desk folder" \
  grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}[+-][0-9]{2}:[0-9]{2}  read  +report  +ok  +010203  ' <<<"$shown"
shown=$(cd / && KEYDESK_DESK_DIR=$work/desk "$inst/usr/bin/keydesk-journal" --room 010203 2>&1) || true
check "keydesk-journal --room does not take a door number for a room" grep -q '^no matching entries' <<<"$shown"

# The maker's Windows DLL on a Linux desk, as installed: the clerk's prefix
# made by the installed keydesk-wine-setup, the installed read finding the
# installed Windows host beside it and running the training package's
# Windows Icdll.dll through Wine.
if [ -x /usr/lib/wine/wine64 ]; then
  windows=(KEYDESK_ENCODER_PLATFORM=windows KEYDESK_WINDOWS_LIBRARY_ARCH=x64
           KEYDESK_WINDOWS_LIBRARY_DIR=$training/windows/x64 KEYDESK_WINE_PREFIX=$work/wine-x64)
  check "keydesk-wine-setup makes the clerk's prefix" env "${windows[@]}" "$inst/usr/bin/keydesk-wine-setup"
  requests=$(wc -l <"$work/pms-requests.jsonl")
  status=0
  (cd / && env "${windows[@]}" KEYDESK_DESK_DIR=$work/desk CARD_SIM_DIR=$work/card-desk PMS_BASE_URL=$base \
    PMS_CA_FILE=$ca timeout 120 "$inst/usr/bin/keydesk-read") || status=$?
  check "keydesk-read through the Windows host under Wine exits 0" test "$status" = 0
  check "the PMS got that report" test "$(wc -l <"$work/pms-requests.jsonl")" = $((requests + 1))
  WINEPREFIX=$work/wine-x64 /usr/lib/wine/wineserver -k 2>/dev/null || true
else
  echo "skip the Windows DLL through Wine: /usr/lib/wine/wine64 is missing (package wine64)"
fi

# The administrator's guide's site-file block, copied as it stands (only the
# PMS's address and certificate made this run's): the installed read takes
# its PMS from it alone.
guide=$inst/usr/share/doc/keydesk/admin.md
[ -f "$guide" ] || { gzip -dc "$guide.gz" >"$work/admin.md" && guide=$work/admin.md; }
sed -n '/^## 4\. /,/^## 5\. /p' "$guide" | sed -n '/^```$/,/^```$/p' | sed '1d;$d' \
  | sed "s|https://pms.example.com/newPms/makeCard/|$base|" >"$suite/keydesk.conf"
cp "$ca" "$suite/pms-ca.pem"
check "the guide's site-file block names the PMS and its certificate" \
  grep -q "^pms_ca_file = pms-ca.pem$" "$suite/keydesk.conf"
requests=$(wc -l <"$work/pms-requests.jsonl")
status=0
(cd / && KEYDESK_DESK_DIR=$work/desk ENCODER_LIB_DIR=$training/sim-lib CARD_SIM_DIR=$work/card-desk \
  timeout 120 "$inst/usr/bin/keydesk-read") || status=$?
check "keydesk-read with the guide's site file exits 0" test "$status" = 0
check "the PMS got that report" test "$(wc -l <"$work/pms-requests.jsonl")" = $((requests + 1))
rm -f "$suite/keydesk.conf" "$suite/pms-ca.pem"

# --- keydesk training, as its menu entry starts it ---
# In a session of its own, so the window and pms-sim end together at the end.
state=$work/state
mkdir -p "$work/home"
HOME=$work/home XDG_STATE_HOME=$state setsid "$inst/usr/bin/keydesk-training" lock \
  >"$work/training.out" 2>&1 &
session=$!
pids+=("-$session")
practice=$state/keydesk-training
hasOrder() { LC_ALL=C grep -aq '^DATEMAN=.*1203' "$practice/hotel.ini" 2>/dev/null; }
check "training: lock loads the sample order" waitFor 120 hasOrder
check "training: lock asked the simulator for it" \
  grep -qF '"target":"/newPms/makeCard/getDoorCard?hotelid=H001"' "$practice/pms-requests.jsonl"
check "training: a blank card lies on the simulated encoder" grep -qx 'card=blank' "$practice/desk/desk.ini"
kill -- "-$session" 2>/dev/null || true
wait "$session" 2>/dev/null || true
gone() { ! kill -0 -- "-$session" 2>/dev/null; }
check "training: the window and pms-sim end together" waitFor 30 gone

# --- keydesk-doctor on the training desk, in the environment keydesk-training
# gives the programs (its practice folder, the simulated libraries; the PMS is
# this run's pms-sim): every line ready, exit 0, and the folder as it was.
listing() { find "$practice" -printf '%p %y %s %m %T@\n' | sort; }
before=$(listing)
status=0
said=$(cd "$practice" && HOME=$work/home ENCODER_LIB_DIR=$training/sim-lib CARD_SIM_DIR=$practice/desk \
  KEYDESK_STATE_DIR=$practice KEYDESK_VERIFY_WRITTEN_CARDS=1 PMS_BASE_URL=$base PMS_CA_FILE=$ca \
  timeout 120 "$inst/usr/bin/keydesk-doctor" 2>&1) || status=$?
check "keydesk-doctor on the training desk exits 0" test "$status" = 0
check "keydesk-doctor on the training desk prints all ready" grep -qx 'all ready' <<<"$said"
check "keydesk-doctor looked the libraries' functions up in the installed host" \
  grep -q '^libLockSDK.so exports  *ready  *all 4 functions present' <<<"$said"
check "keydesk-doctor left the practice folder as it was" test "$(listing)" = "$before"
[ "$status" = 0 ] || echo "$said" >&2

# --- the windows go by their entries' names (X11's WM_CLASS), on a virtual screen ---
source scripts/xvfb.sh
start_xvfb "$work"
pids+=("$xvfb_pid")
screen=$DISPLAY
unset DISPLAY
mkdir -p "$work/desk-x11"
printf '[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n' >"$work/desk-x11/hotel.ini"
for run in keydesk-lock:keydesk-lock keydesk-quorel:keydesk-quorel keydesk-torvane:keydesk-torvane \
  "keydesk-training:keydesk-training lock"; do
  name=${run%%:*}
  DISPLAY=$screen QT_QPA_PLATFORM=xcb KEYDESK_DESK_DIR=$work/desk-x11 KEYDESK_STATE_DIR=$work/desk-x11 \
    HOME=$work/home XDG_STATE_HOME=$work/state-x11 setsid "$inst"/usr/bin/${run#*:} >"$work/x11-$name.out" 2>&1 &
  session=$!
  pids+=("-$session")
  named() { DISPLAY=$screen xdotool search --onlyvisible --classname "^$name\$" >/dev/null 2>&1; }
  check "$name's window goes by $name (WM_CLASS), its entry's StartupWMClass" waitFor 60 named
  kill -- "-$session" 2>/dev/null || true
  wait "$session" 2>/dev/null || true
done

if [ "$failures" -ne 0 ]; then
  echo "--- training output:" >&2
  cat "$work/training.out" >&2
  echo "$failures check(s) of the installed suite failed" >&2
  exit 1
fi
echo "The installed suite works."
