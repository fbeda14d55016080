# SPDX-License-Identifier: MIT
# Sourced by the scripts that need a real X server of their own.
#   start_xvfb   starts Xvfb on a free display, waits until it is ready, and
#                exports DISPLAY; XVFB_PID names the process to stop.
start_xvfb() {
    local ready
    ready=$(mktemp)
    # Xvfb picks a free display itself and writes its number once it is ready.
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$ready" 2>/dev/null &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$ready" ] && break
        sleep 0.1
    done
    export DISPLAY=:$(head -n 1 "$ready")
    rm -f "$ready"
    [ "$DISPLAY" != ":" ]
}
