#!/usr/bin/env bash
# What a screen reader gets from the program over the AT-SPI bus, under a real window
# manager: the tree of the main window, the events on a focus change, on a report, on
# a lost and a restored link, in the main window and in the setup dialog (see
# atspi_check.py). Runs in a private D-Bus session with its own accessibility bus.
#   atspi_test.sh <tomq> <kdw-sim>
source "$(dirname "$0")/private_bus.sh"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "SKIP: no AT-SPI Python bindings (tools/deps)"; exit 77; }

start_x
start_sim "$sim" tnx-vbk
panel_env=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
start_panel "$tomq"
activate_main_window
/usr/bin/python3 "$here/atspi_check.py" "$sim" "$sim_pid" "$sim_port" || fail "AT-SPI checks"
exit 0
