#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Types pinyin through the two input method frameworks Chinese desktops run,
IBus (ibus-libpinyin) and Fcitx 5 (its pinyin engine), one after the other:
"zhongwen" and a space must commit 中文 into the editing area and into the
Find field, and the text each committed is held to the control's limit.

Run by run_input_methods.sh on a private X server and session bus; reads the
program back through AT-SPI."""
import os
import subprocess
import sys
import tempfile

import gi
import pyatspi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from desktop import (Failure, Processes, application, focused, named, run_checks, showing,  # noqa: E402
                     text_of, wait_for)

program = sys.argv[1]

TEXT_LIMIT = 65536
FIELD_BYTES = 255


def run(argv, timeout=30):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout)


def xdotool(*args):
    result = run(["xdotool", *args])
    if result.returncode != 0:
        raise Failure(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout.strip()


class Editor:
    """The program started with one input method module, found on the accessibility bus."""

    def __init__(self, processes, module, extra_env=None):
        env = dict(os.environ, QT_IM_MODULE=module, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", **(extra_env or {}))
        self.processes = processes
        self.proc = processes.start(f"penlark-{module}", [program], env)
        self.app = wait_for("the program on the accessibility bus", application, alive=[self.proc])
        self.wait("the main window", lambda: named(self.app, pyatspi.ROLE_FRAME, "Penlark"))
        self.edit = self.wait("the editing area", lambda: named(self.app, pyatspi.ROLE_TEXT, "编辑区"))

    def wait(self, what, find, timeout=None):
        kwargs = {"alive": [self.proc]}
        if timeout:
            kwargs["timeout"] = timeout
        return wait_for(what, find, **kwargs)

    def focus_window(self, title):
        # No window manager runs, so the window gets the keyboard from the X
        # server directly; --sync returns once the server has given it.
        # xdotool's --name pattern does not match Chinese titles reliably, so
        # each of the program's windows is asked for its title.
        def window():
            for candidate in xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid)).split():
                if run(["xdotool", "getwindowname", candidate]).stdout.strip() == title:
                    return candidate
            return None
        xdotool("windowfocus", "--sync", self.wait(f"the window {title!r}", window))

    def focus(self, control, window):
        self.focus_window(window)
        control.queryComponent().grabFocus()
        self.wait(f"{control.name} to have the keyboard focus", lambda: focused(control))

    def refocus(self, control, window):
        """Gives the keyboard to the screen's root window and back, as a
        click elsewhere and back would."""
        xdotool("windowfocus", "--sync", xdotool("search", "--maxdepth", "0", ""))
        self.wait(f"{control.name} to lose the keyboard focus", lambda: not focused(control))
        self.focus(control, window)

    def set_text(self, control, text):
        control.queryEditableText().setTextContents(text)
        self.wait(f"{control.name} to hold the text set", lambda: text_of(control) == text)
        control.queryText().setCaretOffset(len(text))

    def open_find(self):
        self.wait("the Find menu item", lambda: named(self.app, pyatspi.ROLE_MENU_ITEM, "查找(F)")) \
            .queryAction().doAction(0)
        dialog = self.wait("the Find dialog", lambda: showing(d) and d
                           if (d := named(self.app, pyatspi.ROLE_DIALOG, "查找")) else None)
        return self.wait("the Find field", lambda: named(dialog, pyatspi.ROLE_TEXT, "查找内容(N):"))


def type_pinyin(editor, control, window, ready, expected, what):
    """Types zhongwen and a space into control once the framework says the
    program's input context has the focus; waits until control reads expected."""
    ready(control, window)
    before = text_of(control)
    xdotool("type", "--delay", "60", "zhongwen")
    xdotool("key", "--delay", "60", "space")
    try:
        editor.wait(f"{what} to read {expected[-8:]!r} at its end", lambda: text_of(control) == expected)
    except Failure:
        now = text_of(control)
        raise Failure(f"{what}: expected ...{expected[-8:]!r} ({len(expected)} characters), "
                      f"read ...{now[-8:]!r} ({len(now)} characters; before typing {len(before)})")


def check_typing(editor, ready):
    # The editing area, empty.
    editor.focus(editor.edit, "Penlark")
    type_pinyin(editor, editor.edit, "Penlark", ready, "中文", "the editing area")

    # One character short of the limit: the commit's first character fits.
    full = "甲" * (TEXT_LIMIT - 1)
    editor.set_text(editor.edit, full)
    type_pinyin(editor, editor.edit, "Penlark", ready, full + "中", "the full editing area")

    # The Find field, empty.
    field = editor.open_find()
    editor.focus(field, "查找")
    type_pinyin(editor, field, "查找", ready, "中文", "the Find field")

    # Two GBK bytes short of the field's limit: 中 fits, 文 does not.
    near = "a" + "乙" * ((FIELD_BYTES - 3) // 2)
    assert len(near.encode("gbk")) == FIELD_BYTES - 2
    editor.set_text(field, near)
    type_pinyin(editor, field, "查找", ready, near + "中", "the nearly full Find field")


# IBus ------------------------------------------------------------------------

def ibus_check(processes):
    # The configuration component (ibus-dconf) reaches dconf through the
    # session bus; without it "ibus engine" waits and times out.
    daemon = processes.start("ibus-daemon", ["ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--verbose"])
    address = wait_for("ibus-daemon's address",
                       lambda: (a := run(["ibus", "address"]).stdout.strip()) and a != "(null)" and a,
                       alive=[daemon])
    wait_for("the libpinyin engine in ibus's list",
             lambda: "libpinyin" in run(["ibus", "list-engine"]).stdout, alive=[daemon])
    # "ibus engine NAME" exits 1 even when it switched; ask which one is set instead.
    wait_for("ibus to switch to libpinyin",
             lambda: run(["ibus", "engine", "libpinyin"]) and run(["ibus", "engine"]).stdout.strip() == "libpinyin",
             alive=[daemon])
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def focused_context():
        try:
            reply = bus.call_sync("org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.DBus.Properties",
                                  "Get", GLib.Variant("(ss)", ("org.freedesktop.IBus", "CurrentInputContext")),
                                  None, Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error:
            return None
        path = reply.unpack()[0]
        return path if path and path != "/" else None

    editor = Editor(processes, "ibus", {"IBUS_ADDRESS": address})

    def ready(control, window):
        # The program is ibus's only client, so a focused context is its own.
        context = editor.wait("the program's input context to have ibus's focus", focused_context)
        engine = run(["ibus", "engine"]).stdout.strip()
        if engine != "libpinyin":
            raise Failure(f"ibus's engine is {engine!r}, not libpinyin")
        return context

    check_typing(editor, ready)


# Fcitx 5 ---------------------------------------------------------------------

def fcitx_check(processes):
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "fcitx5")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "profile"), "w") as f:
        f.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                "[GroupOrder]\n0=Default\n")
    with open(os.path.join(config, "config"), "w") as f:
        f.write("[Behavior]\nActiveByDefault=True\n")
    # Under X the Wayland modules only fail, and the IBus frontend would claim
    # IBus's name on the bus.
    daemon = processes.start("fcitx5", ["fcitx5", "--disable=wayland,waylandim,ibusfrontend", "--verbose=*=3"])
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_bus():
        # Asked without starting it: the bus would start another fcitx5 by name.
        reply = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", ("org.fcitx.Fcitx5",)), None,
                                  Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]
    wait_for("fcitx5 on the session bus", on_bus, alive=[daemon])

    def controller(method, reply_type):
        reply = session.call_sync("org.fcitx.Fcitx5", "/controller", "org.fcitx.Fcitx.Controller1", method, None,
                                  GLib.VariantType(reply_type), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    # It takes the bus names first and loads its input methods and user
    # interface after; a user interface in place means it is all there.
    wait_for("fcitx5's user interface", lambda: controller("CurrentUI", "(s)"), alive=[daemon])

    editor = Editor(processes, "fcitx")

    def program_contexts():
        return [line.strip() for line in controller("DebugInfo", "(s)").splitlines() if "program:penlark" in line]

    def ready(control, window):
        def program_focused():
            return next((line for line in program_contexts() if "focus:1" in line), None)
        try:
            context = editor.wait("the program's input context to have fcitx5's focus", program_focused, 15)
        except Failure:
            # Seen about one run in five, after the program's window or its
            # dialog has just been given the keyboard: the context is made,
            # but fcitx5 never hears that it has the focus. Moving the focus away and
            # back, as a user clicking elsewhere and back would, tells it.
            print(f"note: fcitx5 missed the focus ({program_contexts()}); focusing again", flush=True)
            editor.refocus(control, window)
            try:
                context = editor.wait("the program's input context to have fcitx5's focus", program_focused)
            except Failure as failure:
                raise Failure(f"{failure}\n{controller('DebugInfo', '(s)')}")
        im = run(["fcitx5-remote", "-n"]).stdout.strip()
        if im != "pinyin":
            raise Failure(f"fcitx5's input method is {im!r}, not pinyin")
        return context

    check_typing(editor, ready)


def framework_check(name, body):
    def check():
        folder = tempfile.mkdtemp(prefix=f"{name}-", dir=os.environ.get("PRIVATE_ROOT"))
        processes = Processes(folder)
        try:
            body(processes)
        except Failure:
            processes.stop_all()
            processes.dump()
            raise
        finally:
            processes.stop_all()
    return check


sys.exit(1 if run_checks([
    ("IBus pinyin commits into the editing area and the Find field", framework_check("ibus", ibus_check)),
    ("Fcitx 5 pinyin commits into the editing area and the Find field", framework_check("fcitx5", fcitx_check)),
]) else 0)
