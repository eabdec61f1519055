"""Reads the running program over the AT-SPI bus as a screen reader does: the tree of
its main window (roles, names, values, states) and the events that come on a focus
change, on a report of the KDW, on a lost and a restored link, with and without the
setup dialog in front.

    atspi_check.py <kdw-sim> <its pid> <its port>

The link is lost by ending the simulated KDW (by its pid) and restored by starting
another on the same loopback port, which this script ends again when it exits. Keys
go in through xdotool on the X display of the session. Exits 1 with a message at the
first check that fails.
"""
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

APP = "TOMQ"
events = []  # (type, source name, source role, detail1, any_data, time, source)


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def pump(seconds):
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while ctx.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(pred, seconds):
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while ctx.iteration(False):
            pass
        value = pred()
        if value or time.monotonic() >= end:
            return value
        time.sleep(0.02)


def on_event(e):
    try:
        name = e.source.get_name()
        role = e.source.get_role_name()
    except GLib.Error:
        name, role = "?", "?"
    data = e.any_data
    events.append((e.type, name, role, e.detail1, data if isinstance(data, str) else None,
                   time.monotonic(), e.source))


def states(obj):
    if obj is None:
        return set()
    try:
        return {Atspi.StateType(st).value_nick for st in obj.get_state_set().get_states()}
    except GLib.Error:
        return set()


def children(obj):
    return [obj.get_child_at_index(i) for i in range(obj.get_child_count())]


def find(root, role, name=None):
    stack = [root]
    while stack:
        o = stack.pop()
        if o is None:
            continue
        try:
            if o.get_role_name() == role and (name is None or o.get_name() == name):
                return o
            stack.extend(reversed(children(o)))
        except GLib.Error:
            continue
    return None


def app():
    desktop = Atspi.get_desktop(0)
    for a in children(desktop):
        if a is not None and a.get_name() == APP:
            return a
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "80", *keys], check=True)


def events_since(t, type_prefix, name=None):
    return [e for e in events if e[5] >= t and e[0].startswith(type_prefix)
            and (name is None or e[1] == name)]


def expect_notice(text, seconds, role_of_window):
    """A notification whose name carries `text` appears (states that changed together
    go out as one notice), inside a status bar (a screen reader reads such a notice
    without its role) held by a frame of its own inside the window of the given role
    (a screen reader reads a notice of a dialog after the dialog and every ancestor
    up to it, one of a frame alone)."""
    t = time.monotonic()

    def shown():
        for e in events_since(t, "object:state-changed:showing"):
            if e[2] == "notification" and e[3] == 1 and text in e[1]:
                return e
        return None

    event = wait_for(shown, seconds)
    if not event:
        fail("no notice %r within %s s; notices: %s" % (
            text, seconds, [e[1] for e in events if e[2] == "notification"]))
    name = event[1]
    bar = event[6].get_parent()
    holder = bar.get_parent()
    if bar.get_role_name() != "status bar" or holder.get_role_name() != "frame" \
            or holder.get_parent().get_role_name() != role_of_window:
        fail("the notice %r is not in a status bar of the %s" % (text, role_of_window))
    print("ok: notice %r from the %s after %.2f s" % (
        name, role_of_window, time.monotonic() - t))


class Kdw:
    """The simulated KDW: ended and started again on its port."""

    def __init__(self, binary, pid, port):
        self.binary, self.pid, self.port, self.proc = binary, int(pid), port, None

    def down(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(10)
            self.proc = None
        else:
            os.kill(self.pid, signal.SIGTERM)

    def up(self):
        self.proc = subprocess.Popen([self.binary, "--port", self.port, "--set", "tnx-vbk"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait(10)


def main(kdw):
    listener = Atspi.EventListener.new(on_event)
    for t in ("object:state-changed", "object:property-change", "object:value-changed",
              "object:text-changed", "focus:", "window:activate"):
        listener.register(t)

    a = wait_for(app, 20)
    if not a:
        fail("the program is not on the AT-SPI bus")
    frame = wait_for(lambda: find(app(), "frame", "TNX panel"), 10)
    if not frame:
        fail("no frame named 'TNX panel' (main window)")
    # The identity report lays the panels out: TNX and VBK.
    if not wait_for(lambda: "showing" in states(find(frame, "panel", "VBK Control")), 10):
        fail("the VBK panel is not shown")
    knob = find(frame, "spin button", "Direction knob")
    if not wait_for(lambda: "active" in states(frame) and "focused" in states(knob), 10):
        fail("the main window is not active with the knob focused: %s %s" % (
            states(frame), states(knob)))

    # ---- the tree ----
    for panel in ("QMS Control", "TNX Control", "VBK Control"):
        p = find(frame, "panel", panel)
        if p is None or p.get_parent().get_role_name() != "frame":
            fail("no panel %r in the main window" % panel)
    if Atspi.Value.get_current_value(knob) != 90:
        fail("knob value %s, expected the readout's 90" % Atspi.Value.get_current_value(knob))
    if Atspi.Text.get_text(knob, 0, -1) != "90°":
        fail("knob text %r, expected the readout's 90°" % Atspi.Text.get_text(knob, 0, -1))
    if "Direction 90°" not in knob.get_description():
        fail("knob description %r" % knob.get_description())
    on_off = find(frame, "check box", "On/Off")
    if on_off is None or "checked" not in states(on_off):
        fail("no checked 'On/Off' check box")
    for name, shortcut in (("On/Off", "Alt+O"), ("Close", "Ctrl+Q"), ("Setup", "F2")):
        b = find(frame, "check box" if name == "On/Off" else "push button", name)
        if b is None or shortcut not in b.get_description():
            fail("button %r does not say its key %s" % (name, shortcut))
    freq = find(frame, "text", "Frequency MHz")
    att = find(frame, "text", "Attenuator dB")
    if freq is None or att is None or "focusable" not in states(freq):
        fail("the VBK edit boxes are missing or not focusable")
    if Atspi.Text.get_text(freq, 0, -1) != "10.00":
        fail("frequency box reads %r" % Atspi.Text.get_text(freq, 0, -1))
    step = find(find(frame, "panel", "VBK Control"), "slider", "Frequency step")
    if step is None or step.get_description() != "Step 1 MHz":
        fail("VBK step selector says %r" % (step and step.get_description()))
    link = find(frame, "label", "Link state")
    if link.get_description() != "KDW connected!":
        fail("link state %r" % link.get_description())
    print("ok: tree (window, panels, knob, edit boxes, buttons, step selector, link state)")

    # ---- the hidden setup dialog sends nothing ----
    t = time.monotonic()
    pump(1.5)
    noise = [e for e in events_since(t, "object:") if e[1] in ("Alive Counter", "Version")]
    if noise:
        fail("the hidden setup dialog sent %d events in 1.5 s" % len(noise))
    print("ok: the hidden setup dialog sends no events")

    # ---- focus and a report: the knob turns one step ----
    # The step is a notice with its unit, at once; the knob sends no value event per
    # report (a turn would flood a screen reader).
    t = time.monotonic()
    key("Right")
    expect_notice("91°", 3, "frame")
    if not wait_for(lambda: Atspi.Value.get_current_value(knob) == 91, 3):
        fail("knob at %s after Right, expected 91" % Atspi.Value.get_current_value(knob))
    values = events_since(t, "object:property-change:accessible-value", "Direction knob")
    if values:
        fail("the knob sent value events: %s" % values)
    print("ok: Right: the knob reads 91 after %.2f s, without value events"
          % (time.monotonic() - t))


    # ---- one text per refresh pass: the latched bypass ----
    # A toggle, latched or not, that says which.
    bypass = find(frame, "check box", "Bypass 0 - 30")
    checked = lambda: bypass.get_state_set().contains(Atspi.StateType.CHECKED)
    if checked():
        fail("bypass: checked before it was pressed")
    Atspi.Action.do_action(bypass, 0)
    if not wait_for(checked, 3):
        fail("bypass: not checked once latched")
    # Zero dB with the decimal mark of the program's locale.
    if not wait_for(lambda: Atspi.Text.get_text(att, 0, -1) in ("0,0", "0.0"), 5):
        fail("bypass: the attenuator box reads %r, the frequency box %r" % (
            Atspi.Text.get_text(att, 0, -1), Atspi.Text.get_text(freq, 0, -1)))
    pump(0.5)
    t = time.monotonic()
    pump(2.0)
    flips = events_since(t, "object:text-changed:", "Attenuator dB")
    if flips:
        fail("bypass latched: the attenuator box's text changed %d times in 2 s" % len(flips))
    print("ok: bypass latched: the attenuator box keeps one text (0,0)")

    # ---- focus ----
    t = time.monotonic()
    key("Tab")
    if not wait_for(lambda: [e for e in events_since(t, "object:state-changed:focused",
                                                      "Frequency MHz") if e[3] == 1], 3):
        fail("Tab: no focus event of the frequency box")
    print("ok: Tab: focus event of the frequency box")

    # ---- power and link, in the main window ----
    key("alt+o")
    expect_notice("Power off", 3, "frame")
    kdw.down()
    expect_notice("KDW not found!", 5, "frame")
    kdw.up()
    expect_notice("KDW connected!", 10, "frame")

    # ---- link, in the setup dialog ----
    key("F2")
    dialog = wait_for(lambda: find(app(), "dialog"), 5)
    if not dialog or not wait_for(lambda: "active" in states(dialog), 5):
        fail("F2: no active setup dialog")
    print("ok: F2: setup dialog %r active" % dialog.get_name())
    kdw.down()
    expect_notice("KDW not found!", 5, "dialog")
    return 0


if __name__ == "__main__":
    sim = Kdw(*sys.argv[1:4])
    try:
        sys.exit(main(sim))
    finally:
        sim.end()
