# Sourced by the demo and the benchmarks: start the bundled PMS simulator.
#
# start_pms_sim DIR [pms-sim options...]
#   Starts build's pms-sim (path in $bin) on a free port of 127.0.0.1, with its
#   state and output in DIR, and waits until it listens. Sets PMS_BASE_URL and
#   PMS_CA_FILE (exported) and pms_sim_pid. Exits with its output on failure.
start_pms_sim() {
  local dir=$1
  shift
  mkdir -p "$dir"
  "$bin/pms-sim" --port 0 --state-dir "$dir/state" "$@" >"$dir/pms-sim.out" 2>&1 &
  pms_sim_pid=$!
  local _
  for _ in $(seq 100); do
    grep -q '^PMS_CA_FILE=' "$dir/pms-sim.out" 2>/dev/null && break
    sleep 0.1
  done
  PMS_BASE_URL=$(sed -n 's/^pms-sim listening on //p' "$dir/pms-sim.out")
  PMS_CA_FILE=$(sed -n 's/^PMS_CA_FILE=//p' "$dir/pms-sim.out")
  if [ -z "$PMS_BASE_URL" ] || [ -z "$PMS_CA_FILE" ]; then
    kill "$pms_sim_pid" 2>/dev/null || true
    echo "pms-sim did not start:" >&2
    cat "$dir/pms-sim.out" >&2
    exit 1
  fi
  export PMS_BASE_URL PMS_CA_FILE
}
