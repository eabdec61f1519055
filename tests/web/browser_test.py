#!/usr/bin/env python3
"""The browser companion end to end: tomq --web against the simulated KDW, driven in
headless Chromium through chromedriver, everything on loopback.

usage: browser_test.py TOMQ KDW_SIM AXE_JS
AXE_JS is axe-core's axe.min.js (tools/deps --tests installs it). Set TOMQ_SHOT_DIR to
keep a 360 x 740 screenshot of the page there."""

import json
import os
import re
import urllib.request
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import KEYS, Driver, Programs, free_port, remove, scratch, wait_for, wait_port  # noqa: E402

PASSWORD = 'correct horse 42'


def b2_frames(programs):
    return [l for l in programs.commands() if l.startswith('command 0xB2:')]


def wait_frame(programs, before, what):
    """The first 0xB2 frame the KDW read after `before` of them, as its value byte."""
    frames = wait_for(what, lambda: b2_frames(programs)[before:], timeout=30)
    return int(frames[0].split()[-1], 16), frames


def severe(entries):
    return [e for e in entries if e.get('level') == 'SEVERE']


def ws_upgrade(port, origin, cookie=None):
    """The status line a WebSocket upgrade of /ws gets."""
    lines = ['GET /ws HTTP/1.1', 'Host: 127.0.0.1:%d' % port, 'Upgrade: websocket',
             'Connection: Upgrade', 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
             'Sec-WebSocket-Version: 13', 'Origin: ' + origin]
    if cookie:
        lines.append('Cookie: ' + cookie)
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        s.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode())
        return s.recv(4096).split(b'\r\n', 1)[0].decode()


def refuses_without_password(programs):
    """Any address beyond loopback needs a password; nothing is bound before the refusal."""
    r = programs.run_tomq(['--web', '0.0.0.0:%d' % free_port()])
    assert r.returncode == 2, (r.returncode, r.stderr)
    assert '--set-web-password' in r.stderr, r.stderr
    print('ok: --web 0.0.0.0 without a password exits 2')


def reported_step(b):
    """The TNX step of the last report the page received, with the knob at it."""
    return b.run('return state && state.knobStep === state.step ? state.step : null')


def knob_and_reports(programs, driver, url, shots):
    b = driver.browser()
    b.open(url)
    wait_for('the link state', lambda: b.text('#link') == 'KDW connected!')
    wait_for('the TNX panel', lambda: b.run('return !document.getElementById("tnx").hidden'))
    errors = severe(b.console())
    assert not errors, errors
    names = b.run('return [...document.querySelectorAll("[aria-label]")].map(e => e.getAttribute("aria-label"))')
    for name in ('Direction knob', 'Frequency MHz', 'Attenuator dB', 'Frequency up', 'Attenuator down'):
        assert name in names, (name, names)

    # The knob's keys: Home to the north-south axis, Page Up ten notches on.
    b.run('document.getElementById("knob").focus()')
    n = len(b2_frames(programs))
    b.keys('#knob', KEYS['Home'])
    value, _ = wait_frame(programs, n, 'Home on the knob as an 0xB2 frame')
    assert value == 232, value
    # The knob follows every report while the TNX turns, so the next key waits until the
    # TNX has arrived.
    wait_for('the report of step 232 on the page', lambda: reported_step(b) == 232)
    assert b.text('#degrees') == '180°', b.text('#degrees')
    n = len(b2_frames(programs))
    b.keys('#knob', KEYS['PageUp'])
    value, _ = wait_frame(programs, n, 'Page Up on the knob as an 0xB2 frame')
    assert value == 10, value
    wait_for('the report of step 10 on the page', lambda: reported_step(b) == 10)
    assert b.text('#degrees') == '7°', b.text('#degrees')
    print('ok: knob keys reach the KDW as 0xB2 frames and the reports change the page')

    # A touch drag from north to east turns the knob to the east (step 116).
    r = b.run('const r = document.getElementById("knob").getBoundingClientRect();'
              'return [r.left + r.width / 2, r.top + r.height / 2, r.width / 2];')
    cx, cy, radius = r
    moves = [{'type': 'pointerMove', 'duration': 0, 'x': int(cx), 'y': int(cy - radius * 0.7)},
             {'type': 'pointerDown', 'button': 0}]
    for i in range(1, 11):
        import math
        a = math.radians(9 * i)
        moves.append({'type': 'pointerMove', 'duration': 20, 'x': int(cx + radius * 0.7 * math.sin(a)),
                      'y': int(cy - radius * 0.7 * math.cos(a))})
    moves.append({'type': 'pointerUp', 'button': 0})
    n = len(b2_frames(programs))
    b.actions([{'type': 'pointer', 'id': 'finger', 'parameters': {'pointerType': 'touch'},
                'actions': moves}])
    wait_for('the drag to end in the east', lambda: b2_frames(programs)[n:] and
             abs(int(b2_frames(programs)[-1].split()[-1], 16) - 116) <= 1)
    assert len(b2_frames(programs)) - n >= 3, 'a drag sends a frame per step turned'
    wait_for('the page to show the east', lambda: b.text('#degrees') in ('89°', '90°'))
    print('ok: a touch drag reaches the KDW as 0xB2 frames')
    if shots:
        os.makedirs(shots, exist_ok=True)
        b.screenshot(os.path.join(shots, 'web-phone-360x740.png'))
    return b


def frames_since(programs, n):
    return [l.split(':', 1)[1].strip() for l in programs.commands()[n:]
            if l.startswith(('command 0xB0:', 'command 0xB2:', 'command 0xB4:'))]


def tap(b, css):
    """A real touch at the middle of the element, scrolled into view first."""
    b.run('document.querySelector(arguments[0]).scrollIntoView({block: "center"})', css)
    element = {'element-6066-11e4-a52e-4f735466cecf': b.element(css)}
    b.actions([{'type': 'pointer', 'id': 'tap', 'parameters': {'pointerType': 'touch'},
                'actions': [{'type': 'pointerMove', 'duration': 0, 'origin': element, 'x': 0, 'y': 0},
                            {'type': 'pointerDown', 'button': 0}, {'type': 'pointerUp', 'button': 0}]}])


def memories_in_the_page(programs, b, shots):
    """The list on the phone: typing searches it, Enter recalls the first entry and the KDW
    receives what the panel's controls send for it; a name and Store keep the current
    values."""
    tap(b, '#memory-open')
    wait_for('the memories listed', lambda: b.run(
        'return document.querySelectorAll("#memory-list .memory").length') == 2)
    width = b.run('return document.documentElement.scrollWidth')
    assert width <= 360, 'the page is %d px wide on a 360 px phone' % width
    labels = b.run('return [...document.querySelectorAll("#memory-list .memory")]'
                   '.map(e => e.getAttribute("aria-label"))')
    assert any('Beacon 20 m' in l and '14100 kHz' in l for l in labels), labels
    n = len(programs.commands())
    b.keys('#memory-search', 'beac')
    wait_for('the search to narrow the list', lambda: b.run(
        'return document.querySelectorAll("#memory-list .memory").length') == 1)
    b.keys('#memory-search', KEYS['Enter'])
    frames = wait_for('the recall as frames', lambda: (lambda f: f if len(f) >= 3 else None)(
        frames_since(programs, n)))
    assert frames[:3] == ['0D B0 14 37', '0D B4 19', '0D B2 3A'], frames
    wait_for('the recall\'s answer', lambda: b.text('#memory-status') == 'Recalled')
    print('ok: search and Enter in the page recalled "Beacon 20 m": 14100 kHz, 12.5 dB, step 58')
    b.keys('#memory-name', 'From the phone')
    b.click('#memory-store')
    wait_for('the store', lambda: (b.text('#memory-status') or '').startswith('Stored From the phone'))
    print('ok: Store current kept the values under a name')
    # The second memory (0 dB, no direction) leaves the VBK as the later checks expect it.
    n = len(programs.commands())
    b.run('const e = document.getElementById("memory-search"); e.focus(); e.select();')
    b.keys('#memory-search', 'rwm')
    wait_for('the search for "rwm"', lambda: b.run(
        'return [...document.querySelectorAll("#memory-list .memory")].map(e => e.textContent)')
        == ['RWM — 4996 kHz VBK'])
    b.keys('#memory-search', KEYS['Enter'])
    frames = wait_for('the second recall as frames', lambda: (lambda f: f if len(f) >= 2 else None)(
        frames_since(programs, n)))
    assert frames[:2] == ['0D B0 84 13', '0D B4 00'], frames
    if shots:
        b.run('document.getElementById("memories").scrollIntoView()')
        b.screenshot(os.path.join(shots, 'web-phone-memories-360x740.png'))


def shared_control(programs, driver, url, first):
    second = driver.browser()
    second.open(url)
    wait_for('the second browser to be a viewer',
             lambda: second.run('return document.body.dataset.role') == 'viewer'
             and 'another browser' in (second.text('#control-text') or ''))
    second.run('document.getElementById("knob").focus()')
    n = len(b2_frames(programs))
    second.keys('#knob', KEYS['Home'])
    wait_for('the refusal', lambda: second.run(
        'return document.getElementById("control-text").dataset.refused') == 'another browser is in control')
    assert 'another browser is in control' in second.text('#notice'), 'the refusal is not shown'
    time.sleep(0.3)
    assert len(b2_frames(programs)) == n, 'a viewer\'s key reached the KDW'
    # A viewer lists the memories but does not recall them.
    tap(second, '#memory-open')
    wait_for('the viewer\'s list', lambda: second.run(
        'return document.querySelectorAll("#memory-list .memory").length') >= 2)
    m = len(programs.commands())
    second.click('#memory-list .memory')
    wait_for('the recall refused', lambda: second.text('#memory-status') == 'another browser is in control')
    time.sleep(0.3)
    assert not frames_since(programs, m), 'a viewer\'s recall reached the KDW'
    print('ok: a viewer lists the memories but cannot recall one')

    second.click('#take')
    wait_for('the controller to see the request',
             lambda: first.run('return !document.getElementById("hand-over").hidden'))
    first.click('#hand-over')
    wait_for('the second browser to take control',
             lambda: second.run('return document.body.dataset.role') == 'controller')
    wait_for('the first browser to become a viewer',
             lambda: first.run('return document.body.dataset.role') == 'viewer')
    second.keys('#knob', KEYS['Home'])
    value, _ = wait_frame(programs, n, 'the new controller\'s key')
    assert value == 232, value
    print('ok: a second browser is a viewer until it takes control')
    second.quit()


def axe_violations(b, axe_js):
    """What axe-core finds wrong on the page as it is now: (rule, [elements]) pairs."""
    with open(axe_js) as f:
        b.run(f.read() + '; return true;')
    result = b.run('return axe.run(document).then(r => JSON.stringify(r.violations));')
    return [(v['id'], [n['target'] for n in v['nodes']]) for v in json.loads(result)]


def page_as_operators_meet_it(programs, driver, url, axe_js):
    """Before its first state the page claims nothing of the KDW; numbers follow the
    browser's language, shown and typed; at 360 x 740 every control of the TNX and the
    VBK is on the screen; dragging the knob selects no text; axe-core finds nothing."""
    with urllib.request.urlopen(url, timeout=10) as r:
        html = r.read().decode()
    assert 'KDW not found!' not in html and 'Connecting…' in html, 'the static page claims a link state'

    def b0_frames():
        return [l for l in programs.commands() if l.startswith('command 0xB0:')]

    # Each language types its own frequency; the page shows what the VBK reports in it.
    typed = {'en-US': ('7.15', '.', '0D B0 EE 1B'), 'de-DE': ('7,25', ',', '0D B0 52 1C')}
    for lang, (frequency, point, frame) in typed.items():
        b = driver.browser(lang=lang)
        b.open(url)
        wait_for('the link state (%s)' % lang, lambda: b.text('#link') == 'KDW connected!')
        shown = lambda: ('%.2f' % (b.run('return state.kHz') / 1000)).replace('.', point)
        wait_for('the VBK frequency shown in %s' % lang,
                 lambda: b.run('return document.getElementById("vbk-freq").value') == shown())
        assert b.run('return document.getElementById("vbk-att").value') == '0' + point + '0', lang
        n = len(b0_frames())
        b.run('const e = document.getElementById("vbk-freq"); e.focus(); e.value = "";')
        b.keys('#vbk-freq', frequency + KEYS['Enter'])
        frames = wait_for('the frequency typed in %s as an 0xB0 frame' % lang, lambda: b0_frames()[n:])
        assert frames[0].endswith(frame), (lang, frames)
        if lang == 'en-US':
            below = b.run('return [...document.querySelectorAll("#panel button, #panel input, '
                          '#panel select, #knob")].filter(e => e.offsetParent !== null && '
                          'e.getBoundingClientRect().bottom > innerHeight).map(e => e.id || e.textContent)')
            assert not below, 'below the fold at 360 x 740: %s' % below
            assert b.run('return getComputedStyle(document.getElementById("knob")).userSelect') == 'none'
            violations = axe_violations(b, axe_js)
            assert not violations, 'axe-core on the panel: %s' % violations
        b.quit()
    print('ok: no link state before the first report; numbers in the browser\'s language; '
          'every control on a 360 x 740 screen; axe-core finds nothing on the panel')


def password_and_session(programs, driver, axe_js):
    r = programs.run_tomq(['--set-web-password'], PASSWORD + '\n')
    assert r.returncode == 0, (r.returncode, r.stderr)
    with open(os.path.join(programs.config, 'TOMQ', 'TOMQ.conf')) as f:
        stored = f.read()
    assert '[Web]' in stored and 'pbkdf2-sha256' in stored and PASSWORD not in stored, stored

    port = free_port()
    tomq = programs.tomq('--web', str(port))
    wait_port(port)
    url = 'http://127.0.0.1:%d/' % port
    b = driver.browser()
    b.open(url)
    wait_for('the login form', lambda: b.run('return !document.getElementById("login").hidden'))
    assert not b.run('return document.getElementById("link").offsetParent'), \
        'the login page tells a link state'
    violations = axe_violations(b, axe_js)
    assert not violations, 'axe-core on the login page: %s' % violations
    warnings = [e['message'] for e in b.console() if 'Password forms' in e.get('message', '')]
    assert not warnings, warnings
    b.keys('#password', 'not the password' + KEYS['Enter'])
    wait_for('the refusal', lambda: b.text('#login-error') == 'Wrong password.', timeout=60)
    assert b.run('return document.getElementById("panel").hidden')
    status = ws_upgrade(port, 'http://127.0.0.1:%d' % port)
    assert ' 403 ' in status, status
    print('ok: a wrong password is refused and the WebSocket without a session is closed')
    # At once again: the address waits, and the page says so apart from a wrong password.
    b.keys('#password', 'not the password' + KEYS['Enter'])
    wait_for('the wait', lambda: re.fullmatch(r'Too many attempts, wait [12] s\.',
                                              b.text('#login-error') or ''))
    print('ok: a second try at once is told to wait, not that the password is wrong')

    time.sleep(1.2)  # the wait after one failed login
    b.keys('#password', PASSWORD + KEYS['Enter'])
    wait_for('the panel after the login', lambda: b.text('#link') == 'KDW connected!', timeout=60)
    cookie = b.call('GET', '/cookie/tomq_session')
    assert cookie['httpOnly'] and cookie['sameSite'] == 'Strict', cookie
    session = 'tomq_session=' + cookie['value']
    assert ' 101 ' in ws_upgrade(port, 'http://127.0.0.1:%d' % port, session)
    status = ws_upgrade(port, 'http://evil.example', session)
    assert ' 403 ' in status, 'a foreign Origin with a good session: ' + status
    print('ok: the right password opens the panel; the session cookie is HttpOnly, SameSite=Strict')
    b.quit()
    programs.stop(tomq)


def forged_logout(programs, driver):
    """A page of another port on the same machine (the same site for the cookie) posts a
    logout form to the companion: refused, and the owner stays logged in."""
    import http.server
    import threading
    port = free_port()
    tomq = programs.tomq('--web', str(port))
    wait_port(port)
    page = ('<form method="POST" action="http://localhost:%d/logout"></form>'
            '<script>document.forms[0].submit()</script>' % port).encode()

    class Attacker(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    attacker = http.server.HTTPServer(('127.0.0.1', 0), Attacker)
    serving = threading.Thread(target=attacker.serve_forever, daemon=True)
    serving.start()
    try:
        b = driver.browser()
        b.open('http://localhost:%d/' % port)
        wait_for('the login form', lambda: b.run('return !document.getElementById("login").hidden'))
        b.keys('#password', PASSWORD + KEYS['Enter'])
        wait_for('the panel after the login', lambda: b.text('#link') == 'KDW connected!', timeout=60)
        b.open('http://localhost:%d/' % attacker.server_address[1])
        wait_for('the forged form\'s answer', lambda: 'foreign origin' in (b.run(
            'return location.pathname === "/logout" ? document.body.innerText : ""') or ''))
        b.open('http://localhost:%d/' % port)
        wait_for('the panel, still logged in', lambda: b.text('#link') == 'KDW connected!', timeout=60)
        assert b.run('return document.getElementById("login").hidden')
        print('ok: a logout form posted from another port of this machine is refused (403)')
        b.quit()
    finally:
        attacker.shutdown()
        attacker.server_close()
        programs.stop(tomq)


def main():
    from webdriver import CHROMEDRIVER, CHROMIUM
    if not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
        print('skipped: chromium or chromedriver is missing (tools/deps installs them)')
        sys.exit(77)
    tomq_bin, sim_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    axe_js = os.path.abspath(sys.argv[3])
    assert os.path.exists(axe_js), axe_js + ' is missing: tools/deps --tests installs it'

    work = scratch()
    programs = Programs(tomq_bin, sim_bin, work)
    driver = None
    try:
        refuses_without_password(programs)
        csv = os.path.join(work, 'memories.csv')
        with open(csv, 'w', encoding='utf-8') as f:
            f.write('name,instrument,kHz,attenuatorDb,group,bearing\n'
                    'Beacon 20 m,VBK,14100,12.5,20 m,45\nRWM,VBK,4996,,Time,\n')
        r = programs.run_tomq(['--import-memories', csv])
        assert r.returncode == 0, (r.returncode, r.stdout, r.stderr)
        driver = Driver(work)
        port = free_port()
        programs.tomq('--web', str(port))
        wait_port(port)
        url = 'http://127.0.0.1:%d/' % port
        first = knob_and_reports(programs, driver, url, os.environ.get('TOMQ_SHOT_DIR'))
        memories_in_the_page(programs, first, os.environ.get('TOMQ_SHOT_DIR'))
        shared_control(programs, driver, url, first)
        first.quit()
        page_as_operators_meet_it(programs, driver, url, axe_js)
        programs.stop(programs.procs[-1][0])
        password_and_session(programs, driver, axe_js)
        forged_logout(programs, driver)
    finally:
        if driver:
            driver.close()
        programs.close()
    remove(work)
    print('all passed')


if __name__ == '__main__':
    main()
