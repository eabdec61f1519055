#!/usr/bin/env bash
# What the Orca screen reader would say to a blind operator (its debug log records
# every phrase; no speech synthesizer is needed): the knob on focus and as it turns,
# an edit box with its name and unit, the power state and a lost link. With the
# argument no-wm the X session has no window manager. Prints how long each phrase took
# after the key or the event that caused it.
#   orca_test.sh <tomq> <kdw-sim> [no-wm]
if [ -z "${TOMQ_PRIVATE_DBUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: no dbus-run-session (tools/deps)"; exit 77; }
  TOMQ_PRIVATE_DBUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2") mode=${3:-wm}
[ -x /usr/bin/orca ] || { echo "SKIP: no orca (tools/deps)"; exit 77; }

start_x "$mode"
start_sim "$sim" tnx-vbk
panel_env=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
start_panel "$tomq"
[ "$mode" = no-wm ] || activate_main_window

# Orca with settings of its own in the session folder, no speech server and no
# braille; its debug log is the record of what it says.
orca_log="$session_dir/orca.log"
(export HOME="$session_dir" XDG_CONFIG_HOME="$session_dir/config" XDG_DATA_HOME="$session_dir/data"
 exec /usr/bin/python3 "$here/orca_run.py" -u "$session_dir/orca-prefs" -d speech -d braille \
   --debug-file="$orca_log" >"$session_dir/orca.out.log" 2>&1) &
started_pids+=($!)

# What Orca said, one phrase a line, each after the time Orca logged it.
spoken() {
  grep -a "SPEECH OUTPUT: '" "$orca_log" 2>/dev/null |
    sed -E "s/^([0-9:.]+) - SPEECH OUTPUT: '/\1 /; s/' ?\{.*$//"
}
said_since_mark() {
  local re=".*($1)"
  [[ $1 == ^* ]] && re="(${1#^})"
  spoken | tail -n +$((mark + 1)) | grep -Em1 "^[0-9:.]+ $re"
}
# Waits up to $2 whole seconds for a phrase matching the extended regex $1 after the
# first $mark phrases (the regex's ^ and $ are the phrase's), and prints the phrase
# with the time from the cause (mark_now) to Orca's saying it.
said_within() {  # regex, seconds, what
  local line
  wait_for "$2" said_since_mark "$1" ||
    fail "$3: Orca did not say /$1/ within $2 s; it said: $(spoken | tail -n +$((mark + 1)) | cut -d' ' -f2- | tr '\n' '|')"
  line=$(said_since_mark "$1")
  printf 'ok: %s: "%s" (%.2f s)\n' "$3" "${line#* }" \
    "$(echo "$(date -d "${line%% *}" +%s.%N) - $mark_time" | bc)"
}
mark_now() { mark=$(spoken | wc -l); mark_time=$(date +%s.%N); }

mark=0 mark_time=$(date +%s.%N)
# Orca's start takes 10-20 s on an idle machine, much longer on a loaded one.
said_within "Direction knob dial 90\\.2\\." 120 "knob on focus (from the start)"
said_within "Direction 90°" 5 "knob's description on focus"
sleep 1
mark_now; xdotool key Right
# One step: the knob's value, the readout's 91° to a tenth (91.0). Within a second on an
# idle machine (the announcements are paced at 250 ms); the limit leaves room for a
# loaded one.
said_within "^91\\.0$" 3 "Right on the knob"
mark_now; xdotool key Right
said_within "^91\\.8$" 3 "Right again, the readout still at 91°"
mark_now; xdotool key Tab
said_within "Frequency MHz text" 3 "Tab to the VBK frequency box"
said_within "^10\.00 selected" 1 "the frequency box's value"
mark_now; xdotool key alt+o
said_within "Power off" 3 "Alt+O"
mark_now; kill "$sim_pid"
said_within "KDW not found!" 5 "link lost"
exit 0
