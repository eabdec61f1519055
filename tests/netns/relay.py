#!/usr/bin/env python3
"""Relays one TCP client at a time from LISTEN_ADDR:PORT to a server on loopback.

The simulated KDW listens on loopback only; inside the test's own namespace this
relay makes it reachable over the namespace's link. The newest client wins: a client
that arrives while an older one is still relayed (an old connection the dead path left
behind) ends the older one first, so the simulated KDW, which takes one client at a
time, is free for it.

Usage: relay.py LISTEN_ADDR PORT TARGET_PORT
"""
import selectors
import socket
import sys
import time


def main():
    listen_addr, port, target_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((listen_addr, port))
    server.listen(8)
    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ)
    pair = []  # [client, upstream] while one is relayed

    def close_pair():
        for s in pair:
            sel.unregister(s)
            s.close()
        pair.clear()

    print("relay listening", flush=True)
    while True:
        for key, _ in sel.select():
            s = key.fileobj
            if s is server:
                client, _ = server.accept()
                close_pair()
                time.sleep(0.2)  # the simulated KDW sees the old client go first
                try:
                    upstream = socket.create_connection(("127.0.0.1", target_port), timeout=2)
                except OSError:
                    client.close()
                    continue
                upstream.settimeout(None)
                pair.extend([client, upstream])
                for p in pair:
                    sel.register(p, selectors.EVENT_READ)
                continue
            if s not in pair:
                continue
            other = pair[1] if s is pair[0] else pair[0]
            try:
                data = s.recv(65536)
                if data:
                    other.sendall(data)
                    continue
            except OSError:
                pass
            close_pair()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
