#!/usr/bin/env bash
# Black-box test of the panel buttons under a real window manager: a real click on
# the QMS frequency arrow and on its "99%" button sends their frames to the KDW (the
# buttons act before they paint their new look, and the look follows).
#   buttons_test.sh <tomq> <kdw-sim>
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")

start_x
start_sim "$sim" qms
start_panel "$tomq"
activate_main_window

frames() { grep -c "command 0x$1" "$session_dir/sim.log" || true; }

before=$(frames B0)
click_at "$main_window" 368 129  # the frequency up arrow
wait_for 5 sh -c "[ \$(grep -c 'command 0xB0' '$session_dir/sim.log') -gt $before ]" ||
  fail "a click on the frequency arrow sent no frequency frame"
echo "ok: the frequency arrow sent a frequency frame"

click_at "$main_window" 241 330  # "99%"
wait_for 5 grep -q "command 0xB2: 0D B2 63" "$session_dir/sim.log" ||
  fail "a click on 99% did not send quality step 99"
echo "ok: 99% sent quality step 99"
exit 0
