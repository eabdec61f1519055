#!/usr/bin/env bash
# Black-box test of what a desktop expects of the main window, under a real window
# manager: it refuses a size below the one at which its panels and buttons fit, and a
# typed value that the QMS cannot take goes out held at its end of the range, and a note
# appears in the status line under the buttons (its dark red text in the window's image).
#   desktop_test.sh <tomq> <kdw-sim>
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")

start_x
start_sim "$sim" qms
start_panel "$tomq"
activate_main_window

size_of() { xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' '; }
xdotool windowsize "$main_window" 300 420 2>/dev/null || true
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main_window" | grep -E '^(WIDTH|HEIGHT)=')"
{ [ "$WIDTH" -ge 500 ] && [ "$HEIGHT" -ge 543 ]; } ||
  fail "resized below the minimum: $(size_of "$main_window")"
echo "ok: 300 x 420 refused, the window is ${WIDTH} x ${HEIGHT}"

# Dark red pixels in the status line (20..480, 521..542 of the client area).
note_pixels() {
  xwd -id "$main_window" -silent >"$session_dir/window.xwd" &&
    python3 "$here/note_pixels.py" "$session_dir/window.xwd" 20 521 480 543
}
have_xwd=$(command -v xwd || true)
if [ -n "$have_xwd" ]; then
  before=$(note_pixels)
  [ "$before" -lt 5 ] || fail "a note in the status line before any was told ($before pixels)"
fi
click_at "$main_window" 190 154  # the QMS frequency box
xdotool key ctrl+a type --delay 30 12000
xdotool key Return
wait_for 5 grep -q "command 0xB0: 0D B0 F8 2A" "$session_dir/sim.log" ||
  fail "12000 kHz typed did not go out as 11000"
echo "ok: 12000 kHz went out as 11000"
if [ -n "$have_xwd" ]; then
  wait_for 3 sh -c "[ \$(xwd -id $main_window -silent | python3 '$here/note_pixels.py' /dev/stdin 20 521 480 543) -gt 50 ]" ||
    fail "no note in the status line ($(note_pixels) pixels)"
  echo "ok: the note shows in the status line"
fi
exit 0
