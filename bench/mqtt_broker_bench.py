#!/usr/bin/env python3
"""Figures of the MQTT bridge, with the real program (tomq --mqtt) against the simulated
KDW (kdw-sim, reporting 4 times a second) and a Mosquitto broker started here, all on
loopback:

- BM_MqttCmdToFrame: a client publishes {"cmd":"setFrequency"} -> the simulated KDW's
  read of the 0xB0 frame (the client's clock and the simulator's --stamp are both the
  wall clock).
- BM_MqttReportToState: that read (which the simulator answers at once with its report
  of the new frequency) -> a subscriber has the state carrying it.
- BM_MqttQuiet4Hz: with the bridge on and reports at 4 a second, main-thread CPU and
  the whole program's wake-ups (context switches of all its threads) a second.
- BM_MqttOutageMemory: the broker away for TOMQ_MQTT_OUTAGE seconds (default 20) while
  the reports go on: resident memory before and at the end.

Prints Google Benchmark JSON (for tools/bench-report) to --benchmark_out, or to stdout.
usage: mqtt_broker_bench.py TOMQ KDW_SIM [--benchmark_out=FILE] [other options ignored]"""

import glob
import json
import os
import socket
import statistics
import struct
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'web'))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'mqtt'))
from webdriver import Programs, remove, scratch, wait_for  # noqa: E402
from broker_test import Broker, up_state  # noqa: E402

SAMPLES = 60
CPU_SECONDS = 10.0


def utf8(text):
    data = text.encode()
    return struct.pack('!H', len(data)) + data


def remaining(n):
    out = b''
    while True:
        byte, n = n % 128, n // 128
        out += bytes([byte | (0x80 if n else 0)])
        if not n:
            return out


class Client:
    """A minimal MQTT 3.1.1 client (QoS 0), enough to time messages exactly."""

    def __init__(self, port, name):
        self.sock = socket.create_connection(('127.0.0.1', port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        body = utf8('MQTT') + bytes([4, 2]) + struct.pack('!H', 60) + utf8(name)
        self.sock.sendall(bytes([0x10]) + remaining(len(body)) + body)
        self.buf = b''
        kind, _ = self.packet()
        assert kind == 0x20, kind
        self.messages = []  # (arrival wall time, topic, payload)
        self.lock = threading.Condition()
        self.thread = None

    def packet(self):
        while True:
            if len(self.buf) >= 2:
                n, mult, i = 0, 1, 1
                while i < len(self.buf):
                    b = self.buf[i]
                    n += (b & 0x7F) * mult
                    mult *= 128
                    i += 1
                    if not b & 0x80:
                        break
                else:
                    i = None
                if i is not None and len(self.buf) >= i + n:
                    kind, body = self.buf[0] & 0xF0, self.buf[i:i + n]
                    self.buf = self.buf[i + n:]
                    return kind, body
            data = self.sock.recv(65536)
            if not data:
                return None, b''
            self.buf += data

    def subscribe(self, topic):
        body = struct.pack('!H', 1) + utf8(topic) + bytes([0])
        self.sock.sendall(bytes([0x82]) + remaining(len(body)) + body)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while True:
            kind, body = self.packet()
            if kind is None:
                return
            if kind == 0x30:
                n = struct.unpack('!H', body[:2])[0]
                with self.lock:
                    self.messages.append((time.time(), body[2:2 + n].decode(), body[2 + n:]))
                    self.lock.notify_all()

    def publish(self, topic, payload):
        body = utf8(topic) + payload
        self.sock.sendall(bytes([0x30]) + remaining(len(body)) + body)

    def close(self):
        self.sock.close()


def read_stamp(programs, kHz, start):
    pattern = 'command 0xB0: 0D B0 %02X %02X at ' % (kHz & 0xFF, kHz >> 8)

    def found():
        for line in programs.commands()[start:]:
            if line.startswith(pattern):
                return int(line.split(' at ')[1]) / 1e6
        return None
    return wait_for('the 0xB0 frame of %d kHz' % kHz, found, timeout=10)


def state_with(sub, kHz, start):
    def found():
        with sub.lock:
            for t, _, payload in sub.messages[start:]:
                if json.loads(payload).get('kHz') == kHz:
                    return t
        return None
    return wait_for('the state of %d kHz' % kHz, found, timeout=10)


def proc_switches(pid):
    total = 0
    for status in glob.glob('/proc/%d/task/*/status' % pid):
        with open(status) as f:
            for line in f:
                if line.startswith(('voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches')):
                    total += int(line.split()[1])
    return total


def thread_cpu(pid):
    with open('/proc/%d/task/%d/stat' % (pid, pid)) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def rss_kb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def bench(name, value, unit, counters):
    b = {'name': name, 'run_type': 'iteration', 'iterations': 1, 'real_time': value,
         'cpu_time': value, 'time_unit': unit}
    b.update(counters)
    return b


def figures(values):
    values = sorted(v * 1000 for v in values)
    return {'median_ms': statistics.median(values),
            'p99_ms': values[min(len(values) - 1, len(values) * 99 // 100)],
            'max_ms': values[-1], 'samples': len(values)}


def main():
    tomq_bin, sim_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    out = next((a.split('=', 1)[1] for a in sys.argv[3:] if a.startswith('--benchmark_out=')), None)
    work = scratch()
    programs = Programs(tomq_bin, sim_bin, work, ['--stamp', '--report-ms', '250'])
    broker = Broker(work)
    results = []
    clients = []
    try:
        prefix = 'bench/tomq'
        tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix)
        up_state(broker, prefix)
        sub = Client(broker.port, 'bench-sub')
        pub = Client(broker.port, 'bench-pub')
        clients += [sub, pub]
        sub.subscribe(prefix + '/state')
        time.sleep(0.5)
        to_frame, to_state = [], []
        for i in range(SAMPLES + 5):
            kHz = 7000 + 10 * (i % 50) + (0 if i % 2 else 5000)
            start, seen = len(programs.commands()), len(sub.messages)
            t0 = time.time()
            pub.publish(prefix + '/cmd', json.dumps({'cmd': 'setFrequency', 'kHz': kHz}).encode())
            read = read_stamp(programs, kHz, start)
            got = state_with(sub, kHz, seen)
            if i >= 5:
                to_frame.append(read - t0)
                to_state.append(got - read)
            time.sleep(0.1)
        f, s = figures(to_frame), figures(to_state)
        results.append(bench('BM_MqttCmdToFrame', f['median_ms'], 'ms', f))
        results.append(bench('BM_MqttReportToState', s['median_ms'], 'ms', s))

        time.sleep(1)
        c0, w0, t0 = thread_cpu(tomq.pid), proc_switches(tomq.pid), time.monotonic()
        n0 = len(sub.messages)
        time.sleep(CPU_SECONDS)
        secs = time.monotonic() - t0
        cpu = 100.0 * (thread_cpu(tomq.pid) - c0) / secs
        wakeups = (proc_switches(tomq.pid) - w0) / secs
        states = (len(sub.messages) - n0) / secs
        results.append(bench('BM_MqttQuiet4Hz', cpu, 'ms', {
            'main_cpu_pct': cpu, 'wakeups_per_s': wakeups, 'states_per_s': states}))

        outage = float(os.environ.get('TOMQ_MQTT_OUTAGE', '20'))
        for c in clients:
            c.close()
        clients.clear()
        before = rss_kb(tomq.pid)
        broker.stop()
        samples = []
        end = time.monotonic() + outage
        while time.monotonic() < end:
            time.sleep(1)
            samples.append(rss_kb(tomq.pid))
        broker.start()
        t = time.monotonic()
        up_state(broker, prefix)
        back = time.monotonic() - t
        results.append(bench('BM_MqttOutageMemory', max(samples) - before, 'ms', {
            'rss_before_kb': before, 'rss_peak_kb': max(samples), 'rss_end_kb': samples[-1],
            'outage_s': outage, 'back_s': back}))
    finally:
        for c in clients:
            c.close()
        programs.close()
        broker.stop()
    remove(work)
    text = json.dumps({'benchmarks': results}, indent=1)
    if out:
        with open(out, 'w') as fh:
            fh.write(text)
    print(text)


if __name__ == '__main__':
    main()
