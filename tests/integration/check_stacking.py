#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""With the About window open, which stays on top, the character count's two
boxes and the farewell box each show above it: the window manager (openbox)
stacks them higher, by the stacking order it publishes on the root window.
Commands are given with the keyboard, as a user would, to the main window.

Run by run_stacking.sh on a private X server and session bus."""
import os
import subprocess
import sys
import tempfile

import pyatspi

from desktop import Failure, Processes, application, named, run_checks, showing, wait_for  # noqa: E402

program = sys.argv[1]
processes = Processes(tempfile.mkdtemp(prefix="stacking-", dir=os.environ.get("PRIVATE_ROOT")))
state = {}


# xprop writes titles as they are only in a UTF-8 locale.
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=30, env=UTF8)
    if result.returncode != 0:
        raise Failure(f"{' '.join(argv)}: {result.stderr.strip()}")
    return result.stdout


def prop(window, name):
    out = run(["xprop", "-id", window, name])
    return out.split("=", 1)[1].strip() if "=" in out else ""


def stacking():
    """The managed windows from bottom to top, each as (id, title, modal)."""
    out = run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
    ids = out.split("#", 1)[1].replace(",", " ").split() if "#" in out else []
    return [(w, prop(w, "_NET_WM_NAME").strip('"'), "_NET_WM_STATE_MODAL" in prop(w, "_NET_WM_STATE"))
            for w in ids]


def box_above_about(what):
    def find():
        order = stacking()
        titles = [title for _, title, _ in order]
        boxes = [i for i, (_, title, modal) in enumerate(order) if modal]
        if not boxes or "关于Penlark" not in titles:
            return None
        return (titles, boxes[-1], titles.index("关于Penlark"))
    titles, box, about = wait_for(f"{what} and the About window to be managed", find, alive=[state["proc"]])
    if box < about:
        raise Failure(f"{what} is below the About window; bottom to top: {titles}")


def key(*keys):
    run(["xdotool", "key", "--delay", "150", *keys])


def choose(menu_key, item):
    """Opens a menu with its Alt key and, once the item shows, takes it with
    its letter."""
    key(menu_key)
    wait_for(f"the menu item {item}", lambda: (n := named(state["app"], pyatspi.ROLE_MENU_ITEM, item)) and showing(n),
             alive=[state["proc"]])
    key(item[item.index("(") + 1].lower())


def activate_main():
    main = run(["xdotool", "search", "--onlyvisible", "--pid", str(state["proc"].pid), "--name", "^Penlark$"]).split()[0]
    run(["xdotool", "windowactivate", "--sync", main])


def start():
    wm = processes.start("openbox", ["openbox", "--sm-disable"])
    wait_for("the window manager", lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, alive=[wm])
    proc = processes.start("penlark", [program])
    state["proc"] = proc
    app = wait_for("the program on the accessibility bus", application, alive=[proc])
    wait_for("the main window", lambda: (w := named(app, pyatspi.ROLE_FRAME, "Penlark")) and showing(w),
             alive=[proc])
    item = wait_for("the About menu item", lambda: named(app, pyatspi.ROLE_MENU_ITEM, "关于penlark(G)"),
                    alive=[proc])
    item.queryAction().doAction(0)
    wait_for("the About window", lambda: (w := named(app, pyatspi.ROLE_FRAME, "关于Penlark")) and showing(w),
             alive=[proc])
    state["app"] = app


def count():
    activate_main()
    choose("alt+o", "字数统计(W)")
    box_above_about("the count's notice")
    key("Return")
    wait_for("the count's result", lambda: named(state["app"], pyatspi.ROLE_LABEL, "共有0个汉字"),
             alive=[state["proc"]])
    box_above_about("the count's result")
    key("Return")


def farewell():
    activate_main()
    choose("alt+f", "退出(X)")
    wait_for("the farewell", lambda: named(state["app"], pyatspi.ROLE_LABEL, "  谢谢使用墨川软件\n国产软件需要您的关心"),
             alive=[state["proc"]])
    box_above_about("the farewell box")
    key("Return")
    try:
        state["proc"].wait(30)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the farewell")


try:
    failed = run_checks([("start, with the About window open", start),
                         ("the count's boxes above the About window", count),
                         ("the farewell box above the About window", farewell)])
    if failed:
        processes.dump()
finally:
    processes.stop_all()
sys.exit(1 if failed else 0)
