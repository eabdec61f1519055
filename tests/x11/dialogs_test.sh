#!/usr/bin/env bash
# Black-box test of the dialogs under a real window manager: the message, setup and
# update dialogs have a title bar (a frame with a top edge) for which they ask no
# window buttons, titled with their headings; the setup dialog can be moved by it and is not
# closed by the window manager's close; the update dialog opens above the
# stay-on-top setup dialog with the focus, and real clicks on Firmware and Start
# reach it (the KDW receives the start command).
#   dialogs_test.sh <tomq> <kdw-sim>
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")

start_x
start_sim "$sim" tnx
start_panel "$tomq"
head -c 3000 /dev/zero >"$session_dir/work/FW.BIN"

# A frame with a title bar that can move the window; the program asks for no close,
# minimise or maximise button (Motif function bits 0x20, 0x08, 0x10, or 0x01 for
# all), the window manager offers no maximising, and the title is the dialog's heading.
check_frame() {  # window, name, title
  local top actions name hints flags functions
  wait_for 5 sh -c "xprop -id $1 _NET_FRAME_EXTENTS | grep -q '='" || fail "$2: no frame extents"
  top=$(frame_top "$1")
  [ "${top:-0}" -gt 0 ] || fail "$2: no title bar (frame top $top)"
  actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS)
  grep -q _NET_WM_ACTION_MOVE <<<"$actions" || fail "$2: cannot be moved"
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= *//p' | tr -d ' ')
  flags=$(cut -d, -f1 <<<"$hints") functions=$(cut -d, -f2 <<<"$hints")
  if (( (flags & 1) == 0 || (functions & 0x39) != 0 )); then
    fail "$2: window buttons asked for (Motif hints $hints)"
  fi
  # (openbox offers to minimise any dialog whatever its hints; it cannot be maximised.)
  if grep -qE '_NET_WM_ACTION_MAXIMIZE' <<<"$actions"; then
    fail "$2: the window manager offers to maximise it ($actions)"
  fi
  name=$(xdotool getwindowname "$1")
  [[ "$name" == "$3"* ]] || fail "$2: title '$name', expected '$3'"
  echo "ok: $2 framed (top $top), movable, no window buttons, titled '$name'"
}

# The window manager's close (Alt+F4 in openbox) leaves the dialog open.
check_wm_close_ignored() {  # window, name
  xdotool key alt+F4
  sleep 0.5
  xdotool search --onlyvisible --pid "$panel_pid" 2>/dev/null | grep -qx "$1" ||
    fail "$2: closed by the window manager"
  echo "ok: $2 stays open on the window manager's close"
}

# Without a settings file Setup first shows the message dialog; Return is its OK.
rm "$session_dir/work/KDW3.CFG"
click_at "$main_window" 395 492
message=$(window_of_size 641 445) || fail "no message dialog"
check_frame "$message" "message dialog" "Attention!"
wait_for 5 sh -c "[ \$(xdotool getactivewindow) = $message ]" || fail "message dialog not active"
check_wm_close_ignored "$message" "message dialog"
xdotool key Return
setup=$(window_of_size 541 311) || fail "no setup dialog after OK"
check_frame "$setup" "setup dialog" "TNX Setup"
wait_for 5 sh -c "[ \$(xdotool getactivewindow) = $setup ]" || fail "setup dialog not active"
check_wm_close_ignored "$setup" "setup dialog"

# The setup dialog moves when dragged by its title bar.
read -r x0 y0 < <(client_pos "$setup")
top=$(frame_top "$setup")
bar=$((y0 - top / 2))
xdotool mousemove $((x0 + 150)) $bar sleep 0.2 mousedown 1 sleep 0.2 \
  mousemove $((x0 + 170)) $((bar + 10)) sleep 0.2 \
  mousemove $((x0 + 250)) $((bar + 40)) sleep 0.2 mouseup 1
moved() {
  read -r X Y < <(client_pos "$setup")
  [ $((X - x0)) -ge 80 ] && [ $((Y - y0)) -ge 30 ]
}
wait_for 5 moved || fail "setup dialog not moved by its title bar (was $x0,$y0; now $X,$Y)"
echo "ok: setup dialog dragged by its title bar from $x0,$y0 to $X,$Y"

# Update: above the setup dialog, with the focus.
click_at "$setup" 444 246
update=$(window_of_size 567 480) || fail "no update dialog"
check_frame "$update" "update dialog" "Software Update"
above() { [ "$(stack_index "$update")" -gt "$(stack_index "$setup")" ]; }
wait_for 5 above || fail "update dialog below the setup dialog: $(xprop -root _NET_CLIENT_LIST_STACKING)"
wait_for 5 sh -c "[ \$(xdotool getactivewindow) = $update ]" || fail "update dialog has no focus"
echo "ok: update dialog above the setup dialog and active"

# Firmware picks FW.BIN, Start sends the start command (0xB3) to the KDW.
click_at "$update" 80 164
sleep 0.3
click_at "$update" 164 406
wait_for 10 grep -q "command 0xB3" "$session_dir/sim.log" ||
  fail "the KDW received no start command after Firmware and Start"
echo "ok: Firmware and Start clicked through the pointer reach the update dialog"
above || fail "update dialog fell below the setup dialog during the transfer"
exit 0
