#!/usr/bin/python
# -*- coding: utf-8 -*-
# Brings the modules a host reaches to a desired state through the installed qavcfg-cli apply,
# which reads, compares and writes only what differs; this module only passes on and reports.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: qavcfg_apply
short_description: Bring serial-to-network modules to a desired state with qavcfg-cli
description:
  - Runs C(qavcfg-cli apply FILE --json) on the managed host. The program finds the modules
    (a search on the host's network, or the one module on a serial line), reads the current
    value of every command the file names and writes only the commands that differ.
  - The desired state comes from a file on the managed host (C(src)) or from inline
    settings (C(params)) that are written to a temporary desired-state file under one
    selector.
  - Check mode runs C(qavcfg-cli apply --check), which writes nothing and reports what would
    change. Diff mode returns the old and new values per module.
  - The task is changed exactly when a command was written, or would be in check mode.
version_added: "1.0.0"
author:
  - QavCfg developers
requirements:
  - qavcfg-cli (the qavcfg package) and Python 3 on the managed host
options:
  src:
    description:
      - Desired-state file on the managed host. Sections C([*]) (every module found),
        C([MAC]), C([IP]) or C([IP-IP]), each with C(CMD=VALUES) lines; a later, more specific
        section overrides an earlier one for the same command.
      - Mutually exclusive with C(params).
    type: path
  params:
    description:
      - Inline settings, a dictionary of command word to its values as the module takes them
        (several values comma-separated in one text, as C(115200,8,1,NONE,NFC) for C(UART1)).
      - Values are texts or whole numbers; quote texts such as C("ON") that YAML would read as
        a boolean. At most 256 commands; a command word is letters, digits and C(_) (at most
        64), a value at most 1024 characters without control characters or outer blanks.
        qavcfg-cli then checks each command against its command database, the number of
        values and the characters the network carries (7-bit ASCII).
      - Mutually exclusive with C(src).
    type: dict
  selector:
    description:
      - The modules C(params) applies to, C(*) for every module found, a MAC
        (C(ACCF23000001), also with C(:) or C(-)), an IPv4 address or a range C(FIRST-LAST)
        (C(10.1.0.10-10.1.0.40) or C(10.1.0.10-40)).
      - Only with C(params); a file names its own sections. Without it, C(*).
    type: str
  target:
    description:
      - Where the search goes, as C(qavcfg-cli --target) takes it, an address, C(A.B.C.D-E),
        C(A.B.C.D/N) or a directed broadcast, comma-separated. Default from the program's
        C(Cfg.ini), where empty means a broadcast on the host's networks.
    type: str
  wait:
    description:
      - How long the search waits for answers, in milliseconds (C(qavcfg-cli --wait)); the
        program's default is 2000. A file with a C([*]) or range section needs the whole wait
        to find every module, so a short one may leave slow modules out.
    type: int
  home:
    description:
      - Folder of the program's C(Cfg.ini) and C(data.db) (C(qavcfg-cli --home)).
    type: path
  port:
    description:
      - UDP search port (C(qavcfg-cli --port)); default from C(Cfg.ini).
    type: int
  serial:
    description:
      - Apply to the one module on this serial port instead of searching the network
        (C(qavcfg-cli --serial)).
    type: str
  cli:
    description:
      - The qavcfg-cli program, a path or a name found on the managed host's PATH.
    type: str
    default: qavcfg-cli
notes:
  - Needs C(qavcfg-cli) installed on the managed host, which must be on the modules' network
    (one host per site); the search reaches only the host's own network segments.
  - Supports check mode and diff mode.
seealso:
  - module: qavcfg.fleet.qavcfg_facts
"""

EXAMPLES = r"""
- name: Bring every module of the site to the site's file
  qavcfg.fleet.qavcfg_apply:
    src: /etc/qavcfg/site.ini

- name: One serial setting on every module of one address range
  qavcfg.fleet.qavcfg_apply:
    params:
      UART1: "115200,8,1,NONE,NFC"
      E: "OFF"
    selector: 10.1.0.10-10.1.0.40
    target: 10.1.0.255

- name: What would change (ansible-playbook --check --diff shows the old and new values)
  qavcfg.fleet.qavcfg_apply:
    src: /etc/qavcfg/site.ini
  check_mode: true
  diff: true
"""

RETURN = r"""
modules:
  description:
    - Per module, by MAC, the program's report, its address, whether it was (or would be)
      changed, why it failed (null when it did not) and the commands that differ.
  returned: when qavcfg-cli gave a report
  type: dict
  sample:
    ACCF23000001:
      address: 10.1.0.11
      changed: true
      failed: null
      diff:
        - command: E
          old: "ON"
          new: "OFF"
failed_modules:
  description: The modules that failed, by MAC, with the reason.
  returned: when a module failed
  type: dict
  sample: {"ACCF23000002": "UART1: no answer"}
diff:
  description:
    - In diff mode, one entry per module that differs, with the old values as C(before) and
      the desired ones as C(after), one C(CMD=VALUES) line each.
  returned: in diff mode, when a module differs
  type: list
  elements: dict
cmd:
  description: The command that ran.
  returned: always
  type: list
  elements: str
rc:
  description: Exit status of qavcfg-cli (0 all as the file says, 1 a module failed, 2 file or
    usage error).
  returned: always
  type: int
stderr:
  description: What qavcfg-cli wrote on standard error.
  returned: always
  type: str
"""

import os
import re
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import integer_types, string_types
from ansible_collections.qavcfg.fleet.plugins.module_utils.qavcfg_cli import (
    CLI_ARGUMENT_SPEC,
    check_cli_options,
    cli_options,
    parse_report,
    run_cli,
)

MAX_PARAMS = 256
MAX_COMMAND_LENGTH = 64
MAX_VALUE_LENGTH = 1024
MAX_SELECTOR_LENGTH = 64
MAX_SERIAL_LENGTH = 256

# What keeps the temporary file's structure: a command word cannot hold "=", a bracket or a
# blank, a value no line end, and a selector only what its forms are made of (which form it is
# and whether the values go over the line, qavcfg-cli checks when it reads the file).
_COMMAND_RE = re.compile(r"[A-Za-z0-9_]+")
_CONTROL_RE = re.compile(r"[\x00-\x1f\x7f]")
_SELECTOR_RE = re.compile(r"[0-9A-Fa-f.:*-]+")
_SERIAL_RE = re.compile(r"[A-Za-z0-9_./:+-]+")


def value_text(command, value):
    """The text of one inline value and why it cannot be used (None when it can)."""
    # A boolean is what YAML makes of an unquoted ON or yes: guessing its text would write a
    # value nobody typed.
    if isinstance(value, bool):
        return None, ("params.%s is a boolean; quote the value as the module takes it "
                      "(\"ON\", \"1\")" % command)
    if isinstance(value, integer_types):
        value = str(value)
    if not isinstance(value, string_types):
        return None, "params.%s must be a text or a whole number" % command
    if len(value) > MAX_VALUE_LENGTH:
        return None, "params.%s is longer than %d characters" % (command, MAX_VALUE_LENGTH)
    if _CONTROL_RE.search(value):
        return None, "params.%s holds a line end or another control character" % command
    # The file's lines are read without their outer blanks.
    if value != value.strip():
        return None, "params.%s begins or ends with a blank, which the file cannot keep" % command
    return value, None


def inline_file_text(params, selector):
    """The desired-state file for inline settings and why it cannot be made (None when it
    can)."""
    if not params:
        return None, "params is empty"
    if len(params) > MAX_PARAMS:
        return None, "params has %d commands, at most %d" % (len(params), MAX_PARAMS)
    lines = ["[%s]" % selector]
    for command in sorted(params):
        if (not isinstance(command, string_types) or len(command) > MAX_COMMAND_LENGTH or
                not _COMMAND_RE.fullmatch(command)):
            return None, ("params key %r is not a command word (letters, digits and _, at most "
                          "%d)" % (command, MAX_COMMAND_LENGTH))
        text, why = value_text(command, params[command])
        if why:
            return None, why
        lines.append("%s=%s" % (command, text))
    return "\n".join(lines) + "\n", None


def check_options(p):
    """Why the options cannot be used, or None."""
    why = check_cli_options(p)
    if why:
        return why
    if p["selector"] is not None:
        if p["src"] is not None:
            return "selector goes with params; a file names its own sections"
        if len(p["selector"]) > MAX_SELECTOR_LENGTH or not _SELECTOR_RE.fullmatch(p["selector"]):
            return ("selector %r is not *, a MAC, an IPv4 address or a range FIRST-LAST" %
                    p["selector"][:MAX_SELECTOR_LENGTH])
    if p["serial"] is not None and (len(p["serial"]) > MAX_SERIAL_LENGTH or
                                    not _SERIAL_RE.fullmatch(p["serial"])):
        return "serial %r is not a serial port name or device path" % p["serial"][:80]
    return None


def module_diff(mac, report):
    """Ansible's diff of one module: the old values before, the desired ones after."""
    before, after = [], []
    for item in sorted(report.get("diff") or [], key=lambda d: str(d.get("command"))):
        before.append("%s=%s\n" % (item.get("command"), item.get("old")))
        after.append("%s=%s\n" % (item.get("command"), item.get("new")))
    header = "%s (%s)" % (mac, report.get("address"))
    return dict(before="".join(before), after="".join(after), before_header=header,
                after_header=header)


def well_formed(report):
    """Whether the report has the shape the command line promises."""
    if not isinstance(report, dict) or not isinstance(report.get("modules"), dict):
        return False
    for m in report["modules"].values():
        if not isinstance(m, dict) or not isinstance(m.get("changed"), bool):
            return False
        diff = m.get("diff", [])
        if not isinstance(diff, list) or not all(isinstance(d, dict) for d in diff):
            return False
    return isinstance(report.get("check"), bool)


def main():
    spec = dict(
        src=dict(type="path"),
        params=dict(type="dict"),
        selector=dict(type="str"),
        serial=dict(type="str"),
    )
    spec.update(CLI_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=spec, mutually_exclusive=[("src", "params")],
                           required_one_of=[("src", "params")], supports_check_mode=True)
    p = module.params
    why = check_options(p)
    if why:
        module.fail_json(msg=why)

    path = p["src"]
    if p["params"] is not None:
        text, why = inline_file_text(p["params"], p["selector"] or "*")
        if why:
            module.fail_json(msg=why)
        fd, path = tempfile.mkstemp(prefix="qavcfg-", suffix=".ini", dir=module.tmpdir)
        with os.fdopen(fd, "w") as f:
            f.write(text)

    args = ["apply", path, "--json"] + cli_options(p)
    if p["serial"] is not None:
        args += ["--serial", p["serial"]]
    # The JSON report carries the drift whether or not diff mode is on.
    if module.check_mode:
        args.append("--check")
    cmd, rc, out, err = run_cli(module, args)
    result = dict(cmd=cmd, rc=rc, stderr=err, changed=False)

    if rc == 2:
        module.fail_json(msg="qavcfg-cli refused the desired state or an option: %s" %
                         (err.strip() or "exit status 2"), **result)
    report = parse_report(out)
    if rc not in (0, 1) or not well_formed(report):
        module.fail_json(msg="qavcfg-cli apply ended with status %d without its report: %s" %
                         (rc, err.strip() or out.strip()[:500]), **result)
    # A report that did not check what was asked to be checked means something may have been
    # written: that is said, not passed over.
    if report["check"] != module.check_mode:
        module.fail_json(msg="qavcfg-cli apply did not honour check mode (its report says "
                         "check=%s)" % report["check"], **result)

    modules = report["modules"]
    result["modules"] = modules
    result["changed"] = any(m["changed"] for m in modules.values())
    if module._diff:
        result["diff"] = [module_diff(mac, modules[mac]) for mac in sorted(modules)
                          if modules[mac].get("diff")]
    failed = dict((mac, m.get("failed")) for mac, m in modules.items() if m.get("failed"))
    # A site where no module answered fails: nothing there is known to be as the file says.
    if not modules and rc == 1:
        module.fail_json(msg="qavcfg-cli apply: no module answered the search: %s" %
                         (err.strip() or "nothing was compared or written"), **result)
    if rc == 1 or report.get("failed") or failed:
        result["failed_modules"] = failed
        reasons = "; ".join("%s (%s): %s" % (mac, modules[mac].get("address"), failed[mac])
                            for mac in sorted(failed))
        module.fail_json(msg="qavcfg-cli apply: %d module(s) failed: %s" %
                         (len(failed), reasons or err.strip() or "no reason given"), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
