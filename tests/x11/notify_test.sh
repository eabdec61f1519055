#!/usr/bin/env bash
# Black-box test of the link alerts on a private session bus, under a real window
# manager: with the main window minimised, a KDW that drops the link once brings a
# desktop notification "KDW not found!", and its return "KDW connected!" (seen by
# dbus-monitor as the program's calls of the notification service).
#   notify_test.sh <tomq> <kdw-sim>
command -v dbus-monitor >/dev/null || { echo "SKIP: no dbus-monitor (tools/deps)"; exit 77; }
source "$(dirname "$0")/private_bus.sh"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")

dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
  >"$session_dir/monitor.log" 2>&1 &
started_pids+=($!)
start_x
start_sim "$sim" tnx --drop-every 5000 --drops 1
start_panel "$tomq"
activate_main_window
xdotool windowminimize --sync "$main_window" || fail "main window not minimised"
wait_for 15 grep -q '"KDW not found!"' "$session_dir/monitor.log" ||
  fail "no notification of the lost link: $(cat "$session_dir/monitor.log")"
echo "ok: the lost link was told by a desktop notification"
wait_for 15 grep -q '"KDW connected!"' "$session_dir/monitor.log" ||
  fail "no notification of the link's return"
echo "ok: the link's return was told"
exit 0
