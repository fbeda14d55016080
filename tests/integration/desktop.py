# SPDX-License-Identifier: MIT
"""What the integration tests share: starting and ending the processes they
own, waiting with a deadline while saying what is awaited, and finding the
program's controls on the accessibility bus."""
import os
import signal
import subprocess
import time

import pyatspi

# Generous, because CI runs two suites side by side on two cores, one of them
# under AddressSanitizer; every wait polls and ends as soon as it is met.
TIMEOUT = float(os.environ.get("PENLARK_IT_TIMEOUT", "60"))


class Failure(Exception):
    pass


class Processes:
    """Starts programs each in a process group of its own and, at the end,
    ends those groups and nothing else. A program's output goes to a file of
    its own, shown when a check fails."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []

    def start(self, name, argv, env=None):
        log = os.path.join(self.folder, f"{name}.log")
        with open(log, "wb") as out:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    env=env, start_new_session=True)
        proc.name, proc.log = name, log
        self.started.append(proc)
        return proc

    def stop(self, proc):
        if proc in self.started:
            self.started.remove(proc)
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        # What the group's leader left behind (a daemon's helpers) goes too.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def stop_all(self):
        for proc in reversed(list(self.started)):
            self.stop(proc)

    def output(self, proc):
        with open(proc.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def dump(self):
        for name in sorted(os.listdir(self.folder)):
            if name.endswith(".log"):
                with open(os.path.join(self.folder, name), encoding="utf-8", errors="replace") as f:
                    text = f.read().strip()
                print(f"--- {name} ---\n{text[-4000:] if text else '(nothing)'}")


def wait_for(what, find, timeout=TIMEOUT, alive=()):
    """Polls find() until it returns something other than None or False."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        for proc in alive:
            if proc.poll() is not None:
                raise Failure(f"{proc.name} ended (exit status {proc.returncode}) while waiting for {what}")
        try:
            found = find()
            if found is not None and found is not False:
                return found
        except Exception as error:  # the bus answers oddly while a window is built
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"waited {timeout:.0f} s for {what}{detail}")
        time.sleep(0.1)


def application(name="penlark"):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def named(root, role, name):
    for node in walk(root):
        if node.getRole() == role and node.name == name:
            return node
    return None


def starting_with(root, role, prefix):
    for node in walk(root):
        if node.getRole() == role and node.name.startswith(prefix):
            return node
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def run_checks(checks):
    """Runs each named check in turn; prints what happened and returns how many failed."""
    failed = 0
    for name, check in checks:
        start = time.monotonic()
        try:
            check()
            print(f"PASS {name} ({time.monotonic() - start:.1f} s)", flush=True)
        except Failure as failure:
            failed += 1
            print(f"FAIL {name} ({time.monotonic() - start:.1f} s): {failure}", flush=True)
    print(f"{len(checks) - failed} passed, {failed} failed")
    return failed
