# SPDX-License-Identifier: MIT
# Sourced by the integration tests: a home, configuration, cache and runtime
# folder of their own, so that nothing they start reads or writes the user's,
# and none of the user's input method or display settings leak in.
#   start_private_session  makes the folders under a new temporary folder,
#                          exported as PRIVATE_ROOT, and points XDG_* at them.
#   end_private_session    removes that folder again.
start_private_session() {
    PRIVATE_ROOT=$(mktemp -d)
    export PRIVATE_ROOT HOME=$PRIVATE_ROOT/home
    export XDG_RUNTIME_DIR=$PRIVATE_ROOT/run XDG_CONFIG_HOME=$HOME/.config
    export XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY QT_IM_MODULE GTK_IM_MODULE XMODIFIERS IBUS_ADDRESS \
        QT_QPA_PLATFORM QT_WAYLAND_TEXT_INPUT_PROTOCOL SESSION_MANAGER
}

end_private_session() {
    rm -rf "$PRIVATE_ROOT"
}
