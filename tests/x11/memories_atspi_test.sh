#!/usr/bin/env bash
# What a screen reader gets of the memories over the AT-SPI bus: F4 opens a window
# named "Memories" whose list entries are each named with the memory's name, its
# frequency and unit, and the values it holds; the list follows the search typed.
# Runs in a private D-Bus session with its own accessibility bus.
#   memories_atspi_test.sh <tomq> <kdw-sim>
source "$(dirname "$0")/private_bus.sh"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "SKIP: no AT-SPI Python bindings (tools/deps)"; exit 77; }

config="$session_dir/config"
printf 'name,instrument,kHz,attenuatorDb,group\nBeacon 20 m,VBK,14100,12.5,20 m\nRWM,VBK,4996,,Time\n' \
  >"$session_dir/in.csv"
XDG_CONFIG_HOME="$config" "$tomq" --import-memories "$session_dir/in.csv" >/dev/null ||
  fail "the memories could not be imported"
start_x
start_sim "$sim" tnx-vbk
panel_env=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_CONFIG_HOME="$config")
start_panel "$tomq"
activate_main_window
xdotool key F4
/usr/bin/python3 - <<'PY' || fail "AT-SPI checks of the memories"
import subprocess, sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

def walk(obj, depth=0):
    if obj is None or depth > 12:
        return
    yield obj
    for i in range(obj.get_child_count()):
        try:
            yield from walk(obj.get_child_at_index(i), depth + 1)
        except GLib.Error:
            pass

def entries():
    desktop = Atspi.get_desktop(0)
    for a in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(a)
        if app is None or app.get_name() != "TOMQ":
            continue
        for o in walk(app):
            try:
                if o.get_name() == "Memories" and o.get_role_name() in ("frame", "window", "dialog"):
                    return [c.get_name() for c in walk(o) if c.get_role_name() == "list item"]
            except GLib.Error:
                pass
    return None

def wait(pred, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.2)
    return pred()

got = wait(lambda: (lambda e: e if e and len(e) == 2 else None)(entries()))
if not got:
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(a) for a in range(desktop.get_child_count())]
    tops = [(a.get_name(), [(c.get_role_name(), c.get_name()) for c in
             (a.get_child_at_index(i) for i in range(a.get_child_count()))]) for a in apps if a]
    sys.exit("no window \"Memories\" with two list items: %r; the bus has %r" % (entries(), tops))
want = "Beacon 20 m — VBK 14100 kHz, attenuator 12.5 dB, group 20 m"
if want not in got:
    sys.exit("list items %r lack %r" % (got, want))
print("ok: the memories window reads each entry with its frequency and unit: %r" % got)
subprocess.run(["xdotool", "type", "--delay", "30", "rwm"], check=True)
got = wait(lambda: (lambda e: e if e and len(e) == 1 else None)(entries()))
if not got or not got[0].startswith("RWM — VBK 4996 kHz"):
    sys.exit("after typing rwm the list reads %r" % (entries(),))
print("ok: typing narrows the list a screen reader reads: %r" % got)
PY
exit 0
