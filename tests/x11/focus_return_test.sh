#!/usr/bin/env bash
# The keyboard comes back to the main window whenever a window it opened closes, with
# and without a window manager: the setup dialog (F2, Esc), the update dialog inside
# it, the map (F3, then Esc or Ctrl+W), the message dialog before the setup dialog; after each sequence a knob key still sends its
# frame to the KDW.
#   focus_return_test.sh <tomq> <kdw-sim> [no-wm]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2") mode=${3:-wm}

start_x "$mode"
start_sim "$sim" tnx
start_panel "$tomq"
if [ "$mode" = no-wm ]; then
  # Without a window manager the window takes the keyboard itself as it appears.
  wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $main_window ]" ||
    fail "main window has no focus at the start"
  sleep 0.5
else
  activate_main_window
fi

# Each knob key sends a step command (0xB2) to the KDW.
frames() { grep -c "command 0xB2:" "$session_dir/sim.log" || true; }
knob_sends_next() {  # what came before
  local before
  before=$(frames)
  xdotool key Right
  wait_for 5 sh -c "[ \$(grep -c 'command 0xB2:' '$session_dir/sim.log') -gt $before ]" ||
    fail "$1, Right: the KDW received no step command (focus on $(xdotool getwindowfocus))"
  echo "ok: $1, Right: $(grep "command 0xB2:" "$session_dir/sim.log" | tail -n1)"
}
closed_and_back() {  # window, what
  wait_for 5 sh -c "! xdotool search --onlyvisible --pid $panel_pid 2>/dev/null | grep -qx $1" ||
    fail "$2: the window did not close"
  wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $main_window ]" ||
    fail "$2: the keyboard is on $(xdotool getwindowfocus), not on the main window"
}

xdotool key F2
setup=$(window_of_size 541 311) || fail "F2 opened no setup dialog"
xdotool key Escape
closed_and_back "$setup" "F2, Esc"
knob_sends_next "F2, Esc"

xdotool key F2
setup=$(window_of_size 541 311) || fail "F2 opened no setup dialog"
xdotool key alt+u
update=$(window_of_size 567 480) || fail "Alt+U opened no update dialog"
xdotool key Escape
wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $setup ]" ||
  fail "F2, Alt+U, Esc: the keyboard is not back on the setup dialog"
xdotool key Escape
closed_and_back "$setup" "F2, Alt+U, Esc, Esc"
knob_sends_next "F2, Alt+U, Esc, Esc"

for close_key in Escape ctrl+w; do
  xdotool key F3
  wait_for 5 sh -c "xdotool search --onlyvisible --pid $panel_pid | grep -vx $main_window" ||
    fail "F3 opened no map"
  map=$(xdotool search --onlyvisible --pid "$panel_pid" | grep -vx "$main_window" | head -n1)
  wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $map ]" || fail "F3: the map has no focus"
  xdotool key "$close_key"
  closed_and_back "$map" "F3, $close_key"
  knob_sends_next "F3, $close_key"
done

# Without a settings file F2 first shows the message dialog; Return is its OK and the
# setup dialog comes next.
rm "$session_dir/work/KDW3.CFG"
xdotool key F2
message=$(window_of_size 641 445) || fail "F2 without KDW3.CFG showed no message"
xdotool key Return
setup=$(window_of_size 541 311) || fail "no setup dialog after the message's OK"
wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $setup ]" ||
  fail "F2, Return: the keyboard is not on the setup dialog"
xdotool key Escape
closed_and_back "$setup" "F2, Return, Esc"
knob_sends_next "F2 (message), Return, Esc"
exit 0
