#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs into a scratch folder and checks that a desktop finds the program:
# its entry and AppStream description validate, and every icon is there.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

cmake --install "$build" --prefix "$root/usr" >/dev/null
share=$root/usr/share
test -x "$root/usr/bin/penlark"
desktop-file-validate "$share/applications/org.penlark.Penlark.desktop"
appstreamcli validate --no-net "$share/metainfo/org.penlark.Penlark.metainfo.xml"
test -f "$share/icons/hicolor/scalable/apps/org.penlark.Penlark.svg"
for size in 16 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x${size}/apps/org.penlark.Penlark.png
    # A PNG's width and height stand big-endian at bytes 16 to 23.
    test "$(od -An --endian=big -tu4 -j16 -N8 "$icon" | tr -s ' ')" = " $size $size"
done
echo "installed and valid"
