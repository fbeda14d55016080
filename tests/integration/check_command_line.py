#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Starts the installed program as a desktop's "Open With" does, through the
Exec line of its desktop entry with files in place of %F, and reads the window
through AT-SPI: the files open one after another as Open opens them, an error
shows in the error handler's box and the next file still opens; with no file
the window is as it always was. --help and --version answer on the terminal,
and the window's class is the one the entry names.

Run by run_command_line.sh with an Xvfb, a session bus and folders of its own."""
import os
import shlex
import subprocess
import sys
import tempfile

import pyatspi

from desktop import (Failure, Processes, named, run_checks, showing, starting_with,  # noqa: E402
                     text_of, wait_for, walk)

prefix, version = sys.argv[1], sys.argv[2]
program = os.path.join(prefix, "bin", "penlark")
entry_path = os.path.join(prefix, "share", "applications", "org.penlark.Penlark.desktop")
work = tempfile.mkdtemp(prefix="command-line-", dir=os.environ.get("PRIVATE_ROOT"))
processes = Processes(work)
env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])


def entry():
    keys = {}
    with open(entry_path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                keys.setdefault(key, value)
    return keys


def launch(name, files):
    """The entry's Exec line as a desktop runs it: %F becomes the files, each
    its own argument, or nothing."""
    argv = []
    for word in shlex.split(entry()["Exec"]):
        argv.extend(files if word == "%F" else [word])
    log = os.path.join(work, f"{name}.log")
    with open(log, "wb") as out:
        proc = subprocess.Popen(argv, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
    proc.name, proc.log = name, log
    processes.started.append(proc)
    app = wait_for("the program on the accessibility bus", lambda: own_application(proc), alive=[proc])
    return proc, app


def own_application(proc):
    """This process's entry on the bus, not one of a program that has ended."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "penlark" and app.get_process_id() == proc.pid:
            return app
    return None


def run(*args):
    return subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=60)


def frame(app, proc):
    return wait_for("the main window", lambda: next(
        (n for n in walk(app) if n.getRole() == pyatspi.ROLE_FRAME and showing(n)), None), alive=[proc])


def editing_area(app, proc):
    return wait_for("the editing area", lambda: named(app, pyatspi.ROLE_TEXT, "编辑区"), alive=[proc])


def version_option():
    result = run("--version")
    if result.returncode != 0 or result.stdout != f"penlark {version}\n":
        raise Failure(f"--version gave {result.returncode}, {result.stdout!r}{result.stderr!r}")


def help_option():
    result = run("--help")
    if result.returncode != 0:
        raise Failure(f"--help ended with {result.returncode}: {result.stderr!r}")
    for want in ["Usage: ", "[FILE...]", "--help", "--version", "Open"]:
        if want not in result.stdout:
            raise Failure(f"--help does not say {want!r}:\n{result.stdout}")


def unknown_option():
    result = run("--no-such-option")
    if result.returncode == 0 or "no-such-option" not in result.stderr:
        raise Failure(f"an unknown option gave {result.returncode}, {result.stderr!r}")


def desktop_entry():
    keys = entry()
    if keys.get("Exec") != "penlark %F" or keys.get("MimeType") != "text/plain;":
        raise Failure(f"the entry has Exec={keys.get('Exec')!r}, MimeType={keys.get('MimeType')!r}")


def files_open_in_turn():
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write("第一行\r\n第二行\r\n".encode("gbk"))
    # The third file's name is GBK, as in an archive made on Chinese Windows:
    # the argument's bytes name it, and the caption reads as Chinese.
    third = "读书笔记.txt".encode("gbk")
    with open(os.path.join(os.fsencode(work), third), "wb") as f:
        f.write("third\n".encode("gbk"))
    proc, app = launch("files", ["a.txt", "missing.txt", third])
    try:
        # The missing file's error waits for OK, with the first file open and
        # the third not yet.
        # The platform's text, and the Chinese that names the file below it.
        message = wait_for("the error box",
                           lambda: starting_with(app, pyatspi.ROLE_LABEL, "File not found.\n"),
                           alive=[proc])
        edit = editing_area(app, proc)
        if text_of(edit) != "第一行\n第二行\n":
            raise Failure(f"behind the error box the document is {text_of(edit)!r}")
        window = frame(app, proc)
        if window.name != os.path.join(work, "a.txt"):
            raise Failure(f"behind the error box the caption is {window.name!r}")
        box = message.parent
        while box is not None and box.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
            box = box.parent
        if box is None or box.name != "penlark":
            raise Failure("the error is not in a box titled with the program's name")
        ok = next(n for n in walk(box) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        ok.queryAction().doAction(0)
        wait_for("the third file's lines", lambda: text_of(edit) == "第一行\n第二行\nthird\n", alive=[proc])
        wait_for("the caption to name the third file",
                 lambda: frame(app, proc).name == os.path.join(work, "读书笔记.txt"), alive=[proc])
        if starting_with(app, pyatspi.ROLE_LABEL, "当前操作:打开文档") is None:
            raise Failure("the operation panel does not read 当前操作:打开文档")
        window_class(proc)
    finally:
        processes.stop(proc)


def window_class(proc):
    """The window's class is the entry's StartupWMClass, so that a desktop
    under X matches the window to the entry."""
    found = subprocess.run(["xdotool", "search", "--pid", str(proc.pid)], capture_output=True, text=True)
    classes = set()
    for window in found.stdout.split():
        prop = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
        if "=" in prop:
            classes.update(word.strip(' "\n') for word in prop.split("=", 1)[1].split(","))
    want = entry().get("StartupWMClass")
    if not want or want not in classes:
        raise Failure(f"StartupWMClass={want!r}, the program's window classes: {sorted(classes)}")


def no_files():
    proc, app = launch("plain", [])
    try:
        window = frame(app, proc)
        edit = editing_area(app, proc)
        wait_for("the clock", lambda: starting_with(app, pyatspi.ROLE_LABEL, "系统时间"), alive=[proc])
        if window.name != "Penlark" or text_of(edit) != "":
            raise Failure(f"with no files the window reads {window.name!r}, {text_of(edit)!r}")
        if named(app, pyatspi.ROLE_LABEL, "当前操作：") is None:
            raise Failure("with no files the operation panel does not read 当前操作：")
        if any(n.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) and showing(n) for n in walk(app)):
            raise Failure("with no files a box showed")
    finally:
        processes.stop(proc)


checks = [("--version", version_option), ("--help", help_option), ("an unknown option", unknown_option),
          ("the desktop entry's Exec and MimeType", desktop_entry),
          ("files from the desktop entry open in turn", files_open_in_turn),
          ("no files: the window as before", no_files)]
try:
    failed = run_checks(checks)
    if failed:
        processes.dump()
finally:
    processes.stop_all()
sys.exit(1 if failed else 0)
