#!/bin/bash
# Runs every benchmark of the build in turn, prints each one's output and ends with a table of
# their "RESULT " lines and one of the figures that have a target, each with pass or fall short. Builds nothing: a benchmark whose program is missing is listed as not
# built. Benchmarks that make network namespaces run only as root.
#
# Usage: bench/run-all.sh [--build DIR] [--timeout SECONDS] [--fuzz SECONDS]
#   --build DIR        the build folder whose bin/ holds the benchmarks (default: build)
#   --timeout SECONDS  longest run of one benchmark (default 1800)
#   --fuzz SECONDS     also run fuzz/run.sh for SECONDS per target (long; off by default)
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build"
limit=1800
fuzz_seconds=""

usage() {
    sed -n '6,9p' "$0" | sed 's/^# \{0,1\}//'
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --timeout) limit=${2:?--timeout needs seconds}; shift 2 ;;
    --fuzz) fuzz_seconds=${2:?--fuzz needs seconds}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run-all.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
case "$limit$fuzz_seconds" in
*[!0-9]*) echo "run-all.sh: --timeout and --fuzz take whole seconds" >&2; exit 2 ;;
esac
bin="$build/bin"

# In the order they run; those marked :root make network namespaces.
benches=(
    bench_udp
    bench_tftp:root
    bench_read200
    bench_broadcast1000:root
    bench_ui_log
    bench_flood
    bench_ui_read50
    bench_ui_batch
    bench_ui_grid
    bench_ui_write1000:root
    bench_fwup100:root
    bench_startup
)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
summary=()   # "name<TAB>status or RESULT line", in order
failed=0

# Runs one program (name, then its command line) with its output shown and kept.
run_one() {
    local name=$1
    shift
    echo "=== $name"
    timeout --kill-after=30 "$limit" "$@" 2>&1 | tee "$out/$name.log"
    local rc=${PIPESTATUS[0]}
    local results
    results=$(grep '^RESULT ' "$out/$name.log")
    if [ -n "$results" ]; then
        while IFS= read -r line; do
            summary+=("$name"$'\t'"$line")
        done <<<"$results"
    fi
    if [ "$rc" -ne 0 ]; then
        failed=1
        if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
            summary+=("$name"$'\t'"FAILED: stopped after ${limit} s")
        else
            summary+=("$name"$'\t'"FAILED: exit status $rc")
        fi
    elif [ -z "$results" ]; then
        local skip
        skip=$(grep -m1 '^SKIP' "$out/$name.log")
        summary+=("$name"$'\t'"${skip:-no RESULT line}")
    fi
    echo
}

for entry in "${benches[@]}"; do
    name=${entry%%:*}
    if [ ! -x "$bin/$name" ]; then
        echo "=== $name: not built"
        echo
        summary+=("$name"$'\t'"not built")
        continue
    fi
    if [ "$entry" != "$name" ] && [ "$(id -u)" -ne 0 ]; then
        echo "=== $name: SKIP (needs root for its network namespaces)"
        echo
        summary+=("$name"$'\t'"SKIP: needs root")
        continue
    fi
    run_one "$name" "$bin/$name"
done

if [ -n "$fuzz_seconds" ]; then
    if [ -x "$root/fuzz/run.sh" ]; then
        run_one fuzz "$root/fuzz/run.sh" "$fuzz_seconds"
    else
        summary+=("fuzz"$'\t'"not there (fuzz/run.sh)")
    fi
fi

# The figures with a target: RESULT word, key, comparison, target, and optionally a field the
# line must hold. Every RESULT line of that word (with that field) is checked (a benchmark may
# print several, e.g. one per TFTP case or batch delay).
targets=(
    "grid first_stall_ms <= 16"
    "grid first_p99_stall_ms <= 16"
    "grid read50_max_stall_ms <= 16"
    "grid read50_p99_stall_ms <= 16"
    "read50 max_stall_ms <= 16"
    "read50 p99_stall_ms <= 16"
    "write1000 max_stall_ms <= 16"
    "write1000 p99_stall_ms <= 16"
    "flood max_stall_ms <= 16"
    "flood p99_stall_ms <= 16"
    "log max_stall_ms <= 16"
    "log p99_stall_ms <= 16"
    "ui_batch stall_ms <= 16"
    "ui_batch p99_stall_ms <= 16"
    # The bound of one round trip per command holds for modules that take a module's time to
    # answer; with instant answers the read is bound by CPU time instead.
    "read200 ratio <= 1.05 answer_ms=20"
    "tftp ratio >= 1.0"
    "fwup100 ratio <= 3"
    "tftp done >= 1"
)

# Prints "figure value target verdict" for each target met in the RESULT lines on standard input.
# A figure whose benchmark did not run is listed as not measured, never as passed.
check_targets() {
    printf '%s\n' "${targets[@]}" | awk '
        NR == FNR { word[NR] = $1; key[NR] = $2; op[NR] = $3; limit[NR] = $4; sel[NR] = $5; n = NR; next }
        $1 == "RESULT" {
            # The TFTP lines name their case after the word.
            label = $2
            if ($3 !~ /=/) label = label " " $3
            for (i = 1; i <= n; i++) {
                if ($2 != word[i]) continue
                if (sel[i] != "" && index(" " $0 " ", " " sel[i] " ") == 0) continue
                for (f = 3; f <= NF; f++) {
                    split($f, kv, "=")
                    if (kv[1] != key[i]) continue
                    seen[i] = 1
                    v = kv[2] + 0
                    ok = (op[i] == "<=") ? v <= limit[i] : v >= limit[i]
                    if ($0 ~ /delay_ms=/) { match($0, /delay_ms=[^ ]*/); l = label " " substr($0, RSTART, RLENGTH) } else l = label
                    if (sel[i] != "") l = l " " sel[i]
                    printf "%-34s %-22s %-10s %s\n", l, key[i] "=" kv[2], op[i] " " limit[i], ok ? "pass" : "falls short"
                }
            }
        }
        END {
            for (i = 1; i <= n; i++)
                if (!seen[i])
                    printf "%-34s %-22s %-10s %s\n", word[i] (sel[i] != "" ? " " sel[i] : ""), key[i], op[i] " " limit[i], "not measured"
        }' /dev/stdin "$1"
}

echo "=== Summary"
printf '%-20s %s\n' "benchmark" "result"
for row in "${summary[@]}"; do
    printf '%-20s %s\n' "${row%%$'\t'*}" "${row#*$'\t'}"
done

echo
echo "=== Targets"
printf '%-34s %-22s %-10s %s\n' "figure" "measured" "target" "verdict"
for row in "${summary[@]}"; do
    printf '%s\n' "${row#*$'\t'}"
done | grep '^RESULT ' >"$out/results"
check_targets "$out/results"
exit $failed
