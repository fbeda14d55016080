#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program under a window manager (openbox) on an X server, session
# bus and folders of its own, and checks that the window manager stacks the
# program's message boxes above the About window, which stays on top.
set -euo pipefail
program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/../../scripts/xvfb.sh"
source "$here/session.sh"
start_private_session
start_xvfb
trap 'stop_xvfb; end_private_session' EXIT

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
# Debian's own Python, which has pyatspi; -B leaves no byte code in the source
# tree.
dbus-run-session -- /usr/bin/python3 -B "$here/check_stacking.py" "$program"
