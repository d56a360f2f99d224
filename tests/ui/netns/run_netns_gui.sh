#!/usr/bin/env bash
# Runs the window's default broadcast search where a broadcast reaches no real network: the
# simulated modules in one network namespace, the GUI test in another, joined only by a veth
# pair. Needs root and iproute2; exits 77 (skipped) otherwise. Everything it creates is removed
# on exit.
# Usage: run_netns_gui.sh BIN_DIR GUI_TEST_BINARY
set -u
bin_dir=$1
gui_test=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to create network namespaces; the broadcast search is not run"
  exit 77
fi
if ! command -v ip > /dev/null; then
  echo "SKIP: the ip command (iproute2) is missing"
  exit 77
fi

tag="$$$(( RANDOM % 1000 ))"
ns_app="qavguia$tag"
ns_mod="qavguim$tag"
if_app="ga${tag: -10}"
if_mod="gm${tag: -10}"
work=$(mktemp -d)
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2> /dev/null
    wait "$sim_pid" 2> /dev/null
  fi
  ip netns del "$ns_app" 2> /dev/null
  ip netns del "$ns_mod" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! { ip netns add "$ns_app" && ip netns add "$ns_mod" &&
  ip link add "$if_app" netns "$ns_app" type veth peer name "$if_mod" netns "$ns_mod" &&
  ip -n "$ns_app" addr add 10.198.0.1/24 dev "$if_app" &&
  ip -n "$ns_app" link set lo up && ip -n "$ns_app" link set "$if_app" up &&
  ip -n "$ns_mod" addr add 10.198.0.2/24 dev "$if_mod" &&
  ip -n "$ns_mod" addr add 10.198.0.3/24 dev "$if_mod" &&
  ip -n "$ns_mod" link set lo up && ip -n "$ns_mod" link set "$if_mod" up; } 2> "$work/ip.err"; then
  echo "SKIP: network namespaces unavailable: $(cat "$work/ip.err")"
  exit 77
fi

ip netns exec "$ns_mod" "$bin_dir/qavsim" --iface "$if_mod" --db "$bin_dir/data.db" \
  > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
  grep -q "qavsim ready" "$work/sim.out" && break
  sleep 0.1
done
if ! grep -q "qavsim ready" "$work/sim.out"; then
  echo "qavsim did not come up:"
  cat "$work/sim.out"
  exit 1
fi

ip netns exec "$ns_app" env QAV_NETNS_GUI="$if_app" QAV_BIN_DIR="$bin_dir" \
  QT_QPA_PLATFORM=offscreen "$gui_test"
