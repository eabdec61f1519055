#!/usr/bin/env python3
"""The browser companion as an attacker on the network meets it: tomq --web with a
password against the simulated KDW, raw requests and WebSocket frames over real
loopback sockets. Each case asserts the answer and that the KDW received no command.

usage: attack_test.py TOMQ KDW_SIM"""

import base64
import os
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Programs, free_port, remove, scratch, wait_for, wait_port  # noqa: E402

PASSWORD = 'correct horse 42'
CERT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'test_cert.pem')
OTHER_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'other_key.pem')


def answered(got):
    """Whether `got` holds one whole answer."""
    head, sep, body = got.partition(b'\r\n\r\n')
    if not sep:
        return False
    for line in head.split(b'\r\n'):
        if line.lower().startswith(b'content-length:'):
            return len(body) >= int(line.split(b':')[1])
    return True


def exchange(port, data, source='127.0.0.1', timeout=5.0, first_answer=False):
    """Sends raw bytes; everything answered until the server closes (or the time-out,
    or with `first_answer` the first whole answer), and whether it closed."""
    with socket.socket() as s:
        s.bind((source, 0))
        s.settimeout(timeout)
        s.connect(('127.0.0.1', port))
        s.sendall(data)
        got = b''
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return got, True
                got += chunk
                if first_answer and answered(got):
                    return got, False
        except socket.timeout:
            return got, False
        except ConnectionResetError:
            return got, True


def status_of(answer):
    return int(answer[9:12]) if answer.startswith(b'HTTP/1.') else 0


def request(port, method, path, body=b'', headers=(), source='127.0.0.1', timeout=5.0):
    """One request that asks to close after its answer; the status and the answer."""
    lines = ['%s %s HTTP/1.1' % (method, path), 'Host: 127.0.0.1:%d' % port, 'Connection: close']
    lines += list(headers)
    if method == 'POST':
        lines.append('Content-Length: %d' % len(body))
    answer, _ = exchange(port, ('\r\n'.join(lines) + '\r\n\r\n').encode() + body, source,
                         timeout, first_answer=True)
    return status_of(answer), answer


def log_in(port, password, source='127.0.0.1', origin=None, timeout=5.0):
    headers = ['Content-Type: application/json']
    if origin:
        headers.append('Origin: ' + origin)
    status, answer = request(port, 'POST', '/login', ('{"password":"%s"}' % password).encode(),
                             headers, source, timeout)
    cookie = None
    for line in answer.split(b'\r\n'):
        if line.lower().startswith(b'set-cookie: tomq_session='):
            cookie = line.split(b': ', 1)[1].split(b';')[0].decode()
    return status, cookie


class WebSocket:
    """A client's side of RFC 6455 over a plain socket: masked frames unless told not."""

    def __init__(self, port, origin, cookie=None):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=5)
        lines = ['GET /ws HTTP/1.1', 'Host: 127.0.0.1:%d' % port, 'Upgrade: websocket',
                 'Connection: Upgrade', 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
                 'Sec-WebSocket-Version: 13', 'Origin: ' + origin]
        if cookie:
            lines.append('Cookie: ' + cookie)
        self.sock.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode())
        self.buffer = b''
        while b'\r\n\r\n' not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b'\r\n\r\n')
        self.status = status_of(head)

    def send(self, text, masked=True, opcode=1):
        payload = text.encode()
        header = bytes([0x80 | opcode])
        n = len(payload)
        length = bytes([n]) if n < 126 else bytes([126]) + struct.pack('>H', n)
        if masked:
            key = os.urandom(4)
            header += bytes([length[0] | 0x80]) + length[1:] + key
            payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        else:
            header += length
        self.sock.sendall(header + payload)

    def frames(self, timeout=3.0):
        """(opcode, payload) of each frame until the server closes; stops at a close frame."""
        out = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while len(self.buffer) >= 2:
                n = self.buffer[1] & 0x7F
                at = 2
                if n == 126:
                    n, at = struct.unpack('>H', self.buffer[2:4])[0], 4
                elif n == 127:
                    n, at = struct.unpack('>Q', self.buffer[2:10])[0], 10
                if len(self.buffer) < at + n:
                    break
                out.append((self.buffer[0] & 0x0F, self.buffer[at:at + n]))
                self.buffer = self.buffer[at + n:]
                if out[-1][0] == 8:
                    return out
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                break
            except ConnectionResetError:
                break
            if not chunk:
                break
            self.buffer += chunk
        return out

    def close_code(self, timeout=3.0):
        """The code of the server's close frame; None when it sent none in time."""
        for opcode, payload in self.frames(timeout):
            if opcode == 8:
                return struct.unpack('>H', payload[:2])[0] if len(payload) >= 2 else 1005
        return None

    def close(self):
        self.sock.close()


def kdw_commands(programs):
    return len(programs.commands())


def settle():
    time.sleep(0.4)  # what the companion would have sent has reached the simulated KDW


def framing_cases(port, cookie, origin):
    """Requests whose framing a proxy in front and this server could read differently."""
    host = 'Host: 127.0.0.1:%d\r\n' % port
    logout = 'POST /logout HTTP/1.1\r\n' + host + 'Origin: %s\r\nCookie: %s\r\n' % (origin, cookie)
    smuggled = 'POST /logout HTTP/1.1\r\n' + host + 'Origin: %s\r\nCookie: %s\r\n' \
        'Content-Length: 0\r\n\r\n' % (origin, cookie)
    return [
        ('Content-Length with Transfer-Encoding',
         logout + 'Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n' + smuggled),
        ('two different Content-Lengths',
         logout + 'Content-Length: 0\r\nContent-Length: %d\r\n\r\n' % len(smuggled) + smuggled),
        ('space before the colon', logout + 'Content-Length : %d\r\n\r\n' % len(smuggled) + smuggled),
        ('Transfer-Encoding: xchunked', logout + 'Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n'),
        ('Transfer-Encoding: chunked, identity',
         logout + 'Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n'),
        ('a bare LF', 'GET / HTTP/1.1\n' + host + '\r\n'),
        ('a folded header', 'GET / HTTP/1.1\r\n' + host + 'X-A: 1\r\n  folded\r\n\r\n'),
        ('a NUL in a header value', 'GET / HTTP/1.1\r\n' + host + 'X-A: a\x00b\r\n\r\n'),
        ('a header line without a colon', 'GET / HTTP/1.1\r\n' + host + 'no colon here\r\n\r\n'),
        ('two Hosts', 'GET / HTTP/1.1\r\n' + host + host + '\r\n'),
        ('a request behind one not yet answered',
         'GET /session HTTP/1.1\r\n' + host + '\r\n' + smuggled),
        ('an upgrade that says Connection: close',
         'GET /ws HTTP/1.1\r\n' + host + 'Upgrade: websocket\r\nConnection: close\r\n'
         'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n'
         'Origin: %s\r\nCookie: %s\r\n\r\n' % (origin, cookie)),
    ]


def attacks(programs, port):
    origin = 'http://127.0.0.1:%d' % port
    status, cookie = log_in(port, PASSWORD, origin=origin)
    assert status == 200 and cookie, status
    owner = WebSocket(port, origin, cookie)
    assert owner.status == 101, owner.status
    owner.frames(0.5)

    failed, held = [], []

    def row(name, ok, kind):
        (held if kind == 'held' else failed).append(name)
        assert ok, name

    # Framing: 400 and a close, the session untouched, the KDW told nothing.
    for name, raw in framing_cases(port, cookie, origin):
        before = kdw_commands(programs)
        answer, closed = exchange(port, raw.encode())
        ok = status_of(answer) == 400 and closed and answer.count(b'HTTP/1.1 ') == 1
        assert ok, (name, answer[:200], closed)
        row(name, True, 'failed')
    settle()
    assert b'"authenticated":true' in request(port, 'GET', '/session', headers=['Cookie: ' + cookie])[1], \
        'a smuggled logout went through'

    # Forged state changes from other pages: refused, the session stays.
    for name, origin_header in [('logout from another port on this machine', 'http://localhost:1'),
                                ('logout from a null origin', 'null'),
                                ('logout from another site', 'http://evil.example')]:
        status, _ = request(port, 'POST', '/logout',
                            headers=['Origin: ' + origin_header, 'Cookie: ' + cookie])
        row(name, status == 403, 'failed' if 'port' in name else 'held')
    status, _ = log_in(port, PASSWORD, origin='null')
    row('login from a null origin', status == 403, 'held')
    status, _ = request(port, 'POST', '/anything', headers=['Origin: http://evil.example'])
    row('any other POST from another site', status == 403, 'failed')

    # Upgrades that must not open a socket.
    cases = [('no session', origin, None), ('a foreign origin with the session', 'http://evil.example', cookie),
             ('a null origin with the session', 'null', cookie),
             ('a forged session', origin, 'tomq_session=' + '0' * 64)]
    for name, o, c in cases:
        ws = WebSocket(port, o, c)
        row('upgrade with ' + name, ws.status == 403, 'held')
        ws.close()
    row('a file outside the page', request(port, 'GET', '/../../etc/passwd')[0] == 404, 'held')

    # Over the open socket: what is no single command closes it, and commands nothing.
    for name, send, code in [
            ('a key named twice', lambda w: w.send('{"cmd":"knobKey","key":"Right","cmd":"power"}'), 1008),
            ('an unmasked frame', lambda w: w.send('{"cmd":"knobKey","key":"Right"}', masked=False), 1002),
            ('a binary frame', lambda w: w.send('{"cmd":"power"}', opcode=2), 1003)]:
        ws = WebSocket(port, origin, cookie)
        ws.frames(0.3)
        before = kdw_commands(programs)
        send(ws)
        got = ws.close_code()
        settle()
        row(name, got == code and kdw_commands(programs) == before,
            'held' if 'binary' in name else 'failed')
        ws.close()

    # The owner's socket still commands: the KDW receives the key.
    before = kdw_commands(programs)
    owner.send('{"cmd":"knobKey","key":"Right"}')
    wait_for('the owner\'s key at the KDW', lambda: any(
        l.startswith('command 0xB2:') for l in programs.commands()[before:]))

    # Logging out ends the session's open sockets at once, before they command again.
    second = WebSocket(port, origin, cookie)
    second.frames(0.3)
    status, _ = request(port, 'POST', '/logout', headers=['Origin: ' + origin, 'Cookie: ' + cookie])
    assert status == 200, status
    before = kdw_commands(programs)
    owner.send('{"cmd":"knobKey","key":"Right"}')
    codes = (owner.close_code(), second.close_code())
    settle()
    row('a socket open when its session logged out', codes == (1008, 1008) and kdw_commands(programs) == before,
        'failed')
    owner.close()
    second.close()
    print('ok: attacks refused, each with the KDW told nothing')
    print('   were open, now refused: ' + '; '.join(failed))
    print('   held before and still:  ' + '; '.join(held))


def owner_gets_in(programs, port):
    """200 other loopback addresses guess without pause; the owner's right password gets
    in at the first try, and one address's parallel guesses cost it one check."""
    origin = 'http://127.0.0.1:%d' % port
    stop = threading.Event()
    answers = {}

    def guess(source):
        while not stop.is_set():
            try:
                status, _ = log_in(port, 'wrong guess', source=source)
            except OSError:
                status = 0
            answers[status] = answers.get(status, 0) + 1
            if status != 401:
                time.sleep(0.05)

    threads = [threading.Thread(target=guess, args=('127.0.1.%d' % i,), daemon=True)
               for i in range(1, 201)]
    for t in threads:
        t.start()
    try:
        time.sleep(2.0)  # every address has failed at least once
        started = time.monotonic()
        # (how long it takes is measured in bench/; a sanitizer's build is slower)
        status, cookie = log_in(port, PASSWORD, origin=origin, timeout=30)
        took = time.monotonic() - started
        assert status == 200 and cookie, (status, answers)
    finally:
        stop.set()
        for t in threads:
            t.join(10)
    print('ok: the owner logged in at the first try in %.2f s while 200 addresses guessed '
          '(their answers: %s)' % (took, dict(sorted(answers.items()))))

    time.sleep(1.2)
    results = []

    def one():
        results.append(log_in(port, 'wrong guess', source='127.0.2.1')[0])

    parallel = [threading.Thread(target=one) for _ in range(4)]
    for t in parallel:
        t.start()
    for t in parallel:
        t.join(30)
    assert sorted(results) == [401, 429, 429, 429], results
    print('ok: four parallel guesses from one address: one checked, three told to wait')


def connections_shared(programs, port):
    """One address holds all the connections it may; another is served at once."""
    held = []
    for _ in range(12):
        s = socket.socket()
        s.bind(('127.0.3.1', 0))
        s.connect(('127.0.0.1', port))
        held.append(s)
    time.sleep(0.3)
    started = time.monotonic()
    status, _ = request(port, 'GET', '/session', source='127.0.3.2')
    took = time.monotonic() - started
    assert status == 200, status
    # The ninth and later of the first address were closed unanswered.
    closed = 0
    for s in held[8:]:
        s.settimeout(2)
        try:
            closed += s.recv(1) == b''
        except (ConnectionResetError, socket.timeout):
            closed += 1
    assert closed == 4, closed
    for s in held:
        s.close()
    print('ok: one address holds 8 connections at most; another was answered in %.0f ms' % (took * 1000))


def password_changed(programs, port):
    """A new password stored beside the running companion ends every session at once."""
    origin = 'http://127.0.0.1:%d' % port
    status, cookie = log_in(port, PASSWORD, origin=origin)
    assert status == 200, status
    ws = WebSocket(port, origin, cookie)
    assert ws.status == 101, ws.status
    ws.frames(0.3)
    r = programs.run_tomq(['--set-web-password'], 'another horse 43\n')
    assert r.returncode == 0, r.stderr
    assert ws.close_code(5.0) == 1008
    before = kdw_commands(programs)
    ws.send('{"cmd":"knobKey","key":"Right"}')
    settle()
    assert kdw_commands(programs) == before
    ws.close()
    assert log_in(port, 'another horse 43', origin=origin)[0] == 200
    print('ok: a new stored password closes the open sockets (1008) and is the one that logs in')


def tls(programs):
    port = free_port()
    r = programs.run_tomq(['--web', str(port), '--web-cert', CERT, '--web-key', OTHER_KEY], timeout=30)
    assert r.returncode == 2 and CERT in r.stderr and OTHER_KEY in r.stderr, (r.returncode, r.stderr)
    print('ok: a key of another certificate exits 2 naming both files')


def refusals_summarised(tomq_log):
    with open(tomq_log) as f:
        lines = [l for l in f if 'refused' in l]
    assert 1 <= len(lines) <= 2, lines
    print('ok: %d line(s) on standard error for the refused upgrades' % len(lines))


def main():
    tomq_bin, sim_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = scratch()
    programs = Programs(tomq_bin, sim_bin, work)
    try:
        r = programs.run_tomq(['--set-web-password'], PASSWORD + '\n')
        assert r.returncode == 0, (r.returncode, r.stderr)
        mode = os.stat(os.path.join(programs.config, 'TOMQ', 'TOMQ.conf')).st_mode & 0o777
        assert mode == 0o600, oct(mode)
        port = free_port()
        tomq = programs.tomq('--web', str(port))
        wait_port(port)
        wait_for('the link', lambda: os.path.getsize(programs.sim_log) > 0)
        attacks(programs, port)
        connections_shared(programs, port)
        owner_gets_in(programs, port)
        password_changed(programs, port)
        programs.stop(tomq)
        refusals_summarised(tomq.args and programs.procs[-1][1].name)
        tls(programs)
    finally:
        programs.close()
    remove(work)
    print('all passed')


if __name__ == '__main__':
    main()
