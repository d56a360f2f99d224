#!/usr/bin/env bash
# Each program names itself and the project's version with --version, in every mode and without
# a display, and exits 0 without touching anything else.
set -uo pipefail
source "$(dirname "$0")/common.sh"

bin=$QAV_BIN_DIR
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# expected line | program and arguments
cases=(
    "qavcfg $QAV_VERSION|$bin/qavcfg --version"
    "qavcfg $QAV_VERSION|$bin/qavcfg --home $home --version"
    "qavcfg-cli $QAV_VERSION|$bin/qavcfg-cli --version"
    "qavcfg-cli $QAV_VERSION|$bin/qavcfg-cli --home $home search --version"
    "qavcfg-cli $QAV_VERSION|$bin/qavcfg-cli --serial /dev/null --version"
    "qavcfg-cli $QAV_VERSION|$bin/qavcfg-cli upgrade --version"
    "qavsim $QAV_VERSION|$bin/qavsim --version"
)
for entry in "${cases[@]}"; do
    expected=${entry%%|*}
    read -ra cmd <<<"${entry#*|}"
    out=$(run_info "${cmd[@]}") || fail "${cmd[*]} did not print its version cleanly"
    [[ $out == "$expected" ]] || fail "${cmd[*]} printed \"$out\", not \"$expected\""
done
# Answering the version opens no home folder: nothing is written into it.
[[ -z $(ls -A "$home") ]] || fail "--version wrote into the home folder: $(ls -A "$home")"

finish
