#!/usr/bin/env bash
# ansible-playbook configures two sites from one place: each site is a network namespace with its
# own simulated modules, reached as a local connection whose Python runs inside the namespace,
# so every search and command of the site's host stays on that site's network. The collection
# is built and installed from the repository offline, as its README says.
# The example playbook applies the example desired state: the first run changes every module,
# the second changes nothing, and after a value was changed behind its back --check --diff shows
# that drift and writes nothing. The writes are counted at the simulators.
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/ansible_common.sh"

if ((EUID != 0)); then
    echo "needs root for network namespaces: skipped"
    exit 77
fi
need ansible-playbook ansible ansible-galaxy ip

bin=$QAV_BIN_DIR
# The modules run the qavcfg-cli they find on the site host's PATH.
export PATH=$bin:$PATH
collection=$QAV_SOURCE_DIR/contrib/ansible
example=$collection/examples/sites
tmp=$(mktemp -d)
sims=()
netns=()
cleanup() {
    local pid ns
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "${netns[@]}"; do ip netns del "$ns"; done
    # A failed run keeps its folder: the playbook outputs and the simulators' writes.
    if ((fails > 0)); then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

ansible_offline_env "$tmp"
# Each playbook's last result per host is kept as JSON.
export ANSIBLE_CALLBACKS_ENABLED=tree
export ANSIBLE_LOAD_CALLBACK_PLUGINS=True
install_collection "$tmp" || { fail "the collection did not build and install"; finish; }

# A site: a namespace with only its loopback, three modules on 127.0.0.2-4 (the same addresses
# at both sites: only the namespaces tell them apart) and a Python that runs in the namespace.
start_site() {
    local site=$1 macbase=$2 ns=qavsite$1$$ i
    ip netns add "$ns" || return 1
    netns+=("$ns")
    ip -n "$ns" link set lo up || return 1
    ip netns exec "$ns" "$bin/qavsim" --count 3 --mac-base "$macbase" --print-sets \
        >"$tmp/sim-$site.out" 2>&1 &
    sims+=($!)
    printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$ns" "$(ansible_python)" >"$tmp/python-$site"
    chmod 755 "$tmp/python-$site"
    mkdir -p "$tmp/home-$site"
    for ((i = 0; i < 100; i++)); do
        grep -q '^qavsim ready' "$tmp/sim-$site.out" && return 0
        sleep 0.1
    done
    echo "qavsim of site $site did not start: $(cat "$tmp/sim-$site.out")" >&2
    return 1
}
start_site a ACCF2A000000 && start_site b ACCF2B000000 || { fail "sites not set up"; finish; }

# The example's inventory with local connections: each host's Python (and so every program its
# modules run) lives in its site's namespace.
cat >"$tmp/inventory.yml" <<EOF
sites:
  vars:
    ansible_connection: local
    qavcfg_target: 127.0.0.2-4
    # Loopback answers come at once; the margin is for a loaded machine.
    qavcfg_wait: 1500
  hosts:
    site-a:
      ansible_python_interpreter: $tmp/python-a
      qavcfg_home: $tmp/home-a
      qavcfg_state_file: $tmp/state-a.ini
    site-b:
      ansible_python_interpreter: $tmp/python-b
      qavcfg_home: $tmp/home-b
      qavcfg_state_file: $tmp/state-b.ini
      qavcfg_sections:
        ACCF2B000002:
          MTU: 1200
EOF

# The writes a site's modules took so far ("set ADDRESS CMD=VALUES" lines).
sets() { grep '^set ' "$tmp/sim-$1.out"; }
set_count() { sets "$1" | wc -l; }

run=0
# Runs the example playbook with extra options; its output in $tmp/run-N.out, each host's
# last task result (the apply) in $tmp/tree-N/HOST.
playbook() {
    run=$((run + 1))
    ANSIBLE_CALLBACK_TREE_DIR=$tmp/tree-$run ansible-playbook -i "$tmp/inventory.yml" \
        "$example/playbook.yml" "$@" >"$tmp/run-$run.out" 2>&1
}
# A field of a host's last result in the latest run, as JSON.
result() {
    "$(ansible_python)" - "$tmp/tree-$run/$1" "$2" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
for key in sys.argv[2].split("."):
    r = r.get(key) if isinstance(r, dict) else None
print(json.dumps(r, sort_keys=True))
EOF
}
expect_result() { # HOST FIELD EXPECTED WHAT
    local got
    got=$(result "$1" "$2")
    [[ $got == "$3" ]] || fail "$4: $1 $2 is $got, not $3 (output: $tmp/run-$run.out)"
}
# Runs one module on one host (ad hoc) with JSON arguments; its result in $tmp/tree-N/HOST.
adhoc() {
    run=$((run + 1))
    ansible "$1" -i "$tmp/inventory.yml" -m "$2" -a "$3" -t "$tmp/tree-$run" \
        >"$tmp/run-$run.out" 2>&1
}
site_a="\"target\": \"127.0.0.2-4\", \"wait\": 1500, \"home\": \"$tmp/home-a\""
site_b="\"target\": \"127.0.0.2-4\", \"wait\": 1500, \"home\": \"$tmp/home-b\""
show_run() { sed 's/^/    /' "$tmp/run-$run.out" >&2; }

# First run: every module takes MTU, UART1 and NTP; one module of site B its own MTU.
playbook || { show_run; fail "first run failed"; }
for h in site-a site-b; do expect_result "$h" changed true "first run"; done
for s in a b; do
    (($(set_count $s) == 9)) || fail "site $s took $(set_count $s) writes, not 9: $(sets $s)"
done
sets b | grep -qx 'set 127.0.0.3 MTU=1200' || fail "the [MAC] section did not override: $(sets b)"
sets a | grep -q 'MTU=1200' && fail "site a took site b's MTU: $(sets a)"

# Second run: nothing differs, nothing is written.
playbook || { show_run; fail "second run failed"; }
for h in site-a site-b; do expect_result "$h" changed false "second run"; done
grep -Eq 'site-a +: ok=2 +changed=0 .*failed=0' "$tmp/run-$run.out" ||
    { show_run; fail "second run's recap is not ok without change"; }
for s in a b; do
    (($(set_count $s) == 9)) || fail "second run wrote to site $s: $(sets $s)"
done

# A value changed behind the playbook's back, at site A only.
ip netns exec "qavsitea$$" "$bin/qavcfg-cli" set 127.0.0.3 MTU=1500 --target 127.0.0.2-4 \
    --home "$tmp/home-a" >/dev/null || fail "the change behind its back failed"
written_a=$(set_count a)

# Check mode with diff: site A reports the drift, site B nothing, and nothing is written.
playbook --check --diff || { show_run; fail "check run failed"; }
expect_result site-a changed true "check run"
expect_result site-b changed false "check run"
expect_result site-a modules.ACCF2A000002.diff '[{"command": "MTU", "new": "1400", "old": "1500"}]' \
    "check run's report"
expect_result site-a modules.ACCF2A000001.changed false "check run's report"
# What the operator sees: Ansible's diff of the one module that drifted, old value before.
grep -q -- '--- before: ACCF2A000002 (127.0.0.3)' "$tmp/run-$run.out" &&
    grep -qx -- '-MTU=1500' "$tmp/run-$run.out" && grep -qx -- '+MTU=1400' "$tmp/run-$run.out" ||
    { show_run; fail "check run does not show the drift"; }
grep -q 'ACCF2B' "$tmp/run-$run.out" && { show_run; fail "check run shows a diff for site b"; }
(($(set_count a) == written_a)) || fail "check run wrote: $(sets a | tail -n +$((written_a + 1)))"
(($(set_count b) == 9)) || fail "check run wrote to site b"

# A real run puts back exactly the drifted value.
playbook || { show_run; fail "repairing run failed"; }
expect_result site-a changed true "repairing run"
expect_result site-b changed false "repairing run"
[[ $(sets a | tail -n +$((written_a + 1))) == "set 127.0.0.3 MTU=1400" ]] ||
    fail "repairing run wrote $(sets a | tail -n +$((written_a + 1))), not MTU=1400 to 127.0.0.3"

# One module given inline settings by its MAC: only it is written, and only once.
adhoc site-b qavcfg.fleet.qavcfg_apply \
    "{\"params\": {\"MID\": \"SITE-B-1\"}, \"selector\": \"ACCF2B000001\", $site_b}" ||
    { show_run; fail "inline settings failed"; }
expect_result site-b changed true "inline settings"
adhoc site-b qavcfg.fleet.qavcfg_apply \
    "{\"params\": {\"MID\": \"SITE-B-1\"}, \"selector\": \"ACCF2B000001\", $site_b}" ||
    { show_run; fail "inline settings, again, failed"; }
expect_result site-b changed false "inline settings, again"
[[ $(sets b | tail -n +10) == "set 127.0.0.2 MID=SITE-B-1" ]] ||
    fail "inline settings wrote $(sets b | tail -n +10), not MID=SITE-B-1 to 127.0.0.2"

# The facts of site B: its three modules, with their settings as the runs left them.
adhoc site-b qavcfg.fleet.qavcfg_facts "{\"dump\": true, $site_b}" ||
    { show_run; fail "facts failed"; }
"$(ansible_python)" - "$tmp/tree-$run/site-b" <<'EOF_PY' || fail "facts of site b are not its modules: $(cat "$tmp/tree-$run/site-b")"
import json, sys
mods = json.load(open(sys.argv[1]))["ansible_facts"]["qavcfg_modules"]
got = sorted((m["mac"], m["ip"], m["settings"]["MTU"], m["settings"]["MID"]) for m in mods)
sys.exit(got != [("ACCF2B000001", "127.0.0.2", "1400", "SITE-B-1"),
                 ("ACCF2B000002", "127.0.0.3", "1200", "QAV-M100"),
                 ("ACCF2B000003", "127.0.0.4", "1400", "QAV-M100")])
EOF_PY

# A module that answers the search but no command fails the task, named with its MAC.
ip netns exec "qavsitea$$" "$bin/qavsim" --addr 127.0.0.9 --mute-at --mac-base ACCF2C000000 \
    >"$tmp/sim-mute.out" 2>&1 &
sims+=($!)
for ((i = 0; i < 100; i++)); do grep -q '^qavsim ready' "$tmp/sim-mute.out" && break; sleep 0.1; done
adhoc site-a qavcfg.fleet.qavcfg_apply \
    "{\"params\": {\"MTU\": 1400}, \"target\": \"127.0.0.9\", \"home\": \"$tmp/home-a\"}" &&
    fail "a module that does not answer did not fail the task"
expect_result site-a rc 1 "module without answers"
result site-a msg | grep -q 'ACCF2C000001 (127.0.0.9)' ||
    fail "the failure does not name the module: $(result site-a msg)"

# No module answering fails the task, and says so: nothing at that site is known to be right.
adhoc site-a qavcfg.fleet.qavcfg_apply \
    "{\"params\": {\"MTU\": 1400}, \"target\": \"127.0.0.50\", \"wait\": 200, \"home\": \"$tmp/home-a\"}" &&
    { show_run; fail "an apply that found no module did not fail"; }
expect_result site-a changed false "no module"
result site-a msg | grep -q 'no module answered the search' ||
    { show_run; fail "an apply that found no module does not say so: $(result site-a msg)"; }

# A desired state the program refuses (a command the command database does not know) fails
# with the program's reason.
adhoc site-a qavcfg.fleet.qavcfg_apply "{\"params\": {\"NOSUCHCMD\": \"1\"}, $site_a}" &&
    fail "an unknown command did not fail the task"
expect_result site-a rc 2 "unknown command"
result site-a msg | grep -q 'NOSUCHCMD' || fail "the refusal does not name the command: $(result site-a msg)"

finish
