#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program on a real X server (the offscreen platform has no
# accessibility bridge) with a private session bus, and reads it through AT-SPI.
set -euo pipefail
program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Xvfb picks a free display itself and writes its number once it is ready.
ready=$(mktemp)
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$ready" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 100); do
    [ -s "$ready" ] && break
    sleep 0.1
done
display=:$(head -n 1 "$ready")

export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
unset WAYLAND_DISPLAY
# Debian's own Python, which has pyatspi.
dbus-run-session -- /usr/bin/python3 "$here/check_atspi.py" "$program"
