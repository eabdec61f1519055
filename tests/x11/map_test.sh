#!/usr/bin/env bash
# Black-box test of the direction map under a real window manager: the knob's context
# menu and F3 open it, a click north-east of the station turns the TNX to 45° (step 58),
# the knob's keys turn it, a locator typed into "point at" turns it toward that place,
# and Ctrl+1 in the main window turns it to the first preset. The station and the
# preset come from the program's own settings file, where the map window's size is kept
# when it closes.
#   map_test.sh <tomq> <kdw-sim>
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")

# Station on the equator at the prime meridian; preset 1 points at 30° (step 39).
export XDG_CONFIG_HOME="$session_dir/config"
mkdir -p "$XDG_CONFIG_HOME/TOMQ"
cat >"$XDG_CONFIG_HOME/TOMQ/TOMQ.conf" <<'CONF'
[Station]
Locator=0 0
NorthOffset=0

[Presets]
1\Name=Thirty
1\Bearing=30
size=1
CONF

start_x
start_sim "$sim" tnx
start_panel "$tomq"
activate_main_window

xdotool key ctrl+1
wait_for 5 grep -q "command 0xB2: 0D B2 27" "$session_dir/sim.log" ||
  fail "Ctrl+1: the KDW did not receive step 39"
echo "ok: Ctrl+1 in the main window sent the preset's step 39"

# The knob's context menu (the knob's centre: 240, 228 in the main window) opens it.
xdotool mousemove --window "$main_window" 240 228 sleep 0.1 click 3 sleep 0.5 key Down Return
map_window=$(window_of_size 1100 760) || fail "the knob's context menu opened no map of 1100 x 760"
echo "ok: the knob's context menu opens the map"
xprop -id "$map_window" WM_NAME | grep -q "Map" || fail "the map window's title has no \"Map\""
wait_for 10 sh -c "xprop -id $map_window _NET_FRAME_EXTENTS | grep -q '='" || fail "map window unmanaged"
xdotool windowactivate --sync "$map_window" || fail "map window not activated"
# The map fills the window left of a 300 pixel column; the station is its centre
# (400, 380). 150 pixels up and right of it lies bearing 45°: step 58 (0x3A).
click_at "$map_window" 506 274
wait_for 5 grep -q "command 0xB2: 0D B2 3A" "$session_dir/sim.log" ||
  fail "click at 45°: the KDW did not receive step 58"
echo "ok: a click north-east of the station sent step 58"

# The click left the focus on the map, where the knob's keys turn: Home the north-south
# axis (232, 0xE8), Right one step on from the knob's step (which follows the TNX as it
# turns, so only that a step goes out is checked here).
xdotool key Home
wait_for 5 grep -q "command 0xB2: 0D B2 E8" "$session_dir/sim.log" ||
  fail "Home on the map: the KDW did not receive step 232"
lines=$(grep -c "command 0xB2" "$session_dir/sim.log")
xdotool key Right
wait_for 5 sh -c "[ \$(grep -c 'command 0xB2' '$session_dir/sim.log') -gt $lines ]" ||
  fail "Right on the map: the KDW received no step"
echo "ok: the knob's keys on the map turn the TNX"

# JJ00 is the square 0…2° E, 0…1° N: its centre lies at a true bearing of 63.6° from
# 0° 0°, step 82 (0x52).
xdotool key ctrl+l sleep 0.2 type --delay 30 "jj00"
xdotool key Return
wait_for 5 grep -q "command 0xB2: 0D B2 52" "$session_dir/sim.log" ||
  fail "point at jj00: the KDW did not receive step 82"
echo "ok: typing jj00 and Return sent step 82"

# Junk sends nothing.
lines=$(grep -c "command 0xB2" "$session_dir/sim.log")
xdotool key ctrl+l sleep 0.2 type --delay 30 "xx99zz"
xdotool key Return sleep 1
[ "$(grep -c "command 0xB2" "$session_dir/sim.log")" = "$lines" ] || fail "junk in point at sent a frame"
echo "ok: junk in point at sent nothing"

# The window's size is kept: closed at 900 x 700, F3 opens it again at that size.
xdotool windowsize --sync "$map_window" 900 700 || fail "map window not resized"
xdotool windowactivate --sync "$map_window" key alt+F4
wait_for 5 grep -q "Geometry" "$XDG_CONFIG_HOME/TOMQ/TOMQ.conf" || fail "closing the map kept no geometry"
activate_main_window
xdotool key F3
window_of_size 900 700 >/dev/null || fail "the map did not open again at 900 x 700"
grep -q "^Locator=0 0" "$XDG_CONFIG_HOME/TOMQ/TOMQ.conf" || fail "the station location was not kept"
echo "ok: the map window opens again at the size it was closed at"

exit 0
