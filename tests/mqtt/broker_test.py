#!/usr/bin/env python3
"""The MQTT bridge end to end: tomq --mqtt against the simulated KDW and a real
Mosquitto broker started here on a loopback port with a configuration of its own (and
ended by its PID), with mosquitto_sub and mosquitto_pub as the clients.

usage: broker_test.py TOMQ KDW_SIM
TOMQ_MQTT_OUTAGE: how long the broker stays away, in seconds (default 3; 30 for the
long outage)."""

import getpass
import glob
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
from webdriver import Programs, free_port, remove, wait_for, wait_port  # noqa: E402

HA_COMPONENTS = ('sensor', 'binary_sensor', 'number', 'switch')


class Broker:
    """mosquitto on 127.0.0.1 with a configuration of its own; ended by its PID."""
    started = []

    def __init__(self, workdir, name='broker', extra=''):
        self.dir = os.path.join(workdir, name)
        os.makedirs(self.dir, exist_ok=True)
        self.port = free_port()
        self.conf = os.path.join(self.dir, 'mosquitto.conf')
        with open(self.conf, 'w') as f:
            # Started by root (a container), it would otherwise turn into the mosquitto
            # user and could not read this directory.
            f.write('listener %d 127.0.0.1\npersistence false\nuser %s\n'
                    % (self.port, getpass.getuser()))
            f.write(extra or 'allow_anonymous true\n')
        self.proc = None
        Broker.started.append(self)
        self.start()

    def start(self):
        self.log = open(os.path.join(self.dir, 'broker.log'), 'a')
        self.proc = subprocess.Popen(['mosquitto', '-c', self.conf], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        wait_port(self.port)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        if not self.log.closed:
            self.log.close()

    def args(self):
        return ['-h', '127.0.0.1', '-p', str(self.port)]


def retained(broker, topics, count=1, timeout=5, args=()):
    """The retained messages on `topics` (one filter or a list), as {topic: payload}."""
    filters = []
    for t in [topics] if isinstance(topics, str) else topics:
        filters += ['-t', t]
    r = subprocess.run(['mosquitto_sub'] + broker.args() + list(args) + filters +
                       ['-v', '--retained-only', '-C', str(count), '-W', str(timeout)],
                       capture_output=True, text=True)
    out = {}
    for line in r.stdout.splitlines():
        t, _, p = line.partition(' ')
        out[t] = p
    return out


def retained_now(broker, topic, args=()):
    """Every retained message under the filter at this moment."""
    r = subprocess.run(['mosquitto_sub'] + broker.args() + list(args) +
                       ['-t', topic, '-v', '--retained-only', '-W', '1'],
                       capture_output=True, text=True)
    return dict(l.partition(' ')[::2] for l in r.stdout.splitlines())


def publish(broker, topic, payload, retain=False, args=()):
    subprocess.run(['mosquitto_pub'] + broker.args() + list(args) + ['-t', topic, '-m', payload] +
                   (['-r'] if retain else []), check=True)


class Subscriber:
    """mosquitto_sub in the background, its lines kept in a file."""
    running = []

    def __init__(self, broker, topic, path, args=()):
        self.path = path
        self.out = open(path, 'w')
        self.proc = subprocess.Popen(['mosquitto_sub'] + broker.args() + list(args) +
                                     ['-t', topic, '-v'], stdout=self.out,
                                     stderr=subprocess.STDOUT)
        Subscriber.running.append(self)
        time.sleep(0.3)

    def lines(self):
        with open(self.path) as f:
            return [l.rstrip('\n') for l in f]

    def payloads(self):
        return [json.loads(l.partition(' ')[2]) for l in self.lines() if ' {' in l]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.out.close()


def b2(programs):
    return [l for l in programs.commands() if l.startswith('command 0xB2:')]


def up_state(broker, prefix, args=()):
    """Waits for online and a retained state with the link up; the state."""
    def ready():
        got = retained(broker, [prefix + '/availability', prefix + '/state'], count=2, timeout=2,
                       args=args)
        state = got.get(prefix + '/state')
        if got.get(prefix + '/availability') == 'online' and state and json.loads(state)['connected']:
            return json.loads(state)
        return None
    return wait_for('online and the link up under ' + prefix, ready, timeout=30)


def command_and_refusals(programs, broker, workdir):
    prefix = 'tomq/one'
    tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix)
    state = up_state(broker, prefix)
    assert state['set'] == 'tnx-vbk' and state['link'] == 'up', state
    results = Subscriber(broker, prefix + '/result', os.path.join(workdir, 'results.txt'))
    n = len(b2(programs))
    publish(broker, prefix + '/cmd', '{"cmd":"turnTo","degrees":45,"id":"t1"}')
    frames = wait_for('turnTo 45 as an 0xB2 frame', lambda: b2(programs)[n:])
    assert frames[0].endswith('3A'), frames
    wait_for('its result', lambda: results.payloads())
    assert results.payloads()[0] == {'cmd': 'turnTo', 'ok': True, 'id': 't1'}, results.payloads()
    print('ok: a cmd turns the TNX (0xB2 3A) and is answered on result')

    # Refused, each with its reason, and none reaches the KDW.
    n = len(b2(programs))
    refusals = [
        ('junk', 'not a JSON command'),
        ('{"cmd":"turnTo"}', 'bad or missing value'),
        ('{"cmd":"turnTo","degrees":10,"at":1}', 'too old'),
        ('{"cmd":"launch"}', 'unknown command'),
        ('{"cmd":"setQuality","percent":5}', 'instrument not in the reported set'),
        ('{"cmd":"turnTo","degrees":10,"pad":"%s"}' % ('x' * 5000), 'message too long'),
    ]
    for payload, _ in refusals:
        publish(broker, prefix + '/cmd', payload)
    wait_for('every refusal', lambda: len(results.payloads()) >= 1 + len(refusals))
    got = [r.get('error') for r in results.payloads()[1:]]
    assert got == [e for _, e in refusals], got
    assert not any(r['ok'] for r in results.payloads()[1:])
    time.sleep(0.3)
    assert b2(programs)[n:] == [], b2(programs)[n:]
    print('ok: junk, stale, unknown and oversize commands are refused and nothing reaches the KDW')

    # The state follows the TNX's report, retained.
    wait_for('the state at 45 degrees',
             lambda: json.loads(retained(broker, prefix + '/state')[prefix + '/state'])['degrees'] == 45)
    results.close()

    # Killed: the broker says offline for it (the last will).
    tomq.kill()
    tomq.wait()
    wait_for('offline as the last will',
             lambda: retained(broker, prefix + '/availability').get(prefix + '/availability') == 'offline')
    print('ok: retained state follows the reports; killing tomq leaves offline')


def memories_over_mqtt(programs, broker, workdir):
    """storeMemory keeps the current values, listMemories answers them on result,
    recallMemory reaches the KDW as the panel's frames (0xB0 with the frequency, 0xB4 with
    the attenuator), deleteMemory removes it."""
    prefix = 'tomq/memories'
    tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix)
    up_state(broker, prefix)
    results = Subscriber(broker, prefix + '/result', os.path.join(workdir, 'memory-results.txt'))
    publish(broker, prefix + '/cmd', '{"cmd":"storeMemory","name":"Über MQTT","group":"Home"}')
    wait_for('the store\'s result', lambda: results.payloads())
    stored = results.payloads()[0]
    assert stored['ok'] and stored['value']['name'] == 'Über MQTT', stored
    kHz, db = stored['value']['kHz'], stored['value']['attenuatorDb']
    publish(broker, prefix + '/cmd', '{"cmd":"listMemories","search":"über"}')
    wait_for('the list', lambda: len(results.payloads()) >= 2)
    listed = results.payloads()[1]
    assert listed['ok'] and listed['value']['total'] == 1 and listed['value']['memories'][0]['group'] == 'Home', listed
    n = len(programs.commands())
    publish(broker, prefix + '/cmd', '{"cmd":"recallMemory","name":"über mqtt"}')
    want = ['command 0xB0: 0D B0 %02X %02X' % (kHz & 0xFF, kHz >> 8),
            'command 0xB4: 0D B4 %02X' % (int(db * 2) & 0xFF)]
    frames = wait_for('the recall as frames', lambda: (lambda f: f if len(f) >= 2 else None)(
        [l for l in programs.commands()[n:] if l.startswith(('command 0xB0:', 'command 0xB4:'))]))
    assert frames[:2] == want, (frames, want)
    publish(broker, prefix + '/cmd', '{"cmd":"deleteMemory","name":"Über MQTT"}')
    publish(broker, prefix + '/cmd', '{"cmd":"recallMemory","name":"Über MQTT"}')
    wait_for('the delete and the refused recall', lambda: len(results.payloads()) >= 5)
    assert results.payloads()[3]['ok'], results.payloads()
    assert not results.payloads()[4]['ok'] and 'No memory' in results.payloads()[4]['error'], \
        results.payloads()
    results.close()
    programs.stop(tomq)
    print('ok: storeMemory, listMemories, recallMemory (0xB0 %d kHz, 0xB4) and deleteMemory over MQTT'
          % kHz)


def retained_command_not_run(programs, broker):
    prefix = 'tomq/stale'
    publish(broker, prefix + '/cmd', '{"cmd":"turnTo","degrees":200}', retain=True)
    results = Subscriber(broker, prefix + '/result', os.path.join(programs.workdir, 'stale.txt'))
    n = len(b2(programs))
    tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix)
    up_state(broker, prefix)
    wait_for('the refusal', lambda: results.payloads())
    assert results.payloads()[0]['error'] == 'retained command not executed', results.payloads()
    time.sleep(0.5)
    assert b2(programs)[n:] == [], b2(programs)[n:]
    results.close()
    publish(broker, prefix + '/cmd', '', retain=True)
    # A clean stop says offline itself.
    programs.stop(tomq)
    assert retained(broker, prefix + '/availability')[prefix + '/availability'] == 'offline'
    print('ok: a retained cmd left on the broker is not executed; a clean stop says offline')


def outage(programs, workdir):
    broker = Broker(workdir, 'outage')
    prefix = 'tomq/outage'
    rot = free_port()
    tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix,
                         '--rotctld', str(rot))
    up_state(broker, prefix)
    wait_port(rot)
    seconds = float(os.environ.get('TOMQ_MQTT_OUTAGE', '3'))
    broker.stop()
    # The panel's main thread answers the rotator client all along.
    probe = socket.create_connection(('127.0.0.1', rot), timeout=5)
    worst = 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        t = time.monotonic()
        probe.sendall(b'p\n')
        data = b''
        while data.count(b'\n') < 2:
            data += probe.recv(256)
        worst = max(worst, time.monotonic() - t)
        time.sleep(0.1)
    assert worst < 0.25, worst
    broker.start()
    t = time.monotonic()
    up_state(broker, prefix)
    back = time.monotonic() - t
    assert back < 5, back
    probe.close()
    programs.stop(tomq)
    broker.stop()
    print('ok: broker away %.0f s: back with fresh retained state in %.1f s, the panel answered '
          'within %.0f ms throughout' % (seconds, back, worst * 1000))


def make_ca(d):
    """A test CA and a server certificate for 127.0.0.1 signed by it."""
    def ssl(*args):
        subprocess.run(['openssl'] + list(args), cwd=d, check=True, capture_output=True)
    ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem',
        '-days', '2', '-subj', '/CN=TOMQ test CA')
    ssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr',
        '-subj', '/CN=127.0.0.1')
    with open(os.path.join(d, 'ext.cnf'), 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1\n')
    ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
        '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'ext.cnf')


def login_and_tls(programs, workdir):
    d = os.path.join(workdir, 'tls')
    os.makedirs(d)
    make_ca(d)
    passwords = os.path.join(d, 'passwords')
    subprocess.run(['mosquitto_passwd', '-b', '-c', passwords, 'shack', 'right horse 7'],
                   check=True, capture_output=True)
    broker = Broker(workdir, 'tls', 'allow_anonymous false\npassword_file %s\n'
                    'cafile %s/ca.pem\ncertfile %s/server.pem\nkeyfile %s/server.key\n'
                    % (passwords, d, d, d))
    client = ['--cafile', os.path.join(d, 'ca.pem'), '-u', 'shack', '-P', 'right horse 7']
    prefix = 'tomq/tls'
    url = 'mqtts://127.0.0.1:%d' % broker.port
    ca = os.path.join(d, 'ca.pem')

    r = programs.run_tomq(['--set-mqtt-login'], stdin_text='shack\nright horse 7\n')
    assert r.returncode == 0, r.stderr
    conf = os.path.join(programs.config, 'TOMQ', 'TOMQ.conf')
    assert stat.S_IMODE(os.stat(conf).st_mode) == 0o600, oct(os.stat(conf).st_mode)
    tomq = programs.tomq('--mqtt', url, '--mqtt-ca', ca, '--mqtt-prefix', prefix)
    up_state(broker, prefix, client)
    programs.stop(tomq)
    logs = [os.path.join(programs.workdir, w, 'tomq.log') for w in os.listdir(programs.workdir)
            if w.startswith('work-')]
    assert not any('right horse' in open(p).read() for p in logs)
    print('ok: user and password over TLS with a test CA; the settings file is owner-only and '
          'no log holds the password')

    r = programs.run_tomq(['--set-mqtt-login'], stdin_text='shack\nwrong horse\n')
    assert r.returncode == 0, r.stderr
    tomq = programs.tomq('--mqtt', url, '--mqtt-ca', ca, '--mqtt-prefix', prefix)
    log = os.path.join(programs.workdir, sorted(
        (w for w in os.listdir(programs.workdir) if w.startswith('work-')),
        key=lambda w: os.path.getmtime(os.path.join(programs.workdir, w)))[-1], 'tomq.log')
    wait_for('the wrong password reported',
             lambda: 'refused the login: wrong user name or password' in open(log).read())
    programs.stop(tomq)

    # Without the CA the broker's certificate is not trusted.
    r = programs.run_tomq(['--set-mqtt-login'], stdin_text='shack\nright horse 7\n')
    tomq = programs.tomq('--mqtt', url, '--mqtt-prefix', prefix + '2')
    time.sleep(2)
    assert retained_now(broker, prefix + '2/#', client) == {}
    programs.stop(tomq)
    broker.stop()
    r = programs.run_tomq(['--set-mqtt-login'], stdin_text='\n')
    assert r.returncode == 0, r.stderr
    print('ok: a wrong password is reported clearly; an untrusted certificate is not used')


def headless(programs, broker):
    """The bridge without any window or display: --headless with no display variable."""
    help_text = programs.run_tomq(['--help']).stdout
    if '--headless' not in help_text:
        print('skipped: no --headless in this build')
        return
    prefix = 'tomq/service'
    env = {k: v for k, v in programs.env().items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
    work = os.path.join(programs.workdir, 'headless')
    os.makedirs(work)
    with open(os.path.join(work, 'KDW3.CFG'), 'w', newline='') as f:
        f.write('127.0.0.1\r\n0\r\n0\r\n')
    tomq = programs.spawn([programs.tomq_bin, '--headless', '--mqtt',
                           'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix],
                          os.path.join(work, 'tomq.log'), env=env, cwd=work)
    up_state(broker, prefix)
    results = Subscriber(broker, prefix + '/result', os.path.join(work, 'results.txt'))
    n = len(b2(programs))
    publish(broker, prefix + '/cmd', '{"cmd":"turnTo","degrees":45}')
    frames = wait_for('turnTo 45 as an 0xB2 frame', lambda: b2(programs)[n:])
    assert frames[0].endswith('3A'), frames
    wait_for('its result', lambda: results.payloads())
    assert results.payloads()[0]['ok'], results.payloads()
    results.close()
    programs.stop(tomq)
    assert tomq.returncode == 0, tomq.returncode
    assert retained(broker, prefix + '/availability')[prefix + '/availability'] == 'offline'
    print('ok: under --headless without a display the bridge publishes, takes a cmd to the TNX '
          'and says offline at SIGTERM')


def three_stations(tomq_bin, sim_bin, workdir):
    broker = Broker(workdir, 'three')
    stations = []
    try:
        for name in 'abc':
            p = Programs(tomq_bin, sim_bin, os.path.join(workdir, 'station-' + name))
            stations.append(p)
            p.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', 'club/' + name)
        for name in 'abc':
            up_state(broker, 'club/' + name)
        before = [len(b2(p)) for p in stations]
        publish(broker, 'club/b/cmd', '{"cmd":"turnTo","degrees":90}')
        wait_for('station b turned', lambda: b2(stations[1])[before[1]:])
        time.sleep(0.5)
        assert b2(stations[0])[before[0]:] == [] and b2(stations[2])[before[2]:] == []
        states = retained_now(broker, 'club/+/state')
        assert sorted(states) == ['club/a/state', 'club/b/state', 'club/c/state'], states
        wait_for('b at 90 degrees', lambda: json.loads(
            retained_now(broker, 'club/b/state')['club/b/state'])['degrees'] == 90)
        nodes = {t.split('/')[2] for t in retained_now(broker, 'homeassistant/#')}
        assert nodes == {'club_a', 'club_b', 'club_c'}, nodes
    finally:
        for p in stations:
            p.close()
        broker.stop()
    print('ok: three stations on one broker keep their topics apart')


def check_discovery(records, prefix, commands):
    """Home Assistant's required fields for MQTT discovery, per component."""
    assert records, 'no discovery records'
    components = set()
    for topic, payload in records.items():
        parts = topic.split('/')
        assert len(parts) == 5 and parts[0] == 'homeassistant' and parts[4] == 'config', topic
        assert parts[1] in HA_COMPONENTS, topic
        assert all(c.isalnum() or c in '_-' for c in parts[2] + parts[3]), topic
        components.add(parts[1])
        c = json.loads(payload)
        assert c['unique_id'] and c['availability_topic'] == prefix + '/availability', c
        assert c['payload_available'] == 'online' and c['payload_not_available'] == 'offline', c
        assert c['device']['identifiers'] and c['device']['name'], c
        if parts[1] in ('sensor', 'binary_sensor'):
            assert c['state_topic'] == prefix + '/state' and 'value_json' in c['value_template'], c
        if parts[1] in ('number', 'switch'):
            assert c['command_topic'] == prefix + '/cmd', c
        if parts[1] == 'number':
            assert c['min'] < c['max'] and '{{ value' in c['command_template'], c
            json.loads(c['command_template'].replace('{{ value | int }}', '1').replace('{{ value }}', '1'))
        if parts[1] == 'switch':
            assert json.loads(c['payload_on']) == {'cmd': 'power', 'on': True}, c
            assert json.loads(c['payload_off']) == {'cmd': 'power', 'on': False}, c
    assert ('number' in components) == commands and ('switch' in components) == commands
    assert {'sensor', 'binary_sensor'} <= components


def discovery(programs, broker):
    prefix = 'tomq/ha'
    tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix)
    up_state(broker, prefix)
    check_discovery(retained_now(broker, 'homeassistant/+/tomq_ha/#'), prefix, True)
    programs.stop(tomq)

    # Publish only: the entities that command go, and a command is not taken.
    results = Subscriber(broker, prefix + '/result', os.path.join(programs.workdir, 'po.txt'))
    tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix,
                         '--mqtt-publish-only')
    up_state(broker, prefix)
    check_discovery(retained_now(broker, 'homeassistant/+/tomq_ha/#'), prefix, False)
    n = len(b2(programs))
    publish(broker, prefix + '/cmd', '{"cmd":"turnTo","degrees":10}')
    time.sleep(0.5)
    assert b2(programs)[n:] == [] and results.lines() == []
    results.close()
    programs.stop(tomq)

    # Switched off: every record removed.
    tomq = programs.tomq('--mqtt', 'mqtt://127.0.0.1:%d' % broker.port, '--mqtt-prefix', prefix,
                         '--mqtt-no-discovery')
    up_state(broker, prefix)
    wait_for('the records removed',
             lambda: retained_now(broker, 'homeassistant/+/tomq_ha/#') == {}, timeout=5)
    programs.stop(tomq)
    print('ok: Home Assistant discovery carries the required fields; publish-only drops the '
          'commanding entities and takes no command; --mqtt-no-discovery removes them all')


def main():
    tomq_bin, sim_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ('mosquitto', 'mosquitto_sub', 'mosquitto_pub', 'mosquitto_passwd', 'openssl'):
        if not shutil.which(tool) and not os.path.exists('/usr/sbin/' + tool):
            print('skipped: %s not installed' % tool)
            return 77
    os.environ['PATH'] += ':/usr/sbin'
    workdir = os.path.realpath(__import__('tempfile').mkdtemp(prefix='tomq-mqtt-'))
    programs = Programs(tomq_bin, sim_bin, os.path.join(workdir, 'main'))
    broker = Broker(workdir)
    try:
        command_and_refusals(programs, broker, workdir)
        memories_over_mqtt(programs, broker, workdir)
        retained_command_not_run(programs, broker)
        discovery(programs, broker)
        headless(programs, broker)
        login_and_tls(programs, workdir)
        outage(programs, workdir)
        three_stations(tomq_bin, sim_bin, workdir)
    finally:
        for sub in Subscriber.running:
            sub.close()
        programs.close()
        for b in Broker.started:  # also those a failed check left running
            b.stop()
    # A sanitizer's report in any program's log fails the run (sanitizer builds).
    for log in glob.glob(os.path.join(workdir, '**', 'tomq.log'), recursive=True):
        with open(log, errors='replace') as f:
            text = f.read()
        assert 'Sanitizer' not in text, (log, text[:4000])
    remove(workdir)
    return 0


if __name__ == '__main__':
    sys.exit(main())
