#!/usr/bin/env bash
# The bash completion of qavcfg-cli, driven as bash drives it (the function registered with
# `complete`, COMP_WORDS and COMP_CWORD): commands and options of each mode (at least every option
# the mode's help prints), values of the line settings, serial devices, files, and command words
# read from real SQLite files. Typed words and names read from a database never run as commands
# and never change the database; without sqlite3 the completion stays quiet.
set -uo pipefail
source "$(dirname "$0")/common.sh"
need sqlite3 sha256sum

comp_file=$QAV_DIST_BUILD_DIR/completion/qavcfg-cli
[[ -f $comp_file ]] || { echo "$comp_file was not built" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# No configuration folder or home of the tester's own may leak into the candidates.
unset QAVCFG_HOME XDG_CONFIG_HOME
export HOME=$tmp/user
mkdir -p "$HOME" "$tmp/empty-path"

# A command database with the program's schema; among the names, two that would run a command
# or clear the screen if the completion let them reach the shell or the terminal.
home=$tmp/home
mkdir -p "$home"
pwned1=$tmp/pwned1
pwned2=$tmp/pwned2
{
    cat "$QAV_SOURCE_DIR/data/00_schema.sql"
    echo "INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES
          ('MTU', 'lan', 1), ('MAC', 'lan', 2), ('MODE', 'sys', 3), ('WEBPORT', 'web', 4),
          ('MX\$(touch\${IFS}$pwned1)', 'sys', 5), ('M' || char(27) || '[2J', 'sys', 6),
          ('MN' || char(10) || 'EWLINE', 'sys', 7);"
} | sqlite3 -bail "$home/data.db" || { echo "cannot make the test database" >&2; exit 1; }
db_sum=$(sha256sum <"$home/data.db")
: >"$tmp/rows.ini"
ln -s /dev/null "$tmp/pty-link"

# The candidates for the words given (the last one is being completed), sorted, one per line.
# What the completion writes to standard error lands in $tmp/stderr. With COMP_PATH set, the
# completion runs with that PATH.
candidates() {
    (
        set +euo pipefail
        # shellcheck source=/dev/null
        source "$comp_file"
        [[ $(complete -p qavcfg-cli 2>/dev/null) =~ -F\ ([^ ]+) ]] ||
            { echo "no completion function is registered for qavcfg-cli" >&2; exit 1; }
        func=${BASH_REMATCH[1]}
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        [[ -n ${COMP_PATH-} ]] && PATH=$COMP_PATH
        "$func" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
    ) 2>"$tmp/stderr" | LC_ALL=C sort
}

# check NAME EXPECTED WORD...: the candidates, space-separated, are EXPECTED.
check() {
    local name=$1 expected=$2 got
    shift 2
    got=$(candidates "$@" | paste -sd ' ')
    [[ $got == "$expected" ]] || fail "$name: completing '$*' gave '$got', not '$expected'"
    [[ ! -s $tmp/stderr ]] ||
        fail "$name: completing '$*' wrote to standard error: $(head -c 300 "$tmp/stderr")"
}

check "commands" "apply audit batch diff dump export get search set upgrade" qavcfg-cli ""
check "commands by their start" "search set" qavcfg-cli s
check "serial commands" "apply batch diff dump enter exit get set" qavcfg-cli --serial /dev/null ""
check "options by their start" "--verbose --verify --version" qavcfg-cli --ve
check "upgrade options" "--no-mac-check" qavcfg-cli upgrade 10.0.0.2 --no
check "serial options" "--stay --stopbits" qavcfg-cli --serial /dev/null --st
check "parity" "Even" qavcfg-cli --serial /dev/null --parity E
check "--parity=VALUE" "Even" qavcfg-cli --serial /dev/null --parity = E
check "flow control" "FC NFC" qavcfg-cli --serial /dev/null --flow ""
check "stop bits" "1 1.5" qavcfg-cli --serial /dev/null --stopbits 1
check "a port is typed" "" qavcfg-cli --port ""
check "serial device under /dev" "/dev/null" qavcfg-cli --serial /dev/nul
check "--serial=DEVICE" "/dev/null" qavcfg-cli --serial = /dev/nul
check "serial device by its link" "$tmp/pty-link" qavcfg-cli --serial "$tmp/pty-l"
check "batch file" "$tmp/rows.ini" qavcfg-cli batch "$tmp/rows"
check "desired-state file" "$tmp/rows.ini" qavcfg-cli diff "$tmp/rows"

# Command words from the database of the home folder; the hostile names are either offered as
# the plain text they are or left out, never run.
check "get: from --home" "MAC MODE MTU MX\$(touch\${IFS}$pwned1)" \
    qavcfg-cli --home "$home" get 127.0.0.2 M
check "get: from --home=DIR" "MTU" qavcfg-cli --home = "$home" get 127.0.0.2 MT
check "get: MODULE comes first" "" qavcfg-cli --home "$home" get M
check "get: after other words" "MTU" qavcfg-cli --home "$home" get 127.0.0.2 MAC MT
check "set: the word and =" "MTU=" qavcfg-cli --home "$home" set 127.0.0.2 MT
check "set: values are typed" "" qavcfg-cli --home "$home" set 127.0.0.2 MTU = ""
check "serial get" "MTU" qavcfg-cli --serial /dev/null --home "$home" get MT
check "serial set" "WEBPORT=" qavcfg-cli --serial = /dev/null --home "$home" set W
QAVCFG_HOME=$home check "get: from QAVCFG_HOME" "MTU" qavcfg-cli get 127.0.0.2 MT
# An installed program's home: the configuration folder the three programs share.
mkdir -p "$tmp/xdg/QavCfg" "$HOME/.config/QavCfg"
sqlite3 "$tmp/xdg/QavCfg/data.db" "CREATE TABLE cmd (cmd_name varchar); INSERT INTO cmd VALUES ('XDGCMD');"
sqlite3 "$HOME/.config/QavCfg/DevKeep.db" "CREATE TABLE cmd (cmd_name varchar); INSERT INTO cmd VALUES ('KEEPCMD');"
XDG_CONFIG_HOME=$tmp/xdg check "get: from XDG_CONFIG_HOME" "XDGCMD" qavcfg-cli get 127.0.0.2 ""
check "get: DevKeep.db alone in ~/.config" "KEEPCMD" qavcfg-cli get 127.0.0.2 ""
check "typed pattern" "" qavcfg-cli --home "$home" get 127.0.0.2 "*"
check "typed command substitution" "" \
    qavcfg-cli --home "$home" get 127.0.0.2 "\$(touch\${IFS}$pwned2)"
check "typed quotes" "" qavcfg-cli --home "$home" get 127.0.0.2 "M'; DROP TABLE cmd; --"
COMP_PATH=$tmp/empty-path check "no sqlite3" "" qavcfg-cli --home "$home" get 127.0.0.2 M

# Without a home folder, the program's own: the build keeps the shipped command set beside it.
shipped=$(candidates "$QAV_BIN_DIR/qavcfg-cli" get 127.0.0.2 WAN)
grep -qx WANN <<<"$shipped" ||
    fail "get: beside the program: completing WAN gave '$(paste -sd ' ' <<<"$shipped")'"

[[ ! -e $pwned1 && ! -e $pwned2 ]] || fail "a name from the database or a typed word ran as a command"
[[ $(sha256sum <"$home/data.db") == "$db_sum" ]] || fail "completing changed the database"
leftovers=$(cd "$home" && ls -A | grep -vx data.db)
[[ -z $leftovers ]] || fail "completing left files beside the database: $leftovers"

# Every option a mode's help prints is offered in that mode.
modes=(
    "qavcfg-cli|qavcfg-cli --help"
    "qavcfg-cli --serial /dev/null|qavcfg-cli --serial /dev/null --help"
    "qavcfg-cli upgrade|qavcfg-cli upgrade --help"
)
for entry in "${modes[@]}"; do
    read -ra words <<<"${entry%%|*}"
    read -ra cmd <<<"${entry#*|}"
    cmd[0]=$QAV_BIN_DIR/${cmd[0]}
    help=$(run_info "${cmd[@]}") || fail "${cmd[*]} did not print its help cleanly"
    offered=$(candidates "${words[@]}" -)
    missing=$(help_options <<<"$help" | LC_ALL=C sort | LC_ALL=C comm -23 - <(echo "$offered"))
    [[ -z $missing ]] ||
        fail "completing '${words[*]} -' misses options its help prints: $(paste -sd ' ' <<<"$missing")"
done

# Every command the help lists is completed: on the network, or after --serial for the serial
# ones.
help=$(run_info "$QAV_BIN_DIR/qavcfg-cli" --help) || fail "qavcfg-cli --help did not print cleanly"
offered=$({
    candidates qavcfg-cli ""
    candidates qavcfg-cli --serial /dev/null ""
} | LC_ALL=C sort -u)
missing=$(help_commands <<<"$help" | LC_ALL=C sort -u | LC_ALL=C comm -23 - <(echo "$offered"))
[[ -z $missing ]] || fail "completion misses commands the help lists: $(paste -sd ' ' <<<"$missing")"

finish
