#!/usr/bin/env bash
# Builds the Debian package qavcfg_<version>_<arch>.deb: the programs built for /usr with
# Debian's hardening flags, packed by CPack from the install rules, then checked by lintian
# (any error fails the script).
#
#   bash scripts/package.sh [--build-dir DIR] [--out DIR] [--no-lintian]
#
# The build goes to build-deb/ unless --build-dir names another folder (a later run only
# rebuilds what changed); the package is copied into --out DIR when given. The last line
# printed is the package's path.
set -euo pipefail

usage() {
  sed -n '2,10s/^# \{0,1\}//p' "$0"
}

src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build-deb
out=
lint=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
    --build-dir=*) build=${1#*=}; shift ;;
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
mkdir -p "$build"
build=$(cd "$build" && pwd)

# Debian's compiler and linker flags (hardening included); dpkg-buildflags maps the source
# folder it is run in out of the debugging information.
cd "$src"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

config=(-S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
        -DQAV_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags")
if [ ! -e "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  config+=(-G Ninja)
fi
if command -v ccache >/dev/null 2>&1; then
  config+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake "${config[@]}"
cmake --build "$build" -j "${QAV_JOBS:-$(nproc)}"

# A package of an older version must not be taken for this one.
rm -f "$build"/package/qavcfg_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build/package"
debs=("$build"/package/qavcfg_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: CPack made no package qavcfg_*.deb in $build/package" >&2
  exit 1
fi
deb=${debs[0]}

if [ "$lint" -eq 1 ]; then
  if command -v lintian >/dev/null 2>&1; then
    echo "lintian $deb"
    lintian --fail-on error "$deb"
  else
    echo "package.sh: lintian is missing (scripts/setup.sh installs it): the package is unchecked" >&2
  fi
fi

if [ -n "$out" ]; then
  mkdir -p "$out"
  cp -f "$deb" "$out/"
  deb=$(cd "$out" && pwd)/$(basename "$deb")
fi
echo "$deb"
