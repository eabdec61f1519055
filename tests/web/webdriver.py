"""A small WebDriver client (standard library only) for headless Chromium driven by
chromedriver on loopback, and the programs the browser tests start."""

import json
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

CHROMIUM = os.environ.get('CHROMIUM', '/usr/bin/chromium')
CHROMEDRIVER = os.environ.get('CHROMEDRIVER', '/usr/bin/chromedriver')

KEYS = {'Right': '\ue014', 'Left': '\ue012', 'Up': '\ue013', 'Down': '\ue015',
        'PageUp': '\ue00e', 'PageDown': '\ue00f', 'Home': '\ue011', 'Tab': '\ue004',
        'Enter': '\ue007'}


def _ephemeral_low():
    try:
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


_handed_out = set()


def free_port():
    """A loopback port nobody holds, for a server a test starts. It is drawn below the
    range the system hands out as the local ports of outgoing connections: a port
    from that range (what binding port 0 gives) can be taken by any connection of a
    test running beside this one before the server binds it."""
    low = min(_ephemeral_low(), 32768)
    rng = random.SystemRandom()
    for _ in range(200):
        port = rng.randrange(max(1024, low - 12000), low)
        if port in _handed_out:
            continue
        _handed_out.add(port)
        with socket.socket() as s:
            try:
                s.bind(('127.0.0.1', port))
                return port
            except OSError:
                continue
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=30.0, interval=0.05):
    """Polls check() until it returns a true value; fails with `what` at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(interval)


def wait_port(port, timeout=30.0):
    def up():
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=1):
                return True
        except OSError:
            return False
    wait_for('port %d' % port, up, timeout)


class Driver:
    """chromedriver on a free loopback port; one per test run."""

    def __init__(self, workdir):
        self.log = open(os.path.join(workdir, 'chromedriver.log'), 'w')
        self.sessions = []
        self.workdir = workdir
        # The free port can be taken before chromedriver binds it, as the local port of
        # another test's connection (on 127.0.0.1 or ::1, which it binds too): it then
        # exits at once, and starts again on another port.
        for _ in range(5):
            self.port = free_port()
            # A process group of its own, which the browsers it starts join: close() ends
            # them all by the group's id, even when a failing test left a browser open.
            self.proc = subprocess.Popen([CHROMEDRIVER, '--port=%d' % self.port,
                                          '--allowed-ips=127.0.0.1'],
                                         stdout=self.log, stderr=subprocess.STDOUT,
                                         start_new_session=True)
            if wait_for('chromedriver on port %d' % self.port, self._up_or_ended) == 'up':
                return
            self.log.write('chromedriver ended with %d; trying another port\n' % self.proc.returncode)
            self.log.flush()
        raise AssertionError('chromedriver found no free port in 5 tries')

    def _up_or_ended(self):
        if self.proc.poll() is not None:
            return 'ended'
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=1):
                return 'up'
        except OSError:
            return None

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request('http://127.0.0.1:%d%s' % (self.port, path), data=data,
                                     method=method, headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b'{}').get('value')
        except urllib.error.HTTPError as e:
            raise AssertionError('%s %s: %s' % (method, path, e.read().decode(errors='replace')))

    def browser(self, width=360, height=740, lang=None):
        """A headless Chromium; `lang` (e.g. 'de-DE') is the language it tells pages."""
        profile = tempfile.mkdtemp(prefix='profile-', dir=self.workdir)
        args = ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic',
                '--no-first-run', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage',
                '--user-data-dir=' + profile, '--window-size=%d,%d' % (width, height)]
        options = {'binary': CHROMIUM, 'args': args, 'mobileEmulation': {
            'deviceMetrics': {'width': width, 'height': height, 'pixelRatio': 1, 'touch': True}}}
        if lang:
            args.append('--lang=' + lang)
            options['prefs'] = {'intl.accept_languages': lang}
        caps = {'capabilities': {'alwaysMatch': {
            'browserName': 'chrome',
            'goog:chromeOptions': options,
            'goog:loggingPrefs': {'browser': 'ALL'},
        }}}
        value = self.request('POST', '/session', caps)
        browser = Browser(self, value['sessionId'])
        self.sessions.append(browser)
        return browser

    def close(self):
        for browser in self.sessions:
            browser.quit()
        group = self.proc.pid
        try:
            os.killpg(group, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(group, signal.SIGKILL)  # whatever of the group is still there
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.log.close()


class Browser:
    def __init__(self, driver, session):
        self.driver = driver
        self.base = '/session/' + session

    def call(self, method, path, body=None):
        return self.driver.request(method, self.base + path, body)

    def open(self, url):
        self.call('POST', '/url', {'url': url})

    def run(self, script, *args):
        return self.call('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def element(self, css):
        value = self.call('POST', '/element', {'using': 'css selector', 'value': css})
        return next(iter(value.values()))

    def click(self, css):
        self.call('POST', '/element/%s/click' % self.element(css), {})

    def keys(self, css, text):
        self.call('POST', '/element/%s/value' % self.element(css), {'text': text})

    def text(self, css):
        return self.run('const e = document.querySelector(arguments[0]);'
                        'return e ? e.textContent : null;', css)

    def actions(self, actions):
        self.call('POST', '/actions', {'actions': actions})

    def console(self):
        """Console entries since the last call: [{'level':..., 'message':...}]."""
        return self.call('POST', '/se/log', {'type': 'browser'}) or []

    def screenshot(self, path):
        import base64
        with open(path, 'wb') as f:
            f.write(base64.b64decode(self.call('GET', '/screenshot')))

    def quit(self):
        try:
            self.call('DELETE', '')
        except Exception:
            pass


class Programs:
    """kdw-sim and tomq in a scratch directory, ended by their PIDs."""

    def __init__(self, tomq, sim, workdir, sim_args=()):
        self.tomq_bin, self.sim_bin, self.workdir = tomq, sim, workdir
        self.config = os.path.join(workdir, 'config')
        os.makedirs(self.config, exist_ok=True)
        self.procs = []
        self.sim_port = free_port()
        self.sim_log = os.path.join(workdir, 'sim.log')
        self.spawn([sim, '--port', str(self.sim_port), '-v'] + list(sim_args), self.sim_log)
        wait_port(self.sim_port)

    def env(self):
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, QT_QPA_PLATFORM='offscreen',
                   TOMQ_KDW_PORT=str(self.sim_port))
        return env

    def spawn(self, args, log, env=None, cwd=None):
        out = open(log, 'w')
        p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd)
        self.procs.append((p, out))
        return p

    def tomq(self, *args):
        work = tempfile.mkdtemp(prefix='work-', dir=self.workdir)
        with open(os.path.join(work, 'KDW3.CFG'), 'w', newline='') as f:
            f.write('127.0.0.1\r\n0\r\n0\r\n')
        return self.spawn([self.tomq_bin] + list(args), os.path.join(work, 'tomq.log'),
                          env=self.env(), cwd=work)

    def run_tomq(self, args, stdin_text=None, timeout=120):
        return subprocess.run([self.tomq_bin] + args, input=stdin_text, capture_output=True,
                              text=True, env=self.env(), timeout=timeout)

    def commands(self):
        """The simulated KDW's received command lines so far."""
        with open(self.sim_log) as f:
            return [l.strip() for l in f if l.startswith('command ')]

    def stop(self, proc):
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def close(self):
        for p, out in reversed(self.procs):
            if p.poll() is None:
                self.stop(p)
            out.close()


def scratch():
    return tempfile.mkdtemp(prefix='tomq-web-')


def remove(path):
    shutil.rmtree(path, ignore_errors=True)
