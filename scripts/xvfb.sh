# SPDX-License-Identifier: MIT
# Sourced by the scripts that need a real X server of their own.
#   start_xvfb [WxHxD]  starts Xvfb on a free display (screen 1024x768x24
#                       unless given), waits until it is ready, and exports
#                       DISPLAY; XVFB_PID names the process.
#   stop_xvfb           stops it and waits until it has gone, so that its
#                       display is free again for the next server.
start_xvfb() {
    local screen=${1:-1024x768x24} ready attempt number
    ready=$(mktemp)
    for attempt in 1 2 3; do
        # Xvfb picks a free display itself and writes its number once it is ready.
        # -noreset: by default the server resets whenever its last client
        # leaves, and refuses a client that connects during the reset (the
        # accessibility bus's launcher connects and leaves just as the
        # program starts).
        : >"$ready"
        Xvfb -displayfd 1 -noreset -screen 0 "$screen" -nolisten tcp >"$ready" 2>/dev/null &
        XVFB_PID=$!
        for _ in $(seq 100); do
            [ -s "$ready" ] && break
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        number=$(head -n 1 "$ready")
        # Another server starting at the same moment can take the display
        # after all; then this one has gone, and the next try picks anew.
        sleep 0.2
        if [ -n "$number" ] && kill -0 "$XVFB_PID" 2>/dev/null && [ -S "/tmp/.X11-unix/X$number" ]; then
            export DISPLAY=:$number
            rm -f "$ready"
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null || true
    done
    rm -f "$ready"
    echo "Xvfb did not start" >&2
    return 1
}

stop_xvfb() {
    kill "$XVFB_PID" 2>/dev/null || return 0
    wait "$XVFB_PID" 2>/dev/null || true
}
