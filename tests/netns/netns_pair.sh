# Two network namespaces of the test's own, A (the program) and B (the simulated KDW
# behind a relay), joined by a veth pair with addresses from a /30 that exists only
# inside them: nothing is routed anywhere else and the host's namespace is not touched.
# Sourced by the dead-path tests. Every process started here is ended by its id and
# both namespaces are deleted when the script exits.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ns_a=tomq-dp-a-$$
ns_b=tomq-dp-b-$$
addr_a=10.231.0.1
addr_b=10.231.0.2
source "$here/../support/script_session.sh"
# The namespaces are slower to answer than a local display: look every 0.2 s.
wait_step=0.2
pair_dir=$(mktemp -d "${TMPDIR:-/tmp}/tomq-netns-XXXXXX")
made_ns=()
# The system's own Python when there is one: a version manager's wrapper in the PATH
# costs a shell start-up for every station client the tests run.
python=$(command -v /usr/bin/python3 python3 | head -n1 || true)

pair_end() {
  end_started
  for ns in "${made_ns[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$pair_dir"
}
trap pair_end EXIT

fail() {
  echo "FAIL: $*" >&2
  show_logs "$pair_dir" 25
  # The trace without the frames: its connects and drops.
  [ -f "$pair_dir/run/trace" ] && { echo "--- trace"; grep -v ' [rt]x ' "$pair_dir/run/trace" | tail -25; } >&2
  exit 1
}

in_a() { ip netns exec "$ns_a" "$@"; }
in_b() { ip netns exec "$ns_b" "$@"; }

# Starts a command in namespace $1 in the background with its output in file $2. The
# subshell becomes the command itself (ip netns exec execs it), so the id kept is the
# command's and pair_end ends the command, not a shell around it.
spawn() {
  local ns=$1 out=$2; shift 2
  (exec ip netns exec "$ns" "$@" >"$out" 2>&1) &
  started_pids+=($!)
}

# Seconds since the epoch with fractions, for the figures the tests print.
now() { echo "${EPOCHREALTIME}"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

make_pair() {
  [ "$(id -u)" = 0 ] || skip "network namespaces need root (CI runs as root)"
  command -v ip >/dev/null || skip "no ip command (iproute2; tools/deps installs it)"
  [ -n "$python" ] || skip "no python3 (tools/deps installs it)"
  ip netns add "$ns_a" 2>/dev/null || skip "cannot create a network namespace here"
  made_ns+=("$ns_a")
  ip netns add "$ns_b" || fail "cannot create a second network namespace"
  made_ns+=("$ns_b")
  ip -n "$ns_a" link set lo up
  ip -n "$ns_b" link set lo up
  ip -n "$ns_a" link add va type veth peer name vb netns "$ns_b" || skip "no veth pairs here"
  ip -n "$ns_a" addr add "$addr_a/30" dev va
  ip -n "$ns_b" addr add "$addr_b/30" dev vb
  ip -n "$ns_a" link set va up
  ip -n "$ns_b" link set vb up
  # Every packet on the pair is to be dropped without a word to either side, as on a
  # path that died somewhere on the way: a blackhole queue on both ends.
  if tc -n "$ns_a" qdisc add dev va root blackhole 2>/dev/null; then
    tc -n "$ns_a" qdisc del dev va root
  else
    skip "the kernel has no blackhole queue discipline (sch_blackhole)"
  fi
}

cut_path() {
  tc -n "$ns_a" qdisc add dev va root blackhole
  tc -n "$ns_b" qdisc add dev vb root blackhole
}

mend_path() {
  tc -n "$ns_a" qdisc del dev va root
  tc -n "$ns_b" qdisc del dev vb root
}

# The simulated KDW on B's loopback and the relay that serves it on B's address at the
# KDW's port. Extra arguments go to kdw-sim.
start_kdw() {
  local sim=$1; shift
  spawn "$ns_b" "$pair_dir/kdw-sim.log" "$sim" --port 55557 "$@"
  spawn "$ns_b" "$pair_dir/relay.log" "$python" "$here/relay.py" "$addr_b" 55556 55557
  wait_for 30 grep -q "listening" "$pair_dir/kdw-sim.log" || fail "kdw-sim did not start"
  wait_for 30 grep -q "listening" "$pair_dir/relay.log" || fail "the relay did not start"
}

# The program in A, offscreen, with its KDW3.CFG pointing at B, the rotator server on
# A's loopback and a protocol trace. Extra arguments go to tomq.
start_tomq() {
  local tomq=$1; shift
  mkdir -p "$pair_dir/run"
  printf '%s\r\n0\r\n0\r\n' "$addr_b" >"$pair_dir/run/KDW3.CFG"
  (cd "$pair_dir/run" && exec ip netns exec "$ns_a" env QT_QPA_PLATFORM=offscreen \
     "$tomq" --trace "$pair_dir/run/trace" --rotctld 127.0.0.1:4533 "$@") >"$pair_dir/tomq.log" 2>&1 &
  started_pids+=($!)
}

# The rotator server's answer to one line, asked from A's loopback.
rot_ask() { in_a "$python" "$here/line_client.py" ask 127.0.0.1 4533 "$1"; }
link_up() { rot_ask p | grep -qv '^RPRT -6$\|^closed$\|^none$\|^error'; }
link_down() { rot_ask p | grep -qx 'RPRT -6'; }
