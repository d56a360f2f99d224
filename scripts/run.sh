#!/usr/bin/env bash
# Installs what building and running need, builds the programs and starts QavCfg. Without a
# display it says so and shows the command-line program's help instead. The build folder is
# configured as scripts/test.sh configures it, so the two share it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQAV_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr -DQAV_DEBIAN_FLAGS=ON
cmake --build build -j "$(nproc)" --target qavcfg qavcfg-cli qavsim
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/bin/qavcfg "$@"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot open here."
echo "Use the command-line program instead: ./build/bin/qavcfg-cli --help"
./build/bin/qavcfg-cli --help || true
