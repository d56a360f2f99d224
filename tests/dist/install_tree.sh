#!/usr/bin/env bash
# The dist/ install rules put each file where desktops, man and bash-completion look for it and
# nothing else; the installed desktop entry and metainfo pass their validators with every note
# counted as a failure; the icon sizes are what their folders say; the entry starts a program the
# build makes and names an installed icon; the metainfo's newest release is the project's version.
set -uo pipefail
source "$(dirname "$0")/common.sh"
need desktop-file-validate appstreamcli gzip od

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root "$QAV_CMAKE" -DCMAKE_INSTALL_PREFIX=/usr \
    -P "$QAV_DIST_BUILD_DIR/cmake_install.cmake" >/dev/null ||
    { echo "installing dist/ into $root failed" >&2; exit 1; }

id=$QAV_APP_ID
share=$root/usr/share
expected=(
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
    "usr/share/man/man1/qavcfg.1.gz"
    "usr/share/man/man1/qavcfg-cli.1.gz"
    "usr/share/man/man1/qavsim.1.gz"
    "usr/share/bash-completion/completions/qavcfg-cli"
)
for size in $QAV_ICON_SIZES; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
installed=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[[ $installed == "$wanted" ]] ||
    fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$installed"))"

# Every PNG is a PNG of the size its folder names (width and height in the IHDR chunk).
for size in $QAV_ICON_SIZES; do
    png=$share/icons/hicolor/${size}x${size}/apps/$id.png
    [[ -f $png ]] || continue
    read -ra head <<<"$(od -An -tu1 -N24 -w24 "$png")"
    signature="${head[*]:0:8}"
    width=$(((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19]))
    height=$(((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23]))
    [[ $signature == "137 80 78 71 13 10 26 10" ]] || fail "$png is no PNG"
    ((width == size && height == size)) || fail "$png is ${width}x${height}, not ${size}x${size}"
done

for page in qavcfg qavcfg-cli qavsim; do
    gzip -t "$share/man/man1/$page.1.gz" 2>/dev/null || fail "$page.1.gz is no gzip file"
done

desktop=$share/applications/$id.desktop
if [[ -f $desktop ]]; then
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
    [[ -z $out ]] || fail "desktop-file-validate: $out"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    program=${exec_line%% *}
    [[ -x $QAV_BIN_DIR/$program ]] || fail "Exec=$exec_line names no program of the build"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [[ -f $share/icons/hicolor/scalable/apps/$icon.svg ]] ||
        fail "Icon=$icon names no installed icon"
fi

metainfo=$share/metainfo/$id.metainfo.xml
if [[ -f $metainfo ]]; then
    out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) ||
        fail "appstreamcli validate: $out"
    # The tree as a software centre reads it: the metainfo with the desktop entry it launches.
    out=$(appstreamcli validate-tree --no-net --strict "$root" 2>&1) ||
        fail "appstreamcli validate-tree: $out"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $id.desktop"
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1)
    [[ $newest == "<release version=\"$QAV_VERSION\"" ]] ||
        fail "the newest release of the metainfo ($newest) is not the project's $QAV_VERSION"
fi

finish
