#!/usr/bin/env python3
"""Figures of the browser companion, with the real program (tomq --web) against the
simulated KDW (kdw-sim, reporting 4 times a second), everything on loopback:

- BM_WebActionToFrame: the page sends a frequency (as leaving its box does) -> the
  simulated KDW's read of the 0xB0 frame; the page's clock and the simulator's
  read stamps (--stamp) are both the wall clock.
- BM_WebReportToPage: that read (which the simulator answers at once with its report of
  the new frequency) -> the page has shown the state carrying it.
- BM_WebViewers16: main-thread CPU of tomq with 16 WebSocket viewers reading every state,
  beside the same without any.
- BM_WebOwnerLoginWhileGuessing: with a password, the owner's login (the right password
  from 127.0.0.1) while 200 other loopback addresses send wrong ones without pause.
- BM_WebRequestBesideAFullAddress: a request from one address answered while another
  holds all the connections one address may.

Prints Google Benchmark JSON (for tools/bench-report) to --benchmark_out, or to stdout.
usage: web_browser_bench.py TOMQ KDW_SIM [--benchmark_out=FILE] [other options ignored]"""

import base64
import json
import os
import select
import socket
import statistics
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'web'))
from webdriver import Driver, Programs, free_port, remove, scratch, wait_for, wait_port  # noqa: E402
from attack_test import log_in, request  # noqa: E402

PASSWORD = 'correct horse 42'

SAMPLES = 60
CPU_SECONDS = 10.0

ROUND_TRIP = '''
const kHz = arguments[0], done = arguments[arguments.length - 1];
const now = () => performance.timeOrigin + performance.now();
const seen = (e) => {
  const m = JSON.parse(e.data);
  if (m.type !== 'state' || m.kHz !== kHz) return;
  socket.removeEventListener('message', seen);  // the page's own handler ran before
  done([t0, now()]);
};
socket.addEventListener('message', seen);
const t0 = now();
send({cmd: 'setFrequency', kHz});
'''


def read_stamp(programs, kHz, start):
    lo, hi = kHz & 0xFF, kHz >> 8
    pattern = 'command 0xB0: 0D B0 %02X %02X at ' % (lo, hi)

    def found():
        for line in programs.commands()[start:]:
            if line.startswith(pattern):
                return int(line.split(' at ')[1]) / 1000.0
        return None
    return wait_for('the 0xB0 frame of %d kHz' % kHz, found, timeout=10)


def latencies(programs, driver, url):
    b = driver.browser(1280, 900)
    b.open(url)
    wait_for('the VBK panel', lambda: b.run('return !document.getElementById("vbk").hidden'))
    b.call('POST', '/timeouts', {'script': 20000})
    to_frame, to_page = [], []
    for i in range(SAMPLES + 5):
        kHz = 7000 + 10 * (i % 50) + (0 if i % 2 else 5000)
        start = len(programs.commands())
        t0, t1 = b.call('POST', '/execute/async', {'script': ROUND_TRIP, 'args': [kHz]})
        read = read_stamp(programs, kHz, start)
        if i >= 5:  # the first ones warm up the page and the connection
            to_frame.append(read - t0)
            to_page.append(t1 - read)
        time.sleep(0.05)
    b.quit()
    return to_frame, to_page


def thread_cpu(pid):
    """CPU seconds of the process's main thread."""
    with open('/proc/%d/task/%d/stat' % (pid, pid)) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


class Viewers:
    """WebSocket clients that read and count every message."""

    def __init__(self, port, n):
        self.socks, self.states, self.stop = [], 0, False
        for _ in range(n):
            s = socket.create_connection(('127.0.0.1', port))
            key = base64.b64encode(os.urandom(16)).decode()
            s.sendall(('GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n'
                       'Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n'
                       'Origin: http://127.0.0.1:%d\r\n\r\n' % (port, key, port)).encode())
            head = b''
            while b'\r\n\r\n' not in head:
                head += s.recv(1)
            assert b' 101 ' in head.split(b'\r\n')[0], head
            self.socks.append(s)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while not self.stop:
            ready, _, _ = select.select(self.socks, [], [], 0.2)
            for s in ready:
                self.states += s.recv(65536).count(b'"type":"state"')

    def close(self):
        self.stop = True
        self.thread.join()
        for s in self.socks:
            s.close()


def cpu_pct(pid, seconds):
    a, t = thread_cpu(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (thread_cpu(pid) - a) / (time.monotonic() - t)


def bench(name, value_ms, counters):
    b = {'name': name, 'run_type': 'iteration', 'iterations': 1, 'real_time': value_ms,
         'cpu_time': value_ms, 'time_unit': 'ms'}
    b.update(counters)
    return b


def figures(values):
    values = sorted(values)
    return {'median_ms': statistics.median(values), 'p99_ms': values[min(len(values) - 1, len(values) * 99 // 100)],
            'max_ms': values[-1], 'samples': len(values)}


def owner_logins(port, rounds=5):
    """Seconds each of the owner's logins took while 200 addresses guessed."""
    stop = threading.Event()

    def guess(source):
        while not stop.is_set():
            try:
                if log_in(port, 'wrong guess', source=source)[0] != 401:
                    time.sleep(0.05)
            except OSError:
                time.sleep(0.05)

    threads = [threading.Thread(target=guess, args=('127.0.1.%d' % i,), daemon=True)
               for i in range(1, 201)]
    for t in threads:
        t.start()
    took = []
    try:
        time.sleep(2.0)
        for _ in range(rounds):
            started = time.monotonic()
            status, cookie = log_in(port, PASSWORD, origin='http://127.0.0.1:%d' % port)
            assert status == 200 and cookie, status
            took.append(time.monotonic() - started)
            time.sleep(0.5)
    finally:
        stop.set()
        for t in threads:
            t.join(10)
    return took


def requests_beside_full_address(port, samples=60):
    held = []
    for _ in range(8):
        s = socket.socket()
        s.bind(('127.0.3.1', 0))
        s.connect(('127.0.0.1', port))
        held.append(s)
    took = []
    try:
        for _ in range(samples):
            started = time.monotonic()
            status, _ = request(port, 'GET', '/session', source='127.0.3.2')
            assert status == 200, status
            took.append((time.monotonic() - started) * 1000)
    finally:
        for s in held:
            s.close()
    return took


def main():
    tomq_bin, sim_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    out = next((a.split('=', 1)[1] for a in sys.argv[3:] if a.startswith('--benchmark_out=')), None)
    work = scratch()
    programs = Programs(tomq_bin, sim_bin, work, ['--stamp', '--report-ms', '250'])
    driver = None
    results = []
    try:
        port = free_port()
        tomq = programs.tomq('--web', str(port))
        wait_port(port)
        driver = Driver(work)
        to_frame, to_page = latencies(programs, driver, 'http://127.0.0.1:%d/' % port)
        f, p = figures(to_frame), figures(to_page)
        results.append(bench('BM_WebActionToFrame', f['median_ms'], f))
        results.append(bench('BM_WebReportToPage', p['median_ms'], p))

        idle = cpu_pct(tomq.pid, CPU_SECONDS)
        viewers = Viewers(port, 16)
        time.sleep(1)
        before = viewers.states
        busy = cpu_pct(tomq.pid, CPU_SECONDS)
        states = (viewers.states - before) / 16 / CPU_SECONDS
        viewers.close()
        results.append(bench('BM_WebViewers16', busy, {'main_cpu_pct': busy, 'main_cpu_pct_no_viewers': idle,
                                                        'states_per_s_each': states}))
        programs.stop(tomq)

        r = programs.run_tomq(['--set-web-password'], PASSWORD + '\n')
        assert r.returncode == 0, r.stderr
        port = free_port()
        programs.tomq('--web', str(port))
        wait_port(port)
        logins = owner_logins(port)
        results.append(bench('BM_WebOwnerLoginWhileGuessing', statistics.median(logins) * 1000,
                             {'max_ms': max(logins) * 1000, 'samples': len(logins)}))
        beside = figures(requests_beside_full_address(port))
        results.append(bench('BM_WebRequestBesideAFullAddress', beside['median_ms'], beside))
    finally:
        if driver:
            driver.close()
        programs.close()
    remove(work)
    text = json.dumps({'benchmarks': results}, indent=1)
    if out:
        with open(out, 'w') as fh:
            fh.write(text)
    print(text)


if __name__ == '__main__':
    main()
