#!/usr/bin/env bash
# The collection's modules refuse options they cannot pass on safely before qavcfg-cli runs: a
# value or command word that would add lines or sections to the desired-state file, a YAML
# boolean whose text nobody typed, too many or too long settings, a selector or target that is
# not one, conflicting options. Each module runs as Ansible runs it (its arguments in a file),
# from the installed collection; the program it is given only leaves a mark when started.
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/ansible_common.sh"
need ansible-playbook ansible-galaxy

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ansible_offline_env "$tmp"
install_collection "$tmp" || { fail "the collection did not build and install"; finish; }

marker=$tmp/cli-started
printf '#!/bin/sh\ntouch %s\nexit 0\n' "$marker" >"$tmp/cli"
chmod 755 "$tmp/cli"

PYTHONPATH=$ANSIBLE_COLLECTIONS_PATH "$(ansible_python)" - "$ANSIBLE_COLLECTIONS_PATH" "$tmp" "$marker" <<'EOF'
import json, os, subprocess, sys

collections, tmp, marker = sys.argv[1:4]
modules = os.path.join(collections, "ansible_collections/qavcfg/fleet/plugins/modules")
cli = os.path.join(tmp, "cli")
many = dict(("C%d" % i, "1") for i in range(257))

# module | arguments | a text the refusal holds
cases = [
    ("apply", {"params": {"MTU": "1400\n[*]\nE=ON"}}, "line end"),
    ("apply", {"params": {"MTU": "1400\r"}}, "line end"),
    ("apply", {"params": {"MTU\n": "1400"}}, "not a command word"),
    ("apply", {"params": {"MTU=1400\n[*]\nE": "ON"}}, "not a command word"),
    ("apply", {"params": {"M TU": "1400"}}, "not a command word"),
    ("apply", {"params": {"C" * 65: "1"}}, "not a command word"),
    ("apply", {"params": {"E": True}}, "is a boolean"),
    ("apply", {"params": {"UART1": ["57600", "8"]}}, "a text or a whole number"),
    ("apply", {"params": {"MID": " QAV"}}, "blank"),
    ("apply", {"params": {"MID": "Q" * 1025}}, "longer than 1024"),
    ("apply", {"params": many}, "257 commands, at most 256"),
    ("apply", {"params": {}}, "params is empty"),
    ("apply", {"params": {"MTU": "1400"}, "selector": "*\n"}, "selector"),
    ("apply", {"params": {"MTU": "1400"}, "selector": "*][ACCF23000001"}, "selector"),
    ("apply", {"params": {"MTU": "1400"}, "selector": "1" * 65}, "selector"),
    ("apply", {"src": "/nonexistent.ini", "selector": "*"}, "selector goes with params"),
    ("apply", {"src": "/nonexistent.ini", "params": {"MTU": "1"}}, "mutually exclusive"),
    ("apply", {}, "one of the following is required"),
    ("apply", {"params": {"MTU": "1"}, "target": "127.0.0.2;reboot"}, "target"),
    ("apply", {"params": {"MTU": "1"}, "target": "127.0.0.2\n"}, "target"),
    ("apply", {"params": {"MTU": "1"}, "port": 0}, "port 0"),
    ("apply", {"params": {"MTU": "1"}, "port": 65536}, "port 65536"),
    ("apply", {"params": {"MTU": "1"}, "serial": "/dev/ttyS0\n"}, "serial"),
    ("apply", {"params": {"MTU": "1"}, "wait": 3600001}, "wait 3600001"),
    ("facts", {"wait": -1}, "wait -1"),
    ("facts", {"target": "10.0.0.0/8 x"}, "target"),
]
failed = 0
for name, args, expected in cases:
    if os.path.exists(marker):
        os.remove(marker)
    args = dict(args, cli=cli)
    with open(os.path.join(tmp, "args.json"), "w") as f:
        json.dump({"ANSIBLE_MODULE_ARGS": args}, f)
    run = subprocess.run([sys.executable, os.path.join(modules, "qavcfg_%s.py" % name),
                          os.path.join(tmp, "args.json")], capture_output=True, text=True)
    try:
        result = json.loads(run.stdout)
    except ValueError:
        result = {}
    shown = "%s %s" % (name, json.dumps(args)[:120])
    if not result.get("failed") or expected not in result.get("msg", ""):
        print("FAIL: %s: not refused with \"%s\": %s %s" % (shown, expected, run.stdout[:300],
                                                           run.stderr[:300]), file=sys.stderr)
        failed += 1
    if os.path.exists(marker):
        print("FAIL: %s: qavcfg-cli ran" % shown, file=sys.stderr)
        failed += 1
sys.exit(1 if failed else 0)
EOF
(($? == 0)) || fail "an option was not refused before qavcfg-cli ran"

# Each module's documentation parses (ansible-doc) and names exactly the options it takes (the
# arguments its refusal of an unknown option reports, defaults filled in).
for name in apply facts; do
    ansible-doc --json "qavcfg.fleet.qavcfg_$name" >"$tmp/doc-$name.json" 2>"$tmp/doc-$name.err" ||
        { fail "ansible-doc qavcfg_$name: $(cat "$tmp/doc-$name.err")"; continue; }
    printf '{"ANSIBLE_MODULE_ARGS": {"no_such_option": 1}}' >"$tmp/args.json"
    PYTHONPATH=$ANSIBLE_COLLECTIONS_PATH "$(ansible_python)" \
        "$ANSIBLE_COLLECTIONS_PATH/ansible_collections/qavcfg/fleet/plugins/modules/qavcfg_$name.py" \
        "$tmp/args.json" >"$tmp/unknown-$name.json"
    "$(ansible_python)" - "$tmp/doc-$name.json" "$tmp/unknown-$name.json" "qavcfg.fleet.qavcfg_$name" <<'EOF' ||
import json, sys
doc = json.load(open(sys.argv[1]))[sys.argv[3]]["doc"]
for key in ("short_description", "description", "options"):
    if not doc.get(key):
        sys.exit("no %s" % key)
result = json.load(open(sys.argv[2]))
taken = set(result.get("invocation", {}).get("module_args", {})) - {"no_such_option"}
if set(doc["options"]) != taken:
    sys.exit("documented %s, taken %s" % (sorted(doc["options"]), sorted(taken)))
EOF
        fail "qavcfg_$name's documentation does not match its options"
done

finish
