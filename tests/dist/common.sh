# Shared by the dist tests: failure reporting, tool checks and reading the programs' help.
# CTest gives QAV_BIN_DIR (the built programs), QAV_DIST_BUILD_DIR (the built dist/ folder),
# QAV_SOURCE_DIR and QAV_VERSION.

fails=0

# Reports a failed check and goes on, so one run lists every fault.
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    fails=$((fails + 1))
}

# Ends the test: status 1 when a check failed.
finish() {
    if ((fails > 0)); then
        printf '%d check(s) failed\n' "$fails" >&2
        exit 1
    fi
    echo "all checks passed"
}

# Stops at once when a tool the test drives is missing: scripts/setup.sh installs them.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            { echo "$tool is not installed: run scripts/setup.sh" >&2; exit 1; }
    done
}

# The option names (-h, --help, --home, -platform, ...) in the "Options:" part of a help text
# on standard input, one per line.
help_options() {
    awk '/^Options:/ { on = 1; next }
         on && /^[^ ]/ { on = 0 }
         on && /^  -/ {
             # The option column ends where two spaces begin its description.
             col = $0; sub(/^  /, "", col); sub(/  .*/, "", col)
             n = split(col, parts, /[ ,]+/)
             for (i = 1; i <= n; i++)
                 if (parts[i] ~ /^--?[A-Za-z][A-Za-z0-9-]*$/) print parts[i]
         }'
}

# The command words a help text lists ("  search   list the modules ..."): lines indented by
# two spaces ahead of "Options:" that begin with a lower-case word.
help_commands() {
    awk '/^Options:/ { exit }
         /^  [a-z][a-z-]*( |$)/ { print $1 }'
}

# Runs a program for its help or version with no display, as on a server, and prints its
# standard output. Status 1, with the reason on standard error, when it exits with another status
# than 0 or writes to standard error.
run_info() {
    local out errfile err status=0
    errfile=$(mktemp)
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" 2>"$errfile") || status=$?
    err=$(head -c 300 "$errfile")
    rm -f "$errfile"
    printf '%s\n' "$out"
    if ((status != 0)); then
        echo "$*: exit status $status" >&2
        return 1
    fi
    if [[ -n $err ]]; then
        echo "$*: wrote to standard error: $err" >&2
        return 1
    fi
}
