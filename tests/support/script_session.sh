# What the black-box test scripts share: the processes they start, ended by their ids
# when the script exits, a wait for a condition, and the ways out (skip, or fail with
# the end of each log). Sourced by tests/x11/x11_session.sh and tests/netns/netns_pair.sh.

started_pids=()

# Ends every process in started_pids, the last started first: a TERM, up to 2.5 s to
# go, then a KILL.
end_started() {
  local pid i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    kill "${started_pids[i]}" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed, trying
# every wait_step seconds (0.1 unless the script sets another).
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep "${wait_step:-0.1}"
  done
}

skip() {
  echo "SKIP: $*"
  exit 77
}

# The last $2 lines of every log in folder $1, on standard error.
show_logs() {
  local f
  for f in "$1"/*.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -"$2" "$f"; }
  done >&2
}
