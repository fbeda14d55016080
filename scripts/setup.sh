#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs whatever is missing from Debian's packages (through sudo when not
# root), then configures and builds into build/. Quiet when all is there.
#
# scripts/setup.sh [target]: with a target (penlark, for the editor alone),
# only what building and running it needs is installed, and only it is
# built; without one, everything the tests need too, and every target.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:-}

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libicu-dev
    qt6-qpa-plugins qt6-translations-l10n
    qt6-svg-dev
    fonts-arphic-ukai fonts-wqy-microhei fonts-dejavu-core fonts-noto-core fonts-hanazono
    qt6-gtk-platformtheme
)
# The tests' desktops, input methods, file systems and tools.
test_packages=(
    desktop-file-utils appstream dpkg-dev
    xvfb dbus-daemon at-spi2-core python3-pyatspi
    acl attr util-linux e2fsprogs btrfs-progs
    xdotool x11-utils openbox ibus ibus-libpinyin fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6
    weston qt6-wayland
    clang libclang-rt-14-dev
    strace
)
if [ -z "$target" ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# CI fails on any compiler warning; a user's build only shows them.
werror=OFF
if [ "${CI:-}" = true ]; then
    werror=ON
fi
if [ ! -f "$root/build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! grep -qx "PENLARK_WERROR:BOOL=$werror" "$root/build/CMakeCache.txt"; then
    cmake "$root/build" -DPENLARK_WERROR=$werror >/dev/null
fi
log="$root/build/build.log"
build=(cmake --build "$root/build" -j"$(nproc)")
if [ -n "$target" ]; then
    build+=(--target "$target")
fi
if ! "${build[@]}" >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
