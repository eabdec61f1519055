#!/usr/bin/env python3
"""A station client for the dead-path tests, speaking the rotator and receiver
servers' line protocol.

  line_client.py ask HOST PORT LINE
      sends LINE and prints the first answer line; prints "closed" when the server
      closes the connection without an answer (no free client slot), "none" when no
      answer comes within 3 s.
  line_client.py hold HOST PORT COUNT
      opens COUNT connections, says nothing and keeps them until it is ended.
  line_client.py turn HOST PORT LOG
      sends "P az 0" with a new direction every 100 ms, each after the answer to the
      one before, and appends "<wall clock s> <answer> <ms waited>" to LOG per command.
"""
import socket
import sys
import time


def ask(host, port, line):
    try:
        with socket.create_connection((host, port), timeout=3) as s:
            s.sendall(line.encode() + b"\n")
            got = b""
            while b"\n" not in got:
                part = s.recv(1024)
                if not part:
                    print("closed")
                    return
                got += part
            print(got.split(b"\n")[0].decode(errors="replace"))
    except socket.timeout:
        print("none")
    except OSError as e:
        print("error", e)


def hold(host, port, count):
    conns = [socket.create_connection((host, port), timeout=3) for _ in range(count)]
    print("holding", len(conns), flush=True)
    while True:
        time.sleep(60)


def turn(host, port, log):
    s = None
    az = 0
    with open(log, "a", buffering=1) as out:
        while True:
            if s is None:
                try:
                    s = socket.create_connection((host, port), timeout=5)
                except OSError:
                    time.sleep(0.1)
                    continue
            az = (az + 10) % 180
            start = time.monotonic()
            answer = "none"
            try:
                s.sendall(b"P %d 0\n" % az)
                got = b""
                while b"\n" not in got:
                    part = s.recv(1024)
                    if not part:
                        raise OSError("closed")
                    got += part
                answer = got.split(b"\n")[0].decode(errors="replace").replace(" ", "_")
            except OSError:
                s.close()
                s = None
            waited = (time.monotonic() - start) * 1000
            out.write("%.3f %s %.0f\n" % (time.time(), answer, waited))
            time.sleep(0.1)


def main():
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "ask":
        ask(host, port, sys.argv[4])
    elif mode == "hold":
        hold(host, port, int(sys.argv[4]))
    elif mode == "turn":
        turn(host, port, sys.argv[4])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
