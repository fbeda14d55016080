# SPDX-License-Identifier: MIT
"""Times keys in a running editor from the outside, the same way for any
editor, so that Penlark and other editors can be set side by side.

The editor is started on the current X display with a text on the
clipboard. The text is pasted (Ctrl+V) and the caret sent to its end
(Ctrl+End); then the last character is deleted and a letter typed in its
place, over and over, so that a text at a length limit stays within it. Each
key is timed from the moment it is sent (XTEST) until the editor first
draws something wider than a caret on screen (DAMAGE on the root window),
which it does once it has laid the text out again.

    keystroke_latency.py NAME TEXTFILE KEYS -- COMMAND [ARG...]

prints one line: NAME, then the median and the slowest time of KEYS keys in
milliseconds, separated by spaces.
Needs python3-xlib and xclip (Debian packages).
"""
import os
import statistics
import subprocess
import sys
import time

from Xlib import X, XK, display
from Xlib.ext import damage, xtest

QUIET = 0.4      # seconds without drawing: the editor has settled
TIMEOUT = 60.0   # seconds to wait for a key to be drawn
WIDTH, HEIGHT = 640, 400


class Screen:
    def __init__(self, window):
        self.display = display.Display()
        geometry = self.display.create_resource_object("window", window).get_geometry()
        origin = geometry.root.translate_coords(window, 0, 0)
        # A status bar, with a clock in some editors, starts in the last 36
        # pixels of the window.
        self.foot = origin.y + geometry.height - 36
        if os.environ.get("LATENCY_DEBUG"):
            print("window", origin.x, origin.y, geometry.width, geometry.height, file=sys.stderr)
        self.root = self.display.screen().root
        if not self.display.has_extension("DAMAGE") or not self.display.has_extension("XTEST"):
            sys.exit("keystroke_latency: the X server lacks DAMAGE or XTEST")
        self.display.damage_query_version()
        self.damage = self.root.damage_create(damage.DamageReportRawRectangles)
        self.display.sync()

    def drawn(self, deadline, text=True):
        """Waits for a drawing; with `text`, for one of text: wider than a
        caret, and starting above the status bar. Returns
        when it came, or None at the deadline."""
        while True:
            while self.display.pending_events():
                event = self.display.next_event()
                # The extension registers a copy of DamageNotify, not the class.
                if type(event).__name__ == "DamageNotify":
                    if os.environ.get("LATENCY_DEBUG"):
                        print("drawn", event.area, file=sys.stderr)
                    area = event.area
                    if not text or (area.width > 40 and area.y < self.foot):
                        return time.monotonic()
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            time.sleep(min(remaining, 0.0002))

    def settle(self):
        """Waits until nothing has been drawn for QUIET seconds."""
        while self.drawn(time.monotonic() + QUIET, text=False) is not None:
            pass

    def key(self, name, *modifiers):
        codes = [self.display.keysym_to_keycode(XK.string_to_keysym(m)) for m in modifiers]
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        for c in codes:
            xtest.fake_input(self.display, X.KeyPress, c)
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        for c in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, c)
        self.display.sync()


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit(__doc__)
    name, text_file, keys, command = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[5:]
    clipboard = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", text_file],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The editor starts once the text is on offer.
    deadline = time.monotonic() + 10
    while subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"],
                         capture_output=True).returncode != 0:
        if time.monotonic() > deadline:
            sys.exit("keystroke_latency: xclip did not take the clipboard")
        time.sleep(0.05)
    editor = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = int(subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(editor.pid)], capture_output=True, text=True,
                                timeout=30).stdout.split()[0])
        # Every editor gets a window of one size. Focus given before the
        # editor has settled can be lost.
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), str(WIDTH), str(HEIGHT)],
                       check=True)
        screen = Screen(window)
        screen.settle()
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        screen.settle()
        screen.key("v", "Control_L")
        screen.settle()
        screen.key("End", "Control_L")
        screen.settle()
        times = []
        for i in range(keys):
            start = time.monotonic()
            screen.key("a" if i % 2 else "BackSpace")
            drawn = screen.drawn(start + TIMEOUT)
            if drawn is None:
                sys.exit(f"keystroke_latency: {name} drew nothing for a key")
            times.append((drawn - start) * 1000)
            screen.settle()
        print(f"{name} {statistics.median(times):.1f} {max(times):.1f}")
    finally:
        editor.terminate()
        clipboard.terminate()
        try:
            editor.wait(timeout=5)
        except subprocess.TimeoutExpired:
            editor.kill()


if __name__ == "__main__":
    main()
