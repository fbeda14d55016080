#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the running program as a screen reader does, through AT-SPI: every
toolbar button, menu item, status panel and dialog control has its role and a
name, the buttons stand in a tool bar and the panels in a status bar, and a
menu item can be triggered through it."""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from desktop import application, named, walk  # noqa: E402

program = sys.argv[1]
failures = []


def wait_for(what, find, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            print(f"the program ended (exit status {proc.returncode}) before {what} was found")
            sys.exit(1)
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    print(f"not found: {what}")
    sys.exit(1)


def nodes(app):
    return list(walk(app))


def expect(app, role, name):
    if named(app, role, name) is None:
        failures.append(f"no {str(role)} named {name!r}")


def status_panel(app, prefix):
    for node in walk(app):
        if node.getRole() == pyatspi.ROLE_LABEL and node.name.startswith(prefix):
            return node
    return None


proc = subprocess.Popen([program])
try:
    app = wait_for("the program on the accessibility bus", application)
    wait_for("the main window", lambda: named(app, pyatspi.ROLE_FRAME, "Penlark"))
    # The window's controls reach the bus a little after the window itself.
    wait_for("the toolbar's last button", lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "联系作者Vorel"))
    wait_for("the clock panel", lambda: status_panel(app, "系统时间"))

    toolbar = named(app, pyatspi.ROLE_TOOL_BAR, "工具栏")
    if toolbar is None:
        failures.append("no tool bar named '工具栏'")
        toolbar = app
    for hint in ["新建", "打开", "保存", "查找指定文本", "替换指定文本", "剪切", "复制", "粘贴",
                 "撤销", "字数统计", "字体放大", "字体缩小", "背景颜色", "关于Penlark",
                 "联系作者Vorel"]:
        expect(toolbar, pyatspi.ROLE_PUSH_BUTTON, hint)
    for caption in ["文件(F)", "编辑(E)", "格式(O)", "帮助(H)", "打开(O)", "新建(N)", "保存(S)",
                    "另存为(A)", "退出(X)", "剪切(T)", "复制(C)", "粘贴(P)", "查找(F)", "替换(G)",
                    "全选(A)", "文本字体(F)", "字数统计(W)", "字体放大(B)", "字体缩小(S)",
                    "背景颜色(C)", "联系作者Vorel(E)", "关于penlark(G)"]:
        if named(app, pyatspi.ROLE_MENU_ITEM, caption) is None and named(app, pyatspi.ROLE_MENU, caption) is None:
            failures.append(f"no menu item named {caption!r}")
    status_bar = named(app, pyatspi.ROLE_STATUS_BAR, "状态栏")
    if status_bar is None:
        failures.append("no status bar named '状态栏'")
        status_bar = app
    if status_panel(status_bar, "当前操作") is None:
        failures.append("no operation panel in the status bar")
    if status_panel(status_bar, "系统时间") is None:
        failures.append("no clock panel in the status bar")
    expect(app, pyatspi.ROLE_TEXT, "编辑区")

    # A menu item triggered through the accessibility bus names itself in the status bar.
    item = named(app, pyatspi.ROLE_MENU_ITEM, "字体放大(B)")
    if item is None:
        failures.append("cannot trigger 字体放大(B)")
    else:
        item.queryAction().doAction(0)
        panel = wait_for("the operation text", lambda: status_panel(app, "当前操作:放大字体"), 10)
        print(f"operation panel reads {panel.name!r}")

    # The Find dialog's controls.
    find = named(app, pyatspi.ROLE_MENU_ITEM, "查找(F)")
    if find is not None:
        find.queryAction().doAction(0)
        dialog = wait_for("the Find dialog", lambda: named(app, pyatspi.ROLE_DIALOG, "查找"), 10)
        for role, name in [(pyatspi.ROLE_TEXT, "查找内容(N):"), (pyatspi.ROLE_PUSH_BUTTON, "查找下一个(F)"),
                           (pyatspi.ROLE_PUSH_BUTTON, "取消"), (pyatspi.ROLE_CHECK_BOX, "全字匹配(W)"),
                           (pyatspi.ROLE_CHECK_BOX, "区分大小写(C)"), (pyatspi.ROLE_RADIO_BUTTON, "向上(U)"),
                           (pyatspi.ROLE_RADIO_BUTTON, "向下(D)")]:
            expect(dialog, role, name)
    else:
        failures.append("no menu item named '查找(F)'")

    unnamed = [n for n in walk(app)
               if n.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_BOX,
                                  pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TEXT)
               and not n.name and n.getState().contains(pyatspi.STATE_SHOWING)]
    for n in unnamed:
        failures.append(f"a {n.getRoleName()} without a name")
finally:
    proc.kill()
    proc.wait()

for failure in failures:
    print(failure)
print("accessible" if not failures else f"{len(failures)} problems")
sys.exit(1 if failures else 0)
