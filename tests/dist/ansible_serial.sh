#!/usr/bin/env bash
# qavcfg_apply with the option serial brings the one module on a serial line (qavsim behind a
# socat pseudo-terminal pair) to inline settings: check mode shows the drift and writes nothing,
# a run writes it, a second run finds nothing to change. No network is used.
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/ansible_common.sh"
need ansible ansible-galaxy socat

bin=$QAV_BIN_DIR
tmp=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    if ((fails > 0)); then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
ansible_offline_env "$tmp"
export ANSIBLE_CALLBACKS_ENABLED=tree
export ANSIBLE_LOAD_CALLBACK_PLUGINS=True
export ANSIBLE_LOCALHOST_WARNING=False
export ANSIBLE_INVENTORY_UNPARSED_WARNING=False
install_collection "$tmp" || { fail "the collection did not build and install"; finish; }

socat pty,raw,echo=0,link="$tmp/tool" pty,raw,echo=0,link="$tmp/module" 2>"$tmp/socat.log" &
pids+=($!)
for ((i = 0; i < 100; i++)); do [[ -e $tmp/tool && -e $tmp/module ]] && break; sleep 0.1; done
"$bin/qavsim" --serial "$tmp/module" --mac-base ACCF2D000000 >"$tmp/sim.out" 2>&1 &
pids+=($!)
for ((i = 0; i < 100; i++)); do grep -q '^qavsim ready' "$tmp/sim.out" && break; sleep 0.1; done
grep -q '^qavsim ready' "$tmp/sim.out" || { fail "qavsim did not start: $(cat "$tmp/sim.out")"; finish; }

run=0
args="{\"params\": {\"MTU\": 1300, \"MID\": \"LINE-1\"}, \"serial\": \"$tmp/tool\", \"home\": \"$tmp/home\", \"cli\": \"$bin/qavcfg-cli\"}"
# Runs the module on this machine with extra ansible options; its result in $tmp/tree-N.
apply() {
    run=$((run + 1))
    ansible localhost -m qavcfg.fleet.qavcfg_apply -a "$args" -t "$tmp/tree-$run" "$@" \
        >"$tmp/run-$run.out" 2>&1 || { sed 's/^/    /' "$tmp/run-$run.out" >&2; return 1; }
}
# The module's report (MAC -> changed and the commands that differ) of the latest run.
report() {
    "$(ansible_python)" - "$tmp/tree-$run/localhost" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
print(r.get("changed"), " ".join("%s %s %s %s" % (mac, m["changed"],
      ",".join("%s:%s>%s" % (d["command"], d["old"], d["new"]) for d in m["diff"]), m["failed"])
      for mac, m in sorted(r.get("modules", {}).items())))
EOF
}
expect_report() { # EXPECTED WHAT
    local got
    got=$(report)
    [[ $got == "$1" ]] || fail "$2: the report is \"$got\", not \"$1\""
}
mtu_now() { "$bin/qavcfg-cli" --serial "$tmp/tool" get MTU --home "$tmp/home"; }

apply --check --diff || fail "check run failed"
expect_report "True ACCF2D000001 True MID:QAV-M100>LINE-1,MTU:1500>1300 None" "check run"
grep -qx -- '+MTU=1300' "$tmp/run-$run.out" || fail "check run does not show the drift"
[[ $(mtu_now) == MTU=1500 ]] || fail "check run wrote: $(mtu_now)"

apply || fail "first run failed"
expect_report "True ACCF2D000001 True MID:QAV-M100>LINE-1,MTU:1500>1300 None" "first run"
[[ $(mtu_now) == MTU=1300 ]] || fail "first run did not write: $(mtu_now)"

apply || fail "second run failed"
expect_report "False ACCF2D000001 False  None" "second run"

finish
