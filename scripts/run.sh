#!/usr/bin/env bash
# Installs what is needed, builds and starts QavCfg. Without a display it says so and shows the
# command-line program's help instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/bin/qavcfg "$@"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot open here."
echo "Use the command-line program instead: ./build/bin/qavcfg-cli --help"
./build/bin/qavcfg-cli --help || true
