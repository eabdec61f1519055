#!/usr/bin/env python3
"""The browser companion behind a reverse proxy, as operators set it up: a real nginx on
loopback, with a configuration of its own on a port of its own, in front of
tomq --web --web-origin, against the simulated KDW; the page in headless Chromium.
Without --web-origin the proxied page's WebSocket is refused; with it the page loads
and a knob key reaches the KDW as 0xB2 through the proxy.

usage: proxy_test.py TOMQ KDW_SIM"""

import os
import shutil
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import (CHROMEDRIVER, CHROMIUM, KEYS, Driver, Programs, free_port, remove,  # noqa: E402
                       scratch, wait_for, wait_port)
from browser_test import wait_frame, b2_frames  # noqa: E402

NGINX = shutil.which('nginx') or '/usr/sbin/nginx'

CONFIG = '''
daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log info;
events {{ worker_connections 64; }}
http {{
  access_log {dir}/access.log;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  map $http_upgrade $connection_upgrade {{ default upgrade; '' close; }}
  server {{
    listen 127.0.0.1:{port};
    location / {{
      proxy_pass http://127.0.0.1:{upstream};
      proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection $connection_upgrade;
      proxy_read_timeout 1h;
    }}
  }}
}}
'''


def upgrade_status(port, origin):
    lines = ['GET /ws HTTP/1.1', 'Host: localhost:%d' % port, 'Upgrade: websocket',
             'Connection: Upgrade', 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
             'Sec-WebSocket-Version: 13', 'Origin: ' + origin]
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        s.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode())
        return s.recv(4096).split(b'\r\n', 1)[0].decode()


def main():
    if not (os.path.exists(NGINX) and os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
        print('skipped: nginx, chromium or chromedriver is missing (tools/deps installs them)')
        sys.exit(77)
    tomq_bin, sim_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = scratch()
    programs = Programs(tomq_bin, sim_bin, work)
    driver = None
    try:
        upstream, port = free_port(), free_port()
        proxy_dir = os.path.join(work, 'nginx')
        os.makedirs(proxy_dir)
        conf = os.path.join(proxy_dir, 'nginx.conf')
        with open(conf, 'w') as f:
            f.write(CONFIG.format(dir=proxy_dir, port=port, upstream=upstream))
        programs.spawn([NGINX, '-p', proxy_dir, '-c', conf, '-e', os.path.join(proxy_dir, 'error.log')],
                       os.path.join(work, 'nginx.log'))
        wait_port(port)
        public = 'http://localhost:%d' % port

        # The proxy reaches the companion under the companion's own address: without
        # --web-origin the page the browser loaded from the proxy is another origin.
        tomq = programs.tomq('--web', str(upstream))
        wait_port(upstream)
        status = upgrade_status(port, public)
        assert ' 403 ' in status, status
        programs.stop(tomq)
        print('ok: without --web-origin the proxied page\'s WebSocket is refused')

        programs.tomq('--web', str(upstream), '--web-origin', public)
        wait_port(upstream)
        driver = Driver(work)
        b = driver.browser()
        b.open(public + '/')
        wait_for('the link state through the proxy', lambda: b.text('#link') == 'KDW connected!')
        wait_for('the TNX panel', lambda: b.run('return !document.getElementById("tnx").hidden'))
        b.run('document.getElementById("knob").focus()')
        n = len(b2_frames(programs))
        b.keys('#knob', KEYS['Home'])
        value, _ = wait_frame(programs, n, 'Home on the knob through the proxy as an 0xB2 frame')
        assert value == 232, value
        # (the socket's line in nginx's log is written only when it closes)
        assert b.run('return location.host') == 'localhost:%d' % port
        print('ok: through nginx the page loads and a knob key reaches the KDW as 0xB2')
    finally:
        if driver:
            driver.close()
        programs.close()
    remove(work)
    print('all passed')


if __name__ == '__main__':
    main()
