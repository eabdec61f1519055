#!/usr/bin/env bash
# Black-box test of a KDW that comes back as another instrument set, under a real
# window manager with real pointer clicks: the KDW links as the TNX and VBK set, the
# operator tunes the VBK to 20 MHz and clicks the knob; the link drops and the KDW
# comes back as the QMS set; a click into the QMS frequency box must send nothing
# (the VBK's value must not reach the QMS).
#   set_change_test.sh <tomq> <kdw-sim>
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")

start_x
# The first connection is the TNX and VBK set and is dropped after 10 s; every later
# one is the QMS set.
start_sim "$sim" tnx-vbk --sets tnx-vbk,qms --drop-every 10000 --drops 1
start_panel "$tomq"
activate_main_window
log=$session_dir/sim.log

# The VBK frequency box (P_VBK at 520,0 in the 966-pixel wide window): 20 MHz.
click_at "$main_window" 683 154
xdotool key ctrl+a type 20
xdotool key Return
wait_for 5 grep -q "command 0xB0: 0D B0 20 4E" "$log" || fail "the VBK was not tuned to 20 MHz"
echo "ok: the VBK is at 20 MHz"
# A click on the knob gives it the focus and turns nothing.
click_at "$main_window" 240 100
sleep 0.5
grep -q "dropping the connection" "$log" && fail "the link dropped before the operator was done"

wait_for 20 grep -q "dropping the connection" "$log" || fail "the KDW did not drop the link"
wait_for 10 sh -c "[ \$(grep -c 'command 0x12' '$log') -ge 2 ]" || fail "the panel did not link again"
sleep 1  # the QMS panel is shown after the KDW's identity
before=$(grep -c "command 0xB0" "$log" || true)
click_at "$main_window" 188 154  # into the QMS frequency box
sleep 1.5
after=$(grep -c "command 0xB0" "$log" || true)
if [ "$after" != "$before" ]; then
  grep "command 0xB0" "$log" | tail -n $((after - before)) >&2
  fail "a click into the QMS frequency box sent a frequency"
fi
echo "ok: entering the QMS frequency box sent nothing"

# Leaving it sends what it shows, to the QMS: the convention itself stays.
xdotool key Return
wait_for 5 sh -c "[ \$(grep -c 'command 0xB0' '$log') -gt $after ]" ||
  fail "leaving the QMS frequency box sent nothing"
grep "command 0xB0" "$log" | tail -n1 | grep -q "0D B0 A0 0F" ||
  fail "leaving the QMS box did not send the QMS's 4000 kHz: $(grep 'command 0xB0' "$log" | tail -n1)"
echo "ok: leaving the QMS frequency box sent 4000 kHz"
exit 0
