#!/usr/bin/env bash
# What the Orca screen reader says to a blind operator doing the whole job by keyboard
# (its debug log records every phrase; speech is on, through a silent speech server):
# the knob and its turns, the edit boxes' steps and what they sent, the bypass latch,
# the power state, a preset, the setup and update dialogs, the map, a lost link, a
# failed connect and the KDW back as another instrument set, then a start without a
# link. With the argument no-wm the X session has no window manager. Prints each
# phrase with how long it took after the key or the event that caused it, and every
# phrase of a turn to the north-south axis.
#   orca_test.sh <tomq> <kdw-sim> [no-wm]
source "$(dirname "$0")/private_bus.sh"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2") mode=${3:-wm}
[ -x /usr/bin/orca ] || { echo "SKIP: no orca (tools/deps)"; exit 77; }
# The Orca tests of the machine (other build trees' too) take turns through a lock
# file.
exec 9>"${TMPDIR:-/tmp}/tomq-orca-$(id -u).lock"
flock -n 9 || { echo "waiting for another Orca test"; flock -w 150 9; } ||
  fail "another Orca test held the lock for 150 s"
no_other_orca() { ! pgrep -u "$(id -u)" -x orca; }
# Orca also refuses to start while an Orca of the same user runs anywhere else on the
# machine, though ours has a display and D-Bus session of its own: where the system
# allows it, ours runs in a PID namespace of its own and sees only its own processes.
orca_ns=()
if unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  orca_ns=(unshare --pid --fork --mount-proc --kill-child)
fi

start_x "$mode"
start_sim "$sim" tnx-vbk
panel_env=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
start_panel "$tomq"
[ "$mode" = no-wm ] || activate_main_window

# Orca with settings of its own in the session folder, no speech server and no
# braille; its debug log is the record of what it says. Without a namespace of its
# own, an Orca that another one (of a test without the lock) beat to the start gives
# up at once: it is started again once that one has ended.
orca_log="$session_dir/orca.log"
start_orca() {
  local pid try
  for try in 1 2 3 4 5; do
    ((${#orca_ns[@]})) || wait_for 60 no_other_orca || fail "another Orca runs for this user"
    (export HOME="$session_dir" XDG_CONFIG_HOME="$session_dir/config" XDG_DATA_HOME="$session_dir/data"
     exec "${orca_ns[@]}" /usr/bin/python3 "$here/orca_run.py" -u "$session_dir/orca-prefs" -d braille \
       --debug-file="$orca_log" >"$session_dir/orca.out.log" 2>&1) &
    pid=$!
    started_pids+=($pid)
    wait_for 15 sh -c "! kill -0 $pid || grep -q 'SPEECH OUTPUT' '$orca_log'" ||
      fail "Orca neither spoke nor ended in 15 s"
    kill -0 "$pid" 2>/dev/null && return 0
    grep -q "already running" "$session_dir/orca.out.log" || fail "Orca ended at its start"
    echo "another Orca started first (try $try)"
  done
  fail "another Orca started first, 5 times"
}
start_orca

# What Orca said, one phrase a line, each after the time Orca logged it.
spoken() {
  grep -a "SPEECH OUTPUT: '" "$orca_log" 2>/dev/null |
    sed -E "s/^([0-9:.]+) - SPEECH OUTPUT: '/\1 /; s/' ?\{.*$//; s/\.$//"
}
said_since_mark() {
  local re=".*($1)"
  [[ $1 == ^* ]] && re="(${1#^})"
  spoken | tail -n +$((mark + 1)) | grep -Em1 "^[0-9:.]+ $re"
}
# Waits up to $2 whole seconds for a phrase matching the extended regex $1 after the
# first $mark phrases (the regex's ^ and $ are the phrase's), and prints the phrase
# with the time from the cause (mark_now) to Orca's saying it. Fails as well when Orca
# said, since the mark, what it never should: a notice's status bar, or a selection
# the operator did not make coming or going.
unwanted='statusbar|[Tt]ext unselected|^selected$|[0-9] selected$'
said_within() {  # regex, seconds, what
  local line
  wait_for "$2" said_since_mark "$1" ||
    fail "$3: Orca did not say /$1/ within $2 s; it said: $(spoken | tail -n +$((mark + 1)) | cut -d' ' -f2- | tr '\n' '|')"
  line=$(spoken | tail -n +$((mark + 1)) | cut -d' ' -f2- | grep -Em1 "$unwanted") &&
    fail "$3: Orca also said \"$line\""
  line=$(said_since_mark "$1")
  printf 'ok: %s: "%s" (%.2f s)\n' "$3" "${line#* }" \
    "$(echo "$(date -d "${line%% *}" +%s.%N) - $mark_time" | bc)"
}
mark_now() { mark=$(spoken | wc -l); mark_time=$(date +%s.%N); }
# Fails when Orca said, since the mark, a phrase matching the extended regex $1.
never_said() {  # regex, what
  local line
  [ -n "$1" ] || return 0
  line=$(spoken | tail -n +$((mark + 1)) | cut -d' ' -f2- | grep -Em1 -- "$1") &&
    fail "$2: Orca said \"$line\""
  return 0
}

# Shell steps of the table below.
kill_sim() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; }
restart_sim_as_qms() { start_sim "$sim" qms; }
# The program ended and started again while no KDW answers on its address.
restart_panel_without_link() {
  kill "$panel_pid"
  wait "$panel_pid" 2>/dev/null || true
  kill_sim
  (cd "$session_dir/work" && exec env QT_QPA_PLATFORM=xcb TOMQ_KDW_PORT="$sim_port" \
      "${panel_env[@]}" "$tomq" >>"$session_dir/tomq.log" 2>&1) &
  panel_pid=$!
  started_pids+=($panel_pid)
}

# What a blind operator does and hears, one row each: the keys (xdotool key names; a
# row without keys waits on after the row before; !name runs a step above), the
# phrase (an extended regex; ^ and $ are the phrase's), the seconds it may take, what
# the row shows, and a phrase Orca must not have said since the keys (a regex, or
# nothing). A row without a phrase waits its seconds and checks only what must not
# have been said.
rows() {
  cat <<'ROWS'
|^Direction knob 90° spin button$|120|knob on focus (from the start)
|Direction 90°|5|knob's description on focus
Right|^91°$|3|Right on the knob: one step, heard at once with its unit
KP_Enter|^spin button Direction knob 91°$|3|where-am-I on the knob: the value and its unit|percent
Home|^turning to 180°$|3|Home: the target as the turn starts
|^at 180°$|20|Home: the arrival
Tab|Frequency MHz text|3|Tab to the VBK frequency box
Up|^[0-9]+[.,][0-9]{2} MHz$|2|Up in the frequency box: the new value and unit
Tab|Frequency step slider|3|Tab to the step selector
Right|Step 100 kHz|3|Right on the step selector: the step
Tab Tab|^Bypass 0 - 30 check box not checked$|3|Tab to the bypass latch: a toggle and its state
space|^checked$|3|Space on the latch: latched
|^Bypass on, 0 to 30 MHz$|3|Space on the latch: the notice
space|^not checked$|3|Space again: released
shift+Tab shift+Tab shift+Tab|Frequency MHz text|3|Shift+Tab back into the box
ctrl+a 1 4 comma 5 Return|^14[.,]50 MHz sent$|3|Return in the box: what was sent
alt+o|Power off|3|Alt+O
alt+o|Power on|3|Alt+O again
ctrl+2|^No preset on Ctrl\+2$|3|an empty preset
F2|Disconnect push button|5|F2: the setup dialog's first control takes the focus
alt+a|^KDW connected! Alive counter [0-9]+, version [0-9A-F]{2}$|3|Alt+A: the KDW's state on demand
alt+u|^Firmware|5|Alt+U: the update dialog's first control takes the focus
alt+s|^No File found!$|3|Start without a file: the outcome
Escape|Disconnect push button|5|Esc: back in the setup dialog
Escape|TNX panel|5|Esc: back in the main window
F3|Map frame|15|F3: the map, a frame
ctrl+l|^Point at, empty|3|Ctrl+L into the empty box
J O 3 1 l e Return|No station location set|3|Return with a locator: the result
Escape|TNX panel|5|Esc: the map closes, back in the main window
!kill_sim|KDW not found!|5|link lost
F2|KDW Name_S/N|5|F2 without a link: the address box
alt+c|^Connecting to 127\.0\.0\.1$|3|Alt+C to a dead address: the connect starts|percent
|^Connect failed: KDW not found!$|10|Alt+C to a dead address: the failure|percent
Escape|TNX panel|5|Esc: back in the main window
!restart_sim_as_qms|^QMS receiver connected$|20|the KDW back as the QMS set
F2|Disconnect push button|5|F2 with the link up
alt+c|^KDW not found!$|5|Alt+C: disconnect|percent
||3.5|Alt+C: disconnect: the connect bar's run unread|percent
alt+c|^Connecting to 127\.0\.0\.1$|3|Alt+C: connect|percent
|^KDW connected!$|5|Alt+C: connect: the link up|percent
||1|Alt+C: connect: the bar full, unread|percent
Escape|QMS panel|5|Esc: back in the main window
!restart_panel_without_link|^TNX panel frame$|20|a start without a link: the main window takes the focus
|^KDW not found!$|8|a start without a link: the link state|Connect
ROWS
}

mark=0 mark_time=$(date +%s.%N)
turn_from=
while IFS='|' read -r keys phrase seconds what never; do
  if [[ $keys == '!'* ]]; then
    mark_now
    "${keys#!}"
  elif [ -n "$keys" ]; then
    sleep 0.5  # what the row before caused has been said
    mark_now
    # shellcheck disable=SC2086  # the key names are words
    xdotool key --delay 60 $keys
  fi
  [ "$keys" = Home ] && turn_from=$mark
  if [ -n "$phrase" ]; then
    said_within "$phrase" "$seconds" "$what"
    never_said "$never" "$what"
  else
    sleep "$seconds"
    never_said "$never" "$what"
    echo "ok: $what: nothing matching /$never/ since the keys"
  fi
  if [ "$what" = "Home: the arrival" ]; then
    # Every phrase of the turn, from the key to the arrival.
    turn=$(spoken | tail -n +$((turn_from + 1)) | cut -d' ' -f2-)
    echo "turn: $(wc -l <<<"$turn") phrases: $(tr '\n' '|' <<<"$turn")"
  fi
done < <(rows)
exit 0
