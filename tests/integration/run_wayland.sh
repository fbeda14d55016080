#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program under a headless weston of its own, with a session bus and
# folders of its own, and drives it through AT-SPI.
set -euo pipefail
program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/session.sh"
start_private_session
trap end_private_session EXIT
unset DISPLAY

# Debian's own Python, which has pyatspi; -B leaves no byte code in the source
# tree.
dbus-run-session -- /usr/bin/python3 -B "$here/check_wayland.py" "$program"
