#!/usr/bin/env bash
# Installs the Debian packages QavCfg needs: to build and run it, or with --test also what its
# tests, benchmarks, fuzzing and package building need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

with_tests=0
case "${1:-}" in
  --test) with_tests=1 ;;
  "") ;;
  *) echo "setup.sh: unknown argument $1 (--test adds what testing needs)" >&2; exit 2 ;;
esac

# What building and running the programs needs.
run_packages=(
  build-essential cmake ninja-build pkg-config ccache mold
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6sql6-sqlite
  libqt6svg6 qt6-qpa-plugins
  libgl-dev libxkbcommon-dev
  libsimpleini-dev sqlite3
  # The icon's sizes are rendered from its SVG at build time.
  librsvg2-bin
  # The window's captions are Chinese; without a CJK font they show as boxes.
  fonts-wqy-microhei
)

# What the tests, the benchmarks, fuzzing and the package add.
test_packages=(
  clang-format
  socat iproute2 iputils-ping procps
  # Firmware upgrade: real TFTP clients for the tests, tftpd-hpa as the benchmark's reference
  # (its service is kept from starting, below), nftables for the benchmark's packet loss.
  tftp-hpa atftp curl tftpd-hpa nftables util-linux
  # The sanitizer build of the test command and fuzzing (fuzz/run.sh): clang with its libFuzzer
  # and sanitizer run-times.
  clang libclang-rt-14-dev
  xvfb xauth
  # Using the window under Xvfb as an operator does: input and screenshots.
  xdotool imagemagick
  # The validators of the desktop entry and the metainfo, manual pages rendered and checked.
  desktop-file-utils appstream man-db
  # The Debian package (scripts/package.sh): dpkg-buildflags and dpkg-shlibdeps, file (CPack
  # finds the programs with it), lintian; setcap for the capabilities its installation gives.
  dpkg-dev file lintian libcap2-bin
  # The Ansible collection (contrib/ansible): built, installed and run by its tests.
  ansible-core
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
packages=("${run_packages[@]}")
if [ "$with_tests" -eq 1 ]; then packages+=("${test_packages[@]}"); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  # No service may start while packages install: tftpd-hpa would otherwise listen on UDP 69 of
  # every address of this machine. A policy that denies starts is put in place for the install
  # (unless the machine already has one of its own).
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  status=0
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  if [ "$own_policy" -eq 1 ]; then $SUDO rm -f "$policy"; fi
  [ "$status" -eq 0 ] || exit "$status"
fi

# The benchmark runs in.tftpd itself, inside a network namespace; the system service stays off.
if [ -e /etc/init.d/tftpd-hpa ] || [ -e /lib/systemd/system/tftpd-hpa.service ]; then
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now tftpd-hpa >/dev/null 2>&1 || true
  else
    $SUDO service tftpd-hpa stop >/dev/null 2>&1 || true
    $SUDO update-rc.d tftpd-hpa disable >/dev/null 2>&1 || true
  fi
fi
