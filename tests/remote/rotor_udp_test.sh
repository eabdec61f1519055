#!/usr/bin/env bash
# The UDP rotor datagrams against the real program (offscreen, no display needed) with
# the simulated KDW behind it: a table of N1MM+ and PstRotator datagrams, each sent
# from a loopback socket, and what the KDW receives and the sender gets back.
#   rotor_udp_test.sh <tomq> <kdw-sim>
set -euo pipefail
source "$(dirname "$0")/../support/script_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")
dir=$(mktemp -d "${TMPDIR:-/tmp}/tomq-udp-XXXXXX")
trap 'end_started; rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*" >&2
  show_logs "$dir" 20
  exit 1
}
command -v python3 >/dev/null || skip "python3 is missing"

"$sim" --port 0 --set tnx-vbk -v >"$dir/sim.log" 2>&1 &
started_pids+=($!)
wait_for 10 grep -q "listening on" "$dir/sim.log" || fail "kdw-sim did not start"
sim_port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$dir/sim.log" | head -n1)
# A free UDP port on loopback, released for the program to take.
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$dir/work" "$dir/config"
printf '127.0.0.1\r\n0\r\n0\r\n' >"$dir/work/KDW3.CFG"
(cd "$dir/work" && exec env QT_QPA_PLATFORM=offscreen TOMQ_KDW_PORT="$sim_port" \
    XDG_CONFIG_HOME="$dir/config" "$tomq" --rotor-udp "$port" >"$dir/tomq.log" 2>&1) &
started_pids+=($!)
wait_for 15 grep -q "command 0x12" "$dir/sim.log" || fail "the program did not link to the KDW"

# Sends one datagram; prints what came back within $2 seconds (nothing: empty).
udp() {
  python3 - "$port" "$1" "${2:-0.3}" <<'PY'
import socket, sys
port, text, wait = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
data = text.encode().decode("unicode_escape").encode("latin1")
if data.startswith(b"@size="):
    data = b"<PST><AZIMUTH>90</AZIMUTH></PST>" + b" " * (int(data[6:]) - 34)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.sendto(data, ("127.0.0.1", port))
s.settimeout(wait)
try:
    print(s.recv(4096).decode("latin1").replace("\r", "\\r"))
except socket.timeout:
    print("")
PY
}
frames() { grep -c "command 0xB2:" "$dir/sim.log" || true; }
step_frame() { printf 'command 0xB2: 0D B2 %02X$' "$1"; }

# datagram | answer expected | step the KDW then receives (- for no frame)
while IFS='|' read -r datagram answer step; do
  [ -n "$datagram" ] || continue
  before=$(frames)
  got=$(udp "$datagram" 0.3)
  [ "$got" = "$answer" ] || fail "$datagram: answered \"$got\", not \"$answer\""
  if [ "$step" = - ]; then
    sleep 0.2
    [ "$(frames)" = "$before" ] || fail "$datagram: the KDW received a direction"
  elif [ "$step" = held ]; then  # where the TNX is reported
    wait_for 5 sh -c "[ \$(grep -c 'command 0xB2:' '$dir/sim.log') -gt $before ]" ||
      fail "$datagram: the KDW received no direction to hold"
  else
    wait_for 5 grep -q "$(step_frame "$step")" "$dir/sim.log" ||
      fail "$datagram: the KDW did not receive step $step"
    sleep 0.3  # the TNX turns meanwhile
  fi
  echo "ok: ${datagram:0:60} -> \"$answer\" ${step}"
done <<'TABLE'
<N1MMRotor><rotor>Beam</rotor><goazi>45.0</goazi><offset>0.0</offset><bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>||58
<PST><AZIMUTH>263.7</AZIMUTH></PST>||108
<PST><STOP>1</STOP></PST>||held
<N1MMRotor><goazi>100</goazi><offset>10</offset></N1MMRotor>||116
<N1MMRotor><stop><rotor>Beam</rotor><freqband>14</freqband></stop></N1MMRotor>||held
hello||-
<Rotor><goazi>90</goazi></Rotor>||-
<PST><AZIMUTH>east</AZIMUTH></PST>||-
@size=65000||-
TABLE

# The query: the TNX's direction, to the sender.
got=$(udp '<PST>AZ?</PST>' 2)
case "$got" in AZ:*'\r') ;; *) fail "the query was answered \"$got\"" ;; esac
echo "ok: <PST>AZ?</PST> -> $got"
# Still serving after the junk: a turn, then the query until the TNX is there.
udp '<PST><AZIMUTH>180</AZIMUTH></PST>' >/dev/null
wait_for 5 grep -q "$(step_frame 232)" "$dir/sim.log" || fail "no turn after the junk"
query_is() { [ "$(udp '<PST>AZ?</PST>' 1)" = "$1" ]; }
wait_for 15 query_is 'AZ:180\r' || fail "after turning to 180: the query answered \"$(udp '<PST>AZ?</PST>' 1)\""
echo "ok: turned to 180 after the junk and read back AZ:180"
exit 0
