#!/usr/bin/env python3
"""tomq --headless as a service meets it: no display variable at all, the simulated
KDW, Hamlib's rotctl, a browser API client over a real WebSocket, the link dropped by
the KDW, and SIGTERM / SIGINT from the service manager.

    headless_test.py TOMQ KDW_SIM
"""
import base64
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
from webdriver import free_port  # noqa: E402

TOMQ, SIM = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what, flush=True)
    return cond




class Lines:
    """Collects a process's output lines as they come."""

    def __init__(self, stream):
        self.lines, self.cond = [], threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self.cond:
                self.lines.append(raw.decode(errors='replace').rstrip('\n'))
                self.cond.notify_all()

    def wait(self, pattern, count=1, timeout=10):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                found = [l for l in self.lines if re.search(pattern, l)]
                if len(found) >= count:
                    return found
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def text(self):
        with self.cond:
            return '\n'.join(self.lines)


def start_sim(*extra):
    p = subprocess.Popen([SIM, '--port', '0', '-v', *extra], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    out = Lines(p.stdout)
    listening = out.wait(r'listening on 127\.0\.0\.1:\d+')
    assert listening, 'kdw-sim did not start:\n' + out.text()
    return p, out, int(listening[0].rsplit(':', 1)[1])


def start_tomq(workdir, kdw_port, *args):
    env = {k: v for k, v in os.environ.items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
    env['TOMQ_KDW_PORT'] = str(kdw_port)
    env['XDG_CONFIG_HOME'] = os.path.join(workdir, 'config')
    p = subprocess.Popen([TOMQ, '--headless', *args], cwd=workdir, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return p, Lines(p.stderr)


def stop(p, sig):
    """Sends sig; returns (exit status, seconds until the exit)."""
    begun = time.monotonic()
    p.send_signal(sig)
    try:
        status = p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        status = p.wait()
    return status, time.monotonic() - begun


def ws_command(port, command):
    """One JSON command over /ws; returns the ack (the first message of type ack)."""
    s = socket.create_connection(('127.0.0.1', port), timeout=5)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(('GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n'
               'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: %s\r\n'
               'Sec-WebSocket-Version: 13\r\n\r\n' % (port, port, key)).encode())
    buf = b''
    while b'\r\n\r\n' not in buf:
        chunk = s.recv(4096)
        if not chunk:
            raise ConnectionError('closed during the handshake: %r' % buf)
        buf += chunk
    head, buf = buf.split(b'\r\n\r\n', 1)
    if b' 101 ' not in head.split(b'\r\n')[0]:
        raise ConnectionError('no WebSocket: %r' % head)
    payload = json.dumps(command).encode()
    mask = os.urandom(4)
    s.sendall(bytes([0x81, 0x80 | len(payload)]) + mask +
              bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def read(n):
        nonlocal buf
        while len(buf) < n:
            chunk = s.recv(4096)
            if not chunk:
                raise ConnectionError('closed')
            buf += chunk
        out, buf = buf[:n], buf[n:]
        return out

    try:
        while True:
            b0, b1 = read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack('>H', read(2))[0]
            elif n == 127:
                n = struct.unpack('>Q', read(8))[0]
            data = read(n)
            if b0 & 0x0F == 1:
                message = json.loads(data)
                if message.get('type') == 'ack':
                    return message
    finally:
        s.close()


def workdir():
    d = tempfile.mkdtemp(prefix='tomq-headless-')
    with open(os.path.join(d, 'KDW3.CFG'), 'wb') as f:
        f.write(b'127.0.0.1\r\n2\r\n1\r\n')
    return d


def serves_the_station():
    """rotctl and a browser turn the TNX; SIGTERM ends it with 0 within 1 s."""
    d = workdir()
    sim, sim_out, kdw = start_sim()
    rot, web = free_port(), free_port()
    tomq, log = start_tomq(d, kdw, '--rotctld', str(rot), '--web', str(web))
    try:
        check(log.wait(r'KDW 127\.0\.0\.1:%d connected' % kdw), 'link up is logged')
        check(log.wait(r'rotator server on 127\.0\.0\.1:%d' % rot), 'rotator server logged')
        check(log.wait(r'browser companion on 127\.0\.0\.1:%d' % web), 'web logged')
        check(log.wait('reports the TNX and VBK set'), 'the set is logged')
        r = subprocess.run(['rotctl', '-m', '2', '-r', '127.0.0.1:%d' % rot, 'P', '90', '0'],
                           capture_output=True, timeout=10)
        check(r.returncode == 0, 'rotctl P 90 0: %r' % (r.stdout + r.stderr))
        # 90 degrees is step 116 (0x74) of the TNX.
        check(sim_out.wait(r'command 0xB2: 0D B2 74'), 'the KDW got the direction of rotctl')
        check(log.wait(r'rotator client 127\.0\.0\.1:\d+ connected') and
              log.wait(r'rotator client 127\.0\.0\.1:\d+ gone'), 'the rotator client is logged')
        ack = ws_command(web, {'cmd': 'turnTo', 'degrees': 45})
        check(ack.get('ok') is True, 'the browser API acks turnTo: %r' % ack)
        check(sim_out.wait(r'command 0xB2: 0D B2 3A'), 'the KDW got the direction of the browser')
        check(log.wait(r'browser client 127\.0\.0\.1:\d+ connected') and
              log.wait(r'browser client 127\.0\.0\.1:\d+ gone'), 'the browser client is logged')
        status, took = stop(tomq, signal.SIGTERM)
        check(status == 0, 'SIGTERM exit status %r' % status)
        check(took < 1.0, 'SIGTERM ended it in %.2f s' % took)
        check(log.wait('stopping'), 'the closing is logged')
    finally:
        if tomq.poll() is None:
            tomq.kill()
        sim.terminate()
        sim.wait()
        shutil.rmtree(d, ignore_errors=True)
    print('--- tomq\n' + log.text(), flush=True)


def link_comes_back():
    """The KDW drops the link; the service connects again and serves again; SIGINT
    ends it."""
    d = workdir()
    sim, sim_out, kdw = start_sim('--drop-every', '700', '--drops', '1')
    rot = free_port()
    tomq, log = start_tomq(d, kdw, '--rotctld', str(rot))
    try:
        check(log.wait('link lost'), 'the drop is logged')
        check(log.wait(r'KDW 127\.0\.0\.1:%d connected' % kdw, count=2), 'the link came back')
        check(sim_out.wait('connection 2 accepted'), 'the KDW saw the second connection')
        r = subprocess.run(['rotctl', '-m', '2', '-r', '127.0.0.1:%d' % rot, 'P', '90', '0'],
                           capture_output=True, timeout=10)
        check(r.returncode == 0, 'rotctl after the drop: %r' % (r.stdout + r.stderr))
        check(sim_out.wait(r'command 0xB2: 0D B2 74'), 'the KDW got the direction after the drop')
        status, took = stop(tomq, signal.SIGINT)
        check(status == 0 and took < 1.0, 'SIGINT: status %r after %.2f s' % (status, took))
    finally:
        if tomq.poll() is None:
            tomq.kill()
        sim.terminate()
        sim.wait()
        shutil.rmtree(d, ignore_errors=True)
    print('--- tomq\n' + log.text(), flush=True)


def a_busy_port_ends_it():
    """A server that cannot listen is named and ends the service with 2."""
    d = workdir()
    sim, _, kdw = start_sim()
    busy = socket.socket()
    busy.bind(('127.0.0.1', 0))
    busy.listen()
    tomq, log = start_tomq(d, kdw, '--rotctld', str(busy.getsockname()[1]))
    try:
        check(tomq.wait(10) == 2, 'a busy port ends it with 2')
        check(log.wait('--rotctld 127.0.0.1:%d' % busy.getsockname()[1]), 'the option is named')
    finally:
        if tomq.poll() is None:
            tomq.kill()
        busy.close()
        sim.terminate()
        sim.wait()
        shutil.rmtree(d, ignore_errors=True)


def start_broker(d, name, port, *conf):
    path = os.path.join(d, name + '.conf')
    with open(path, 'w') as f:
        f.write('listener %d 127.0.0.1\n' % port + ''.join(c + '\n' for c in conf))
    return subprocess.Popen([MOSQUITTO, '-c', path], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def logs_the_broker():
    """The MQTT bridge's broker as the journal sees it: connected, lost when the broker
    goes, and a broker that refuses the login."""
    d = workdir()
    sim, _, kdw = start_sim()
    port = free_port()
    tomq = broker = None
    try:
        broker = start_broker(d, 'open', port, 'allow_anonymous true')
        tomq, log = start_tomq(d, kdw, '--mqtt', 'mqtt://127.0.0.1:%d' % port)
        check(log.wait(r'MQTT connected to .*127\.0\.0\.1:%d' % port, timeout=15),
              'the broker connection is logged')
        broker.terminate()
        broker.wait()
        check(log.wait(r'MQTT lost .*127\.0\.0\.1:%d' % port), 'the lost broker is logged')
        broker = start_broker(d, 'closed', port, 'allow_anonymous false')
        check(log.wait(r'MQTT the broker refused', timeout=15), 'the refusal is logged')
        status, _ = stop(tomq, signal.SIGTERM)
        check(status == 0, 'SIGTERM with the bridge: status %r' % status)
    finally:
        if tomq and tomq.poll() is None:
            tomq.kill()
        if broker and broker.poll() is None:
            broker.terminate()
            broker.wait()
        sim.terminate()
        sim.wait()
        shutil.rmtree(d, ignore_errors=True)
    if tomq:
        print('--- tomq\n' + log.text(), flush=True)


MOSQUITTO = shutil.which('mosquitto') or ('/usr/sbin/mosquitto'
                                          if os.path.exists('/usr/sbin/mosquitto') else None)
if shutil.which('rotctl') is None:
    print('rotctl (Hamlib) is missing: tools/deps installs it')
    sys.exit(77)
serves_the_station()
link_comes_back()
a_busy_port_ends_it()
if MOSQUITTO:
    logs_the_broker()
else:
    print('mosquitto is missing (tools/deps installs it): the MQTT bridge is not checked')
if failures:
    print('%d failure(s)' % len(failures))
    sys.exit(1)
print('headless: all passed')
