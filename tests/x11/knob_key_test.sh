#!/usr/bin/env bash
# Black-box test of the knob's keys under a real window manager: Tab gives the knob
# the focus, Right sends the next step clockwise, Home the north-south axis. While the
# TNX is still turning (the simulated KDW reports its old position at once after each
# command, three steps a tick), quick keys and wheel notches add up from the step sent:
# Page Up and Right after Home end 10 and 11 steps past the axis, and five notches
# 30 ms apart send five successive steps.
#   knob_key_test.sh <tomq> <kdw-sim>
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")

start_x
start_sim "$sim" tnx
start_panel "$tomq"
# The KDW reports its TNX at step 116 (0x74) until it is turned.
activate_main_window
xdotool key Tab sleep 0.2 key Right
wait_for 5 grep -q "command 0xB2: 0D B2 75" "$session_dir/sim.log" ||
  fail "Tab, Right: the KDW did not receive step 117"
echo "ok: Tab then Right sent step 117"
xdotool key Home
wait_for 5 grep -q "command 0xB2: 0D B2 E8" "$session_dir/sim.log" ||
  fail "Home: the KDW did not receive step 232"
echo "ok: Home sent step 232"
# The TNX is at about 117 now, nine seconds from the axis.
xdotool sleep 0.3 key Prior sleep 0.3 key Right
wait_for 5 sh -c "grep -o 'command 0xB2: 0D B2 ..' '$session_dir/sim.log' | tail -3 | tr '\n' ' ' |
  grep -q 'E8 command 0xB2: 0D B2 0A command 0xB2: 0D B2 0B'" ||
  fail "Home, Page Up, Right did not send 232, 10, 11: $(grep -o '0D B2 ..' "$session_dir/sim.log" | tail -3 | tr '\n' ' ')"
echo "ok: Home, Page Up, Right sent the axis, then 10 and 11 steps past it"
xdotool mousemove --window "$main_window" 240 150 sleep 0.2 \
  click 4 sleep 0.03 click 4 sleep 0.03 click 4 sleep 0.03 click 4 sleep 0.03 click 4
wait_for 5 sh -c "grep -o '0D B2 ..' '$session_dir/sim.log' | tail -5 | tr '\n' ' ' |
  grep -q '0D B2 0C 0D B2 0D 0D B2 0E 0D B2 0F 0D B2 10'" ||
  fail "five quick notches did not send steps 12 to 16: $(grep -o '0D B2 ..' "$session_dir/sim.log" | tail -5 | tr '\n' ' ')"
echo "ok: five notches 30 ms apart sent five successive steps"
exit 0
