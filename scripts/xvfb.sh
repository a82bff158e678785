# Sourced by the demo and the screenshot script: a virtual screen.
#
# start_xvfb DIR
#   Starts Xvfb (1024x768) with its log and display number in DIR, waits until
#   it is up, exports DISPLAY and QT_QPA_PLATFORM=xcb and sets xvfb_pid. Exits
#   with a message when it does not start.
start_xvfb() {
  local dir=$1
  exec 3>"$dir/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  local _
  for _ in $(seq 100); do
    [ -s "$dir/xvfb.display" ] && break
    sleep 0.1
  done
  [ -s "$dir/xvfb.display" ] || { echo "Xvfb did not start (see $dir/xvfb.log)" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$dir/xvfb.display")
  export QT_QPA_PLATFORM=xcb
}
