# A private X session for the black-box tests: Xvfb on a free display with openbox as
# the window manager, the simulated KDW on a free loopback port and the program in a
# private working directory. Sourced by the test scripts; every process started here
# is ended by its id when the script exits.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../support/script_session.sh"
# Environment of the program; the accessibility tests turn its AT-SPI bridge on.
panel_env=(QT_ACCESSIBILITY=0)
session_dir=$(mktemp -d "${TMPDIR:-/tmp}/tomq-x11-XXXXXX")

session_end() {
  end_started
  rm -rf "$session_dir"
  # The private runtime folder of a test in a D-Bus session of its own.
  if [ -n "${TOMQ_PRIVATE_DBUS:-}" ] && [[ ${XDG_RUNTIME_DIR:-} == */tomq-run-* ]]; then
    rm -rf "$XDG_RUNTIME_DIR"
  fi
}
trap session_end EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && command -v xwd >/dev/null && [ -n "${TOMQ_X11_SHOT:-}" ]; then
    xwd -root -silent > "$TOMQ_X11_SHOT" 2>/dev/null || true
  fi
  show_logs "$session_dir" 20
  exit 1
}

require_tools() {
  local t missing=()
  for t in Xvfb openbox xdotool xprop; do command -v "$t" >/dev/null || missing+=("$t"); done
  ((${#missing[@]} == 0)) || skip "missing ${missing[*]} (tools/deps installs them)"
}

# Xvfb on the first free display number it finds itself, then openbox (not with
# the argument no-wm).
start_x() {
  require_tools
  Xvfb -displayfd 3 -screen 0 "${x11_screen:-1600x1000}x24" -nolisten tcp -noreset \
    3>"$session_dir/display" >"$session_dir/xvfb.log" 2>&1 &
  started_pids+=($!)
  wait_for 10 test -s "$session_dir/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$session_dir/display")"
  [ "${1:-}" = no-wm ] && return 0
  openbox --sm-disable >"$session_dir/openbox.log" 2>&1 &
  started_pids+=($!)
  wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "openbox did not start"
}

# kdw-sim on a free port (or on sim_port when it is set: a restart), printing every
# command it receives to sim.log.
start_sim() {  # sim binary, instrument set, further kdw-sim options
  local bin=$1 set=$2
  shift 2
  "$bin" --port "${sim_port:-0}" --set "$set" -v "$@" >>"$session_dir/sim.log" 2>&1 &
  sim_pid=$!
  started_pids+=($sim_pid)
  wait_for 10 grep -q "listening on" "$session_dir/sim.log" || fail "kdw-sim did not start"
  sim_port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$session_dir/sim.log" | head -n1)
}

# The program on the X display against the simulated KDW, in a private working folder.
start_panel() {  # tomq binary
  mkdir -p "$session_dir/work"
  printf '127.0.0.1\r\n0\r\n0\r\n' >"$session_dir/work/KDW3.CFG"
  (cd "$session_dir/work" && exec env QT_QPA_PLATFORM=xcb TOMQ_KDW_PORT="$sim_port" \
      "${panel_env[@]}" "$1" >"$session_dir/tomq.log" 2>&1) &
  panel_pid=$!
  started_pids+=($panel_pid)
  wait_for 15 grep -q "command 0x12" "$session_dir/sim.log" || fail "the panel did not link to the KDW"
  main_window=$(window_of_size 0 "${main_height:-543}") || fail "no main window"
}

# Waits until the window manager has framed the main window and the panels are laid
# out after the KDW's identity, then gives the main window the focus for real input.
activate_main_window() {
  wait_for 10 sh -c "xprop -id $main_window _NET_FRAME_EXTENTS | grep -q '='" || fail "main window unmanaged"
  sleep 1
  xdotool windowactivate --sync "$main_window" || fail "main window not activated"
}

# The visible window of the program with the given client size (width 0: any width).
window_of_size() {
  local w h id
  local end=$((SECONDS + 10))
  while ((SECONDS < end)); do
    for id in $(xdotool search --onlyvisible --pid "$panel_pid" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
      w=$WIDTH h=$HEIGHT
      if [ "$h" = "$2" ] && { [ "$1" = 0 ] || [ "$w" = "$1" ]; }; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# Clicks with the real pointer at a point of a window's client area.
click_at() {  # window, x, y
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1
}

# Screen position of a window's client area: "X Y".
client_pos() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}

# The top extent of the window manager's frame around a window.
frame_top() {
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p'
}

# Position of a window in the stacking order, bottom first.
stack_index() {
  local hex i=0
  hex=$(printf '0x%x' "$1")
  for w in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//; s/,/ /g'); do
    if [ "$((w))" = "$(($hex))" ]; then echo "$i"; return 0; fi
    i=$((i + 1))
  done
  echo -1
}
