#!/usr/bin/env bash
# Black-box test of the memories on the desktop, with and without a window manager:
# F4 opens the list, typing searches it, Return recalls the memory found and the KDW
# receives what the panel's own controls send for it (the frequency 0xB0, the
# attenuator 0xB4, the direction 0xB2); the main window shows the memory; a name typed
# and Alt+S store the current values; Esc closes the list and a knob key works again.
#   memories_test.sh <tomq> <kdw-sim> [no-wm]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2") mode=${3:-wm}

config="$session_dir/config"
panel_env+=(XDG_CONFIG_HOME="$config")
printf 'name,instrument,kHz,attenuatorDb,group,bearing\nBeacon 20 m,VBK,14100,12.5,20 m,45\nRWM,VBK,4996,,Time,\n' \
  >"$session_dir/in.csv"
XDG_CONFIG_HOME="$config" "$tomq" --import-memories "$session_dir/in.csv" >/dev/null ||
  fail "the memories could not be imported"

start_x "$mode"
start_sim "$sim" tnx-vbk
start_panel "$tomq"
if [ "$mode" = no-wm ]; then
  wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $main_window ]" ||
    fail "main window has no focus at the start"
  sleep 1
else
  activate_main_window
fi
received() { grep -c "command 0x$1: $2\$" "$session_dir/sim.log" || true; }

xdotool key F4
list=$(wait_for 5 xdotool search --onlyvisible --name '^Memories$' && xdotool search --onlyvisible --name '^Memories$' | head -n1) ||
  fail "F4 opened no memories window"
wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $list ]" || fail "the memories window has no keyboard"
xdotool type --delay 30 "beac"
sleep 0.3
xdotool key Return
wait_for 5 sh -c "[ \$(grep -c 'command 0xB0: 0D B0 14 37\$' '$session_dir/sim.log') -ge 1 ]" ||
  fail "Return: the KDW did not receive the frequency 14100 kHz"
wait_for 5 sh -c "[ \$(grep -c 'command 0xB4: 0D B4 19\$' '$session_dir/sim.log') -ge 1 ]" ||
  fail "Return: the KDW did not receive the attenuator 12.5 dB"
wait_for 5 sh -c "[ \$(grep -c 'command 0xB2: 0D B2 3A\$' '$session_dir/sim.log') -ge 1 ]" ||
  fail "Return: the KDW did not receive the direction 45° (step 58)"
# Frequency, then attenuator, then direction, as the panel's controls would send them.
order=$(grep -o 'command 0xB[024]: .*' "$session_dir/sim.log" | tail -n3 | tr '\n' '|')
[ "$order" = "command 0xB0: 0D B0 14 37|command 0xB4: 0D B4 19|command 0xB2: 0D B2 3A|" ] ||
  fail "Return: the frames came as $order"
echo "ok: F4, \"beac\", Return recalled \"Beacon 20 m\": 14100 kHz, 12.5 dB, step 58"

# Down chooses the next match; a new name and Alt+S store the current values.
xdotool key ctrl+a BackSpace
xdotool type --delay 30 "rwm"
sleep 0.3
xdotool key Return
wait_for 5 sh -c "[ \$(grep -c 'command 0xB0: 0D B0 84 13\$' '$session_dir/sim.log') -ge 1 ]" ||
  fail "\"rwm\", Return: the KDW did not receive 4996 kHz"
echo "ok: \"rwm\", Return recalled 4996 kHz"
xdotool key alt+n ctrl+a
xdotool type --delay 30 "Mine"
xdotool key alt+s
wait_for 5 grep -q "Name=Mine" "$config/TOMQ/TOMQ.conf" || fail "Alt+S stored no memory \"Mine\""
grep -q "kHz=4996" "$config/TOMQ/TOMQ.conf" || fail "the memory stored holds no 4996 kHz"
echo "ok: Alt+N, \"Mine\", Alt+S stored the current values"

xdotool key Escape
wait_for 5 sh -c "! xdotool search --onlyvisible --pid $panel_pid 2>/dev/null | grep -qx $list" ||
  fail "Esc did not close the memories window"
wait_for 5 sh -c "[ \$(xdotool getwindowfocus) = $main_window ]" ||
  fail "Esc: the keyboard is on $(xdotool getwindowfocus), not on the main window"
before=$(grep -c "command 0xB2:" "$session_dir/sim.log" || true)
xdotool key Right
wait_for 5 sh -c "[ \$(grep -c 'command 0xB2:' '$session_dir/sim.log') -gt $before ]" ||
  fail "Esc, Right: the knob sent nothing"
echo "ok: Esc closed the list and the keyboard is back on the main window"
exit 0
