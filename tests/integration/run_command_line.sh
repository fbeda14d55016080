#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs into a scratch folder and starts the installed program as a desktop
# does, through its desktop entry's Exec line with files, on an Xvfb, session
# bus and folders of its own; reads what the window shows through AT-SPI.
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/session.sh"
source "$here/../../scripts/xvfb.sh"
start_private_session
start_xvfb
trap 'stop_xvfb; end_private_session' EXIT

cmake --install "$build" --prefix "$PRIVATE_ROOT/usr" >/dev/null
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
# Debian's own Python, which has pyatspi; -B leaves no byte code in the source
# tree.
dbus-run-session -- /usr/bin/python3 -B "$here/check_command_line.py" "$PRIVATE_ROOT/usr" "$version"
