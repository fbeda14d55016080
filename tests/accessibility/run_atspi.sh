#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program on a real X server (the offscreen platform has no
# accessibility bridge) with a private session bus, and reads it through AT-SPI.
set -euo pipefail
program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/../../scripts/xvfb.sh"
start_xvfb
trap stop_xvfb EXIT

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
unset WAYLAND_DISPLAY
# Debian's own Python, which has pyatspi.
dbus-run-session -- /usr/bin/python3 -B "$here/check_atspi.py" "$program"
