#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the program as a Wayland client of a headless weston and drives it
through AT-SPI: the window shows, a command runs, and the Find dialog finds
text; Qt prints nothing on the way.

Run by run_wayland.sh with a session bus and folders of its own."""
import os
import sys
import tempfile

import pyatspi

from desktop import (Failure, Processes, application, named, run_checks, showing, starting_with,  # noqa: E402
                     text_of, wait_for)

program = sys.argv[1]
socket = f"penlark-{os.getpid()}"
processes = Processes(tempfile.mkdtemp(prefix="wayland-", dir=os.environ.get("PRIVATE_ROOT")))
state = {}


def start():
    weston = processes.start("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                                        f"--socket={socket}", "--idle-time=0", "--no-config"])
    wait_for("weston's socket", lambda: os.path.exists(os.path.join(os.environ["XDG_RUNTIME_DIR"], socket)),
             alive=[weston])
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    # The headless seat has no keyboard, and Qt 6.4 crashes in
    # QWaylandInputDevice::textInput() when a dialog with a line edit opens on
    # such a seat; with text-input v2 named (weston offers v1 only), it
    # does not.
    env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=socket, QT_WAYLAND_TEXT_INPUT_PROTOCOL="zwp_text_input_v2",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    proc = processes.start("penlark", [program], env)
    state["proc"] = proc
    app = wait_for("the program on the accessibility bus", application, alive=[proc, weston])
    state["app"] = app
    wait_for("the main window, showing", lambda: (w := named(app, pyatspi.ROLE_FRAME, "Penlark")) and showing(w),
             alive=[proc])
    state["edit"] = wait_for("the editing area", lambda: named(app, pyatspi.ROLE_TEXT, "编辑区"), alive=[proc])


def wait(what, find, **kwargs):
    return wait_for(what, find, alive=[state["proc"]], **kwargs)


def menu_item(caption):
    return wait(f"the menu item {caption}", lambda: named(state["app"], pyatspi.ROLE_MENU_ITEM, caption))


def command():
    menu_item("字体放大(B)").queryAction().doAction(0)
    wait("the operation panel to read 当前操作:放大字体",
         lambda: starting_with(state["app"], pyatspi.ROLE_LABEL, "当前操作:放大字体"))


def find_dialog():
    edit = state["edit"]
    edit.queryEditableText().setTextContents("甲乙中文丙")
    wait("the editing area to hold its text", lambda: text_of(edit) == "甲乙中文丙")
    edit.queryText().setCaretOffset(0)

    menu_item("查找(F)").queryAction().doAction(0)
    dialog = wait("the Find dialog, showing",
                  lambda: (d := named(state["app"], pyatspi.ROLE_DIALOG, "查找")) and showing(d) and d)
    field = wait("the Find field", lambda: named(dialog, pyatspi.ROLE_TEXT, "查找内容(N):"))
    field.queryEditableText().setTextContents("中文")
    wait("the Find field to hold 中文", lambda: text_of(field) == "中文")
    find_next = wait("查找下一个 enabled", lambda: (b := named(dialog, pyatspi.ROLE_PUSH_BUTTON, "查找下一个(F)"))
                     and b.getState().contains(pyatspi.STATE_ENABLED) and b)
    find_next.queryAction().doAction(0)

    def selection():
        text = edit.queryText()
        return text.getSelection(0)[:2] if text.getNSelections() else None
    try:
        wait("中文 selected in the editing area", lambda: selection() == (2, 4))
    except Failure:
        raise Failure(f"the editing area's selection is {selection()}, not (2, 4)")

    named(dialog, pyatspi.ROLE_PUSH_BUTTON, "取消").queryAction().doAction(0)
    wait("the Find dialog to close", lambda: not showing(dialog))


def quiet():
    # Whatever Qt would print about the platform (an unsupported request, a
    # missing protocol, a plugin that did not load) ends up in this log.
    output = processes.output(state["proc"]).strip()
    if output:
        raise Failure(f"the program printed:\n{output}")


checks = [("a command runs", command), ("the Find dialog finds text", find_dialog),
          ("Qt prints no warning", quiet)]
try:
    try:
        start()
    except Failure as failure:
        print(f"FAIL the program starts under weston: {failure}")
        failed = len(checks)
    else:
        failed = run_checks(checks)
    if failed:
        processes.stop_all()
        processes.dump()
finally:
    processes.stop_all()
sys.exit(1 if failed else 0)
