#!/usr/bin/env bash
# Installs what building and testing need, builds with warnings as errors the way the Debian
# package is built (prefix /usr, Debian's hardening flags) and runs every test, the package test
# included (it packs this build); then builds and runs the tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer (with clang). Prints the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Most tests wait on sockets, serial lines and other processes, not on the processor: twice as
# many at once as there are cores keeps both busy.
test_jobs=$((2 * jobs))
export QT_QPA_PLATFORM=offscreen

stage_names=()
stage_seconds=()
print_times() {
  local status=$? i total=0
  echo
  echo "Stage times:"
  for i in "${!stage_names[@]}"; do
    printf '  %-28s %5d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
    total=$((total + stage_seconds[i]))
  done
  printf '  %-28s %5d s\n' "total" "$total"
  return "$status"
}
trap print_times EXIT

# stage NAME COMMAND...: runs the command and notes how long it took (also when it fails).
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - start)))
  return "$status"
}

stage "install packages" bash scripts/setup.sh --test

stage "configure" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQAV_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr -DQAV_DEBIAN_FLAGS=ON
stage "build" cmake --build build -j "$jobs"
stage "tests" ctest --test-dir build --output-on-failure -j "$test_jobs"

# The benchmarks are measured in the plain build only. The sanitizer build uses clang: its
# sanitizers are the reference ones, it checks more (enum values, for one), its warnings are a
# second compiler's, and it builds this code in less than half the time GCC takes with them.
stage "configure (sanitizers)" cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DQAV_WERROR=ON -DQAV_SANITIZE=ON -DQAV_BUILD_BENCH=OFF
stage "build (sanitizers)" cmake --build build-asan -j "$jobs"
# Leak checking stays off: Qt's plugin and font caches are process-lifetime allocations.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stage "tests (sanitizers)" ctest --test-dir build-asan --output-on-failure -j "$test_jobs"
