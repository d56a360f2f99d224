#!/usr/bin/env bash
# Builds the Debian package qavcfg_<version>_<arch>.deb: the programs built for /usr with
# Debian's hardening flags, packed by CPack from the install rules, then checked by lintian
# (any error fails the script).
#
#   bash scripts/package.sh [--build-dir DIR | --from-build DIR] [--out DIR] [--no-lintian]
#
# --from-build DIR packs a build folder configured for /usr with -DQAV_DEBIAN_FLAGS=ON (as
# scripts/test.sh configures build/), bringing it up to date first. Otherwise the programs are
# built in --build-dir DIR (a later run only rebuilds what changed), or, when no folder is
# given, in a temporary folder of this run. CPack works in a temporary folder of this run, so
# two runs never share one. The package is copied into --out DIR when given, else into the
# current folder. The last line printed is the package's path.
set -euo pipefail

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0"
}

src=$(cd "$(dirname "$0")/.." && pwd)
build=
from_build=0
out=$PWD
lint=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
    --build-dir=*) build=${1#*=}; shift ;;
    --from-build) build=${2:?--from-build needs a build folder}; from_build=1; shift 2 ;;
    --from-build=*) build=${1#*=}; from_build=1; shift ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    --no-lintian) lint=0; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done

for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package.sh: $tool is missing; run scripts/setup.sh" >&2
    exit 1
  fi
done

# The modes of the files packed are those of the build's files.
umask 022
work=$(mktemp -d "${TMPDIR:-/tmp}/qavcfg-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$from_build" -eq 1 ]; then
  cache=$build/CMakeCache.txt
  if [ ! -f "$cache" ]; then
    echo "package.sh: $build is not a configured build folder" >&2
    exit 1
  fi
  if ! grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$cache" ||
     ! grep -qx 'QAV_DEBIAN_FLAGS:BOOL=ON' "$cache"; then
    echo "package.sh: $build is not configured as the package is built" \
         "(-DCMAKE_INSTALL_PREFIX=/usr -DQAV_DEBIAN_FLAGS=ON)" >&2
    exit 1
  fi
else
  [ -n "$build" ] || build=$work/build
  config=(-S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
          -DQAV_DEBIAN_FLAGS=ON -DQAV_BUILD_TESTS=OFF)
  if [ ! -e "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    config+=(-G Ninja)
  fi
  cmake "${config[@]}"
fi
build=$(cd "$build" && pwd)
cmake --build "$build" -j "${QAV_JOBS:-$(nproc)}"

cpack --config "$build/CPackConfig.cmake" -B "$work/package"
debs=("$work"/package/qavcfg_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: CPack made no package qavcfg_*.deb" >&2
  exit 1
fi
mkdir -p "$out"
cp -f "${debs[0]}" "$out/"
deb=$(cd "$out" && pwd)/$(basename "${debs[0]}")

if [ "$lint" -eq 1 ]; then
  if command -v lintian >/dev/null 2>&1; then
    echo "lintian $deb"
    lintian --fail-on error "$deb"
  else
    echo "package.sh: lintian is missing (scripts/setup.sh --test installs it): the package is unchecked" >&2
  fi
fi

echo "$deb"
