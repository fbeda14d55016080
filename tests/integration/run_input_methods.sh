#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Types pinyin into the program through IBus and through Fcitx 5, on an X
# server, a session bus and folders of its own.
set -euo pipefail
program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/../../scripts/xvfb.sh"
source "$here/session.sh"
start_private_session
start_xvfb
trap 'stop_xvfb; end_private_session' EXIT

# Debian's own Python, which has pyatspi and GObject's bindings; -B leaves no
# byte code in the source tree.
dbus-run-session -- /usr/bin/python3 -B "$here/check_input_methods.py" "$program"
