#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan in their own build folder and
# runs each for SECONDS seconds (one at a time), starting from its seed corpus. New inputs go to
# a working corpus in the build folder, so the seed corpus in the repository stays small.
#
#   fuzz/run.sh SECONDS [TARGET...]      all targets when none is named
#
# Environment: QAV_FUZZ_BUILD (build folder, default build-fuzz), QAV_FUZZ_RUNS (also stop after
# that many executions), QAV_FUZZ_JOBS (build jobs, default 2).
# Prints per target: RESULT fuzz <target> execs=N time_s=N corpus=N
# A finding is kept in <build>/artifacts/<target>/ and makes the script exit with status 1.
set -uo pipefail

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QAV_FUZZ_BUILD:-$root/build-fuzz}
jobs=${QAV_FUZZ_JOBS:-2}

all_targets=$(sed -n '/^set(QAV_FUZZ_TARGETS/,/)/p' "$root/fuzz/CMakeLists.txt" |
  sed -e 's/set(QAV_FUZZ_TARGETS//' -e 's/)//' | tr -s ' \n' ' ')
targets=("$@")
[ ${#targets[@]} -gt 0 ] || read -r -a targets <<<"$all_targets"
for t in "${targets[@]}"; do
  if [[ " $all_targets " != *" $t "* ]]; then
    echo "unknown target $t (targets: $all_targets)" >&2
    exit 2
  fi
done

mkdir -p "$build"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_FUZZ=ON -DQAV_FUZZ_REPLAY=OFF "${launcher[@]}" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$build" -j "$jobs" --target "${build_targets[@]}" || exit 1

status=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  # Datagrams and lines are short; the file formats and the transfer's event list get more room.
  case $t in
  ini_file | batch_file | tftp_transfer) max_len=2048 ;;
  *) max_len=512 ;;
  esac
  args=(-max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 -timeout=10
    -rss_limit_mb=2048 -artifact_prefix="$artifacts")
  [ -z "${QAV_FUZZ_RUNS:-}" ] || args+=(-runs="$QAV_FUZZ_RUNS")
  dict="$root/fuzz/$t/$t.dict"
  [ -f "$dict" ] && args+=(-dict="$dict")
  start=$(date +%s.%N)
  # New inputs go to the first folder only; the seeds are read from the second.
  # Filling every allocation, a 256 MiB quarantine and deep allocation stacks halve the speed;
  # out-of-bounds and use-after-free are still caught without them.
  ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:max_malloc_fill_size=0:quarantine_size_mb=64:malloc_context_size=10} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$build/fuzz/fuzz_$t" "${args[@]}" "$work" "$root/fuzz/$t/corpus" >"$log" 2>&1
  rc=$?
  end=$(date +%s.%N)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  time_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%d", b - a + 0.5 }')
  if [ $rc -ne 0 ]; then
    status=1
    echo "FINDING fuzz $t: exit $rc, see $log and $artifacts" >&2
    grep -m3 -E 'ERROR:|runtime error|invariant broken|Test unit written' "$log" >&2
  fi
  echo "RESULT fuzz $t execs=${execs:-0} time_s=$time_s corpus=${corpus:-0}"
done
exit $status
