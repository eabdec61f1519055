#!/usr/bin/env bash
# Black-box test of the knob's keys under a real window manager: Tab gives the knob
# the focus, Right sends the next step clockwise, Home the north-south axis.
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
exit 0
