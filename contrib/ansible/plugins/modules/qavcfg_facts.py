#!/usr/bin/python
# -*- coding: utf-8 -*-
# The modules a host reaches, and with dump their settings, as facts: qavcfg-cli search --json
# and dump --json on the managed host.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: qavcfg_facts
short_description: Find serial-to-network modules and read their settings into facts
description:
  - Runs C(qavcfg-cli search --json) on the managed host and sets the fact C(qavcfg_modules),
    one entry per module that answered (its address, MAC, name and firmware version).
  - With C(dump), reads every command of the command database from each module
    (C(qavcfg-cli dump ADDRESS --json)) into the entry's C(settings).
  - Reads only; never changes a module, so it runs the same in check mode.
version_added: "1.0.0"
author:
  - QavCfg developers
requirements:
  - qavcfg-cli (the qavcfg package) and Python 3 on the managed host
options:
  dump:
    description:
      - Also read every command of each module found into its C(settings).
    type: bool
    default: false
  wait:
    description:
      - How long the search waits for answers, in milliseconds (C(qavcfg-cli --wait)); the
        program's default is 2000.
    type: int
  target:
    description:
      - Where the search goes, as C(qavcfg-cli --target) takes it, an address, C(A.B.C.D-E),
        C(A.B.C.D/N) or a directed broadcast, comma-separated. Default from the program's
        C(Cfg.ini), where empty means a broadcast on the host's networks.
    type: str
  home:
    description:
      - Folder of the program's C(Cfg.ini) and C(data.db) (C(qavcfg-cli --home)).
    type: path
  port:
    description:
      - UDP search port (C(qavcfg-cli --port)); default from C(Cfg.ini).
    type: int
  cli:
    description:
      - The qavcfg-cli program, a path or a name found on the managed host's PATH.
    type: str
    default: qavcfg-cli
notes:
  - No module answering is not a failure; the fact is then an empty list and a warning says
    so.
  - A module that does not answer every command of a dump fails the task, naming it.
  - C(settings) hold every value as the module gives it, its passwords included (as
    C(qavcfg-cli dump) prints them); set C(no_log) on a task with C(dump) where its output
    or the facts are seen by others.
seealso:
  - module: qavcfg.fleet.qavcfg_apply
"""

EXAMPLES = r"""
- name: Which modules the site has
  qavcfg.fleet.qavcfg_facts:
    target: 10.1.0.255

- name: With their settings (passwords included, so kept out of the output)
  qavcfg.fleet.qavcfg_facts:
    dump: true
  no_log: true

- name: Show them
  ansible.builtin.debug:
    msg: "{{ qavcfg_modules | map(attribute='mac') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: The facts set.
  returned: always
  type: complex
  contains:
    qavcfg_modules:
      description:
        - One entry per module that answered, ordered as the program lists them, with
          C(ip) (the address its answers come from), C(mac), C(name), C(version),
          C(claimed_ip) when its answer names another address, and with C(dump) its
          C(settings), command word to values.
      type: list
      elements: dict
      sample:
        - ip: 10.1.0.11
          mac: ACCF23000001
          name: QAV-M100
          version: "1.0"
          settings: {"E": "ON", "UART1": "115200,8,1,NONE,NFC"}
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.qavcfg.fleet.plugins.module_utils.qavcfg_cli import (
    CLI_ARGUMENT_SPEC,
    check_cli_options,
    cli_options,
    parse_report,
    run_cli,
)

# Most modules taken from one search, as many as the program's device list holds.
MAX_MODULES = 4096
_MODULE_FIELDS = ("ip", "mac", "name", "version", "claimed_ip")


def found_modules(module, p):
    """The modules one search found, each with its text fields only."""
    args = ["search", "--json"] + cli_options(p)
    _, rc, out, err = run_cli(module, args)
    found = parse_report(out)
    # The search exits 1 with an empty list when nobody answered: a fact, not a failure. Any
    # other exit without a list (the port held, a usage error) is a failure.
    if rc not in (0, 1) or not isinstance(found, list) or (rc == 1 and found):
        module.fail_json(msg="qavcfg-cli search failed (status %d): %s" %
                         (rc, err.strip() or "no report"), rc=rc, stderr=err)
    if len(found) > MAX_MODULES:
        module.fail_json(msg="qavcfg-cli search listed %d modules, more than %d" %
                         (len(found), MAX_MODULES))
    modules = []
    for item in found:
        if not isinstance(item, dict) or not isinstance(item.get("ip"), str):
            module.fail_json(msg="qavcfg-cli search gave an entry that is not a module: %r" %
                             (item,))
        modules.append(dict((k, str(item[k])) for k in _MODULE_FIELDS if k in item))
    if not modules:
        module.warn("no module answered the search")
    return modules


def read_settings(module, p, entry):
    """Every command of one module, read by its address (no target: the program then asks that
    address alone instead of searching the whole site again for each module)."""
    _, rc, out, err = run_cli(module, ["dump", entry["ip"], "--json"] +
                              cli_options(dict(p, target=None)))
    settings = parse_report(out)
    if rc != 0 or not isinstance(settings, dict):
        module.fail_json(msg="qavcfg-cli dump %s (%s) failed (status %d): %s" %
                         (entry["ip"], entry.get("mac"), rc, err.strip() or "no report"),
                         rc=rc, stderr=err)
    return dict((str(k), str(v)) for k, v in settings.items())


def main():
    spec = dict(dump=dict(type="bool", default=False))
    spec.update(CLI_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    why = check_cli_options(p)
    if why:
        module.fail_json(msg=why)

    modules = found_modules(module, p)
    if p["dump"]:
        for entry in modules:
            entry["settings"] = read_settings(module, p, entry)
    module.exit_json(changed=False, ansible_facts=dict(qavcfg_modules=modules))


if __name__ == "__main__":
    main()
