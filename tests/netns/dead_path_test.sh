#!/usr/bin/env bash
# A dead path under the program, for real: the simulated KDW serves from a namespace of
# its own behind a veth pair, and every packet on the pair is then dropped.
#   idle     the panel sends nothing: the link is dropped within 25 s, a station client
#            on the same dead path is dropped from the server's client bound, and the
#            link comes back within a few seconds once packets flow again
#   writing  a station client turns the TNX all the time: the link is dropped within
#            25 s, and no answer to the client waits on a write into the dead path
#   silent   a KDW that never reports, on a live path, keeps its link
# Usage: dead_path_test.sh tomq kdw-sim idle|writing|silent
source "$(dirname "$0")/netns_pair.sh"
tomq=$(realpath "$1") sim=$(realpath "$2") mode=$3

make_pair

case $mode in
idle)
  start_kdw "$sim"
  start_tomq "$tomq" --rigctld "$addr_a:4532"
  wait_for 30 link_up || fail "no link to the KDW"
  # Silent station clients from B fill the receiver server's bound of 32.
  spawn "$ns_b" "$pair_dir/hold.log" "$python" "$here/line_client.py" hold "$addr_a" 4532 32
  wait_for 30 grep -q holding "$pair_dir/hold.log" || fail "the station clients did not connect"
  # One more is served all the same: the client quiet longest gives way to it.
  in_a "$python" "$here/line_client.py" ask "$addr_a" 4532 f | grep -q "^[0-9]" ||
    fail "a client beyond the bound of 32 was not served"
  sleep 1
  link_up || fail "the link fell before the path was cut"

  cut=$(now)
  cut_path
  wait_for 25 link_down || fail "the link was still up 25 s after the path died"
  echo "link dropped $(since "$cut") s after the path died"
  # The trace's writer may not have written the drop yet when the station client sees it.
  wait_for 5 grep -q ' drop ' "$pair_dir/run/trace" || true
  grep ' drop ' "$pair_dir/run/trace" | tail -1 || echo "(the trace shows no drop yet)"
  served() { in_a "$python" "$here/line_client.py" ask "$addr_a" 4532 f | grep -q "^RPRT\|^[0-9]"; }
  wait_for 25 served || fail "clients on the dead path still held the server's slots after 25 s"
  echo "station clients on the dead path dropped within $(since "$cut") s"

  mended=$(now)
  mend_path
  wait_for 10 link_up || fail "no link within 10 s after the path came back"
  echo "link back $(since "$mended") s after the path came back"
  ;;
writing)
  start_kdw "$sim"
  start_tomq "$tomq"
  wait_for 30 link_up || fail "no link to the KDW"
  log=$pair_dir/turn.log
  spawn "$ns_a" "$pair_dir/turn.out" "$python" "$here/line_client.py" turn 127.0.0.1 4533 "$log"
  wait_for 30 grep -q 'RPRT_0' "$log" || fail "the station client's turns were not taken"
  sleep 1

  cut=$(now)
  cut_path
  # A P answer is RPRT -6 once the link is gone.
  dropped() { awk -v t="$cut" '$1 > t && $2 == "RPRT_-6" { f = 1 } END { exit !f }' "$log"; }
  wait_for 25 dropped || fail "the link was still up 25 s after the path died under writes"
  echo "link dropped $(since "$cut") s after the path died while commands went out"
  # The trace's writer may not have written the drop yet when the station client sees it.
  wait_for 5 grep -q ' drop ' "$pair_dir/run/trace" || true
  grep ' drop ' "$pair_dir/run/trace" | tail -1 || echo "(the trace shows no drop yet)"
  sent=$(awk -v t="$cut" '$1 > t && $2 == "RPRT_0"' "$log" | wc -l)
  ((sent > 0)) || fail "no command went out on the dead path before the drop"
  slowest=$(awk -v t="$cut" '$1 > t { if ($3 > m) m = $3 } END { print m + 0 }' "$log")
  echo "$sent commands written into the dead path; slowest answer ${slowest} ms"
  # A write waits for room at most the read time-out (1 s); the program never stalls on it.
  ((slowest < 2000)) || fail "a station answer waited ${slowest} ms on the dead path"
  if grep -v 'RPRT_0\|RPRT_-6' "$log"; then fail "a station command got no answer or a wrong one"; fi
  ;;
silent)
  start_kdw "$sim" --report-ms 0
  start_tomq "$tomq"
  wait_for 30 link_up || fail "no link to the KDW"
  grep -q ' con ' "$pair_dir/run/trace" || fail "the trace shows no connect"
  # Well past the point where a dead path would have been given up: the peer's TCP
  # answers the probes, so silence alone ends nothing.
  end=$((SECONDS + 75))
  while ((SECONDS < end)); do
    sleep 5
    link_up || fail "a silent but live KDW lost its link after $((75 - end + SECONDS)) s"
  done
  if grep ' drop ' "$pair_dir/run/trace"; then fail "the link was dropped and rebuilt meanwhile"; fi
  [ "$(grep -c ' con ' "$pair_dir/run/trace")" = 1 ] || fail "more than one connect"
  echo "a silent KDW kept its link for 75 s"
  ;;
*)
  echo "usage: $0 tomq kdw-sim idle|writing|silent" >&2
  exit 2
  ;;
esac
