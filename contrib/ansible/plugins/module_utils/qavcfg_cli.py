# -*- coding: utf-8 -*-
# What both modules share: the options that reach qavcfg-cli as its own options, finding the
# program, running it with an argument list and reading its JSON report.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import re

# Options the modules pass on under the command line's own names.
CLI_ARGUMENT_SPEC = dict(
    cli=dict(type="str", default="qavcfg-cli"),
    target=dict(type="str"),
    home=dict(type="path"),
    port=dict(type="int"),
    wait=dict(type="int"),
)
# Most a search may wait, as the command line takes it.
MAX_WAIT_MS = 3600000

# Most a target list may be: the command line checks each item; this only bounds the text.
MAX_TARGET_LENGTH = 1024
# Most a report from qavcfg-cli is read as (a fleet of thousands of modules fits easily).
MAX_REPORT_BYTES = 64 * 1024 * 1024

_TARGET_RE = re.compile(r"[0-9./,\- ]+")


def check_cli_options(params):
    """The reason the shared options cannot be passed on, or None."""
    target = params.get("target")
    if target is not None:
        if len(target) > MAX_TARGET_LENGTH:
            return "target is longer than %d characters" % MAX_TARGET_LENGTH
        if not _TARGET_RE.fullmatch(target):
            return ("target %r is not a list of addresses, ranges (A.B.C.D-E) or networks "
                    "(A.B.C.D/N)" % target)
    port = params.get("port")
    if port is not None and not 1 <= port <= 65535:
        return "port %d is not between 1 and 65535" % port
    wait = params.get("wait")
    if wait is not None and not 0 <= wait <= MAX_WAIT_MS:
        return "wait %d is not between 0 and %d ms" % (wait, MAX_WAIT_MS)
    return None


def cli_path(module):
    """The qavcfg-cli to run: a path as given, else the one found on PATH (fails when none)."""
    cli = module.params["cli"]
    if "/" in cli:
        return cli
    return module.get_bin_path(cli, required=True)


def cli_options(params):
    """The command line's options for the shared module options that are set."""
    args = []
    if params.get("home") is not None:
        args += ["--home", params["home"]]
    if params.get("target") is not None:
        args += ["--target", params["target"]]
    if params.get("port") is not None:
        args += ["--port", str(params["port"])]
    if params.get("wait") is not None:
        args += ["--wait", str(params["wait"])]
    return args


def run_cli(module, args):
    """Runs qavcfg-cli with an argument list (never a shell): (the command, exit status, stdout,
    stderr)."""
    cmd = [cli_path(module)] + args
    rc, out, err = module.run_command(cmd, check_rc=False, use_unsafe_shell=False,
                                      environ_update={"LC_ALL": "C.UTF-8"})
    return cmd, rc, out, err


def parse_report(out):
    """The JSON value qavcfg-cli printed, or None when the output is not one JSON value."""
    if len(out) > MAX_REPORT_BYTES:
        return None
    try:
        return json.loads(out)
    except ValueError:
        return None
