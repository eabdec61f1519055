#!/usr/bin/env bash
# The Quick start's first command as a newcomer meets it, with the programs of this
# build: with the simulator's port taken by another program it stops with a clear
# message and starts no panel; with KDW_PORT the simulator and the panel meet there.
#   run_panel_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
. "$src/tests/support/script_session.sh"
tmp=$(mktemp -d)
group=""
cleanup() {
  if [ -n "$group" ]; then
    kill -- -"$group" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- -"$group" 2>/dev/null || break; sleep 0.05; done
    kill -9 -- -"$group" 2>/dev/null || true
  fi
  end_started; rm -rf "$tmp"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen TOMQ_PANEL_BUILD=$build XDG_CONFIG_HOME=$tmp/config

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A port another program holds.
port=$(free_port)
python3 -c 'import socket,sys,time
s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); print("held", flush=True); time.sleep(60)' "$port" >"$tmp/holder.log" &
started_pids+=($!)
wait_for 5 grep -q held "$tmp/holder.log" || { echo "the port holder did not start" >&2; exit 1; }
status=0
KDW_PORT=$port TOMQ_WORKDIR=$tmp/run1 timeout 20 bash "$src/tools/run-panel" >"$tmp/taken.log" 2>&1 || status=$?
if [ "$status" = 0 ] || [ "$status" = 124 ]; then
  echo "run-panel with port $port taken: exit $status (expected a failure, not a panel)" >&2
  cat "$tmp/taken.log" >&2; exit 1
fi
grep -q "did not start on 127.0.0.1:$port" "$tmp/taken.log" && grep -q 'KDW_PORT=' "$tmp/taken.log" ||
  { echo "run-panel with the port taken gave no clear message:" >&2; cat "$tmp/taken.log" >&2; exit 1; }
[ ! -e "$tmp/run1/KDW3.CFG" ] || { echo "the panel's folder was set up although the simulator failed" >&2; exit 1; }

# KDW_PORT moves both ends: the panel's trace shows its connection on that port.
port=$(free_port)
setsid env KDW_PORT="$port" TOMQ_WORKDIR="$tmp/run2" bash "$src/tools/run-panel" --trace "$tmp/trace" \
  >"$tmp/moved.log" 2>&1 &
group=$!
if ! wait_for 20 grep -q " con .*127.0.0.1:$port" "$tmp/trace"; then
  echo "the panel did not connect to the simulator on $port:" >&2
  cat "$tmp/moved.log" >&2; cat "$tmp/trace" >&2 2>/dev/null || true; exit 1
fi
grep -q "kdw-sim listening on 127.0.0.1:$port" "$tmp/moved.log"
echo "run-panel ok"
