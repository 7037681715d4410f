#!/usr/bin/env python3
"""The real program with its real tablet driver as a Wayland client of the
tests' own compositor (compositor.c), which speaks the tablet protocol. The
program is driven only through the compositor (tablet, pen, pointer, keys,
closing windows) and read only from the buffers its windows commit, with
OCR for the start box.

    wayland_pen_test.py PROGRAM COMPOSITOR SCENARIO [--keep DIR]

Scenarios: tablet (a tablet announced before the program starts), no-tablet
(the protocol without a tablet), no-protocol (a compositor without the
tablet protocol). --keep DIR keeps the pictures the widths were read from.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xorg"))
import xorg_pen_test  # noqa: E402  (it finds desktop_session for us)
import desktop_session  # noqa: E402
from xorg_pen_test import WIDTHS, expect_widths, stroke_points  # noqa: E402

TABLET = "Vorlix Wayland test tablet"
PEN_SERIAL, ERASER_SERIAL = 0x1234, 0x5678
PRESSURE_MAX = 65535
# evdev key codes
KEYS = {"1": 2, "2": 3, "3": 4, "4": 5, "5": 6, "6": 7, "7": 8, "8": 9, "9": 10, "0": 11,
        "a": 30, "f": 33, "Return": 28, "ctrl": 29, "alt": 56}
MODIFIERS = {"ctrl": 4, "alt": 8}


def pressure_for(width):
    """Aims at the middle of the width's step: the driver scales Qt's 0..1
    to 0..1023 and the program divides by 64."""
    return round((64 * width + 32) * PRESSURE_MAX / 1023)


def width_of(pressure):
    return round(pressure * 1023 / PRESSURE_MAX) >> 6


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6", parts[0]
    return xorg_pen_test.Image(int(parts[1]), int(parts[2]), parts[4])


class Compositor:
    """The compositor on a socket of its own, answering one line a command."""

    def __init__(self, binary, runtime, tablet_protocol):
        self.runtime = runtime
        self.socket = "vorlix-test-%d" % os.getpid()
        args = [binary, self.socket] + ([] if tablet_protocol else ["--no-tablet"])
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
        ready = self.proc.stdout.readline().strip()
        if ready != "ready":
            raise SystemExit("the compositor did not start: %r" % ready)

    def send(self, *lines):
        """Sends the lines at once (a burst reaches the program together) and
        gives the answers; any "err" fails the test."""
        self.proc.stdin.write("".join(line + "\n" for line in lines))
        self.proc.stdin.flush()
        answers = [self.proc.stdout.readline().strip() for _ in lines]
        for line, answer in zip(lines, answers):
            if not answer.startswith("ok"):
                raise AssertionError("compositor: %r gave %r" % (line, answer))
        return answers

    def windows(self):
        return json.loads(self.send("windows")[0][3:])

    def close(self):
        """Ends the compositor: the end of its commands. Gives whether it
        ended cleanly (in the sanitizer build: no leak, no error)."""
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode == 0


class Session:
    """The program as the compositor's client, and what its windows show."""

    # Panel coordinates and the widths of turned copies, as on Xorg.
    screen_of = xorg_pen_test.Session.screen_of
    segment_widths = xorg_pen_test.Session.segment_widths

    def __init__(self, compositor, program, keep):
        self.c = compositor
        self.keep = keep
        self.proximity = set()
        env = dict(os.environ, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=compositor.socket,
                   XDG_RUNTIME_DIR=compositor.runtime, XDG_SESSION_TYPE="wayland",
                   # Without Qt's own frame, window and surface coordinates agree.
                   QT_WAYLAND_DISABLE_WINDOWDECORATION="1")
        env.pop("DISPLAY", None)
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.app = subprocess.Popen([program], env=env, stderr=self.errors, cwd=compositor.runtime)
        self.main = None

    def fail(self, message):
        self.errors.seek(0)
        raise AssertionError("%s (program exit code %s, windows %s): %s"
                             % (message, self.app.poll(), self.c.windows(), self.errors.read()[-3000:]))

    def shown_toplevels(self):
        return [w for w in self.c.windows() if w["role"] == "toplevel" and w["commits"] > 0]

    def first_window(self, timeout=60):
        """The first toplevel the program shows."""
        deadline = time.time() + timeout
        while True:
            shown = self.shown_toplevels()
            if shown:
                return shown[0]
            if self.app.poll() is not None or time.time() > deadline:
                self.fail("no window")
            time.sleep(0.2)

    def wait_titled(self, title, timeout=60):
        deadline = time.time() + timeout
        while True:
            found = [w for w in self.shown_toplevels() if w["title"] == title]
            if found:
                return found[0]
            if self.app.poll() is not None or time.time() > deadline:
                self.fail("no window titled %r" % title)
            time.sleep(0.2)

    def shot(self, window_id, keep_as=None):
        """The window's last buffer once it stopped changing."""
        last = None
        deadline = time.time() + 15
        while True:
            commits = [w["commits"] for w in self.c.windows() if w["id"] == window_id]
            if not commits:
                self.fail("window %d is gone" % window_id)
            if commits[0] == last or time.time() > deadline:
                break
            last = commits[0]
            time.sleep(0.4)
        with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
            self.c.send("dump %d %s" % (window_id, f.name))
            if keep_as and self.keep:
                subprocess.run(["convert", f.name, os.path.join(self.keep, keep_as)], check=True)
            return read_ppm(f.name)

    def read_start_box(self, box):
        """The box's text by OCR, without its button."""
        self.shot(box["id"])
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "box.ppm")
            self.c.send("dump %d %s" % (box["id"], path))
            if self.keep:
                subprocess.run(["convert", path, os.path.join(self.keep, "start-box.png")], check=True)
            readings = xorg_pen_test.ocr(path)
        lines = {}
        for word, _, _, line in readings[0]:
            if word != "OK":
                lines.setdefault(line, []).append(word)
        return " / ".join(" ".join(words) for words in lines.values())

    def close_window(self, window):
        self.c.send("close %d" % window["id"])
        deadline = time.time() + 30
        while any(w["id"] == window["id"] for w in self.c.windows()):
            if self.app.poll() is not None or time.time() > deadline:
                self.fail("window %r did not close" % window["title"])
            time.sleep(0.2)

    def main_window(self):
        w = self.wait_titled("Vorlix")
        if not w["maximized"] or (w["width"], w["height"]) != (1280, 800):
            self.fail("not maximized to the output: %s" % w)
        time.sleep(0.5)
        picture = self.shot(w["id"])
        left, top, right, bottom = picture.white_box()
        if right - left < 1200 or bottom - top < 600:
            self.fail("no empty picture: %s" % ((left, top, right, bottom),))
        self.main = w["id"]
        # Qt drops keys that come with the keyboard's enter.
        self.c.send("focus %d" % self.main)
        time.sleep(0.5)
        self.panel = (left, top, right, bottom)
        self.centre = ((right - left) // 2, (bottom - top) // 2)

    def picture(self, keep_as=None):
        return self.shot(self.main, keep_as)

    # -- pointer and keys --

    def pointer(self, p):
        self.c.send("pointer %d %d %d" % (self.main, p[0], p[1]))

    def click(self, p):
        self.pointer(p)
        self.c.send("button 1", "button 0")
        time.sleep(0.2)

    def keys(self, *combos):
        """Key presses like xdotool's: "ctrl+a", "Return", "1"."""
        for combo in combos:
            *mods, key = combo.split("+")
            mask = sum(MODIFIERS[m] for m in mods)
            lines = ["key %d %d 1" % (self.main, KEYS[m]) for m in mods]
            if mask:
                lines.append("mods %d" % mask)
            lines += ["key %d %d 1" % (self.main, KEYS[key]), "key %d %d 0" % (self.main, KEYS[key])]
            lines += ["key %d %d 0" % (self.main, KEYS[m]) for m in mods]
            if mask:
                lines.append("mods 0")
            self.c.send(*lines)
            time.sleep(0.1)

    def type_into_box(self, x, text):
        """Replaces the text of a toolbar box whose edit field is at panel
        column x, just above the picture."""
        self.click(self.screen_of((x, -20)))
        self.keys("ctrl+a", *text)
        time.sleep(0.3)

    def copies(self, n):
        self.type_into_box(560, str(n))

    def new_picture(self):
        """File, New: the menu is a popup of the main window."""
        self.keys("alt+f")
        deadline = time.time() + 15
        while not [w for w in self.c.windows() if w["role"] == "popup" and w["commits"]]:
            if time.time() > deadline:
                self.fail("the File menu did not open")
            time.sleep(0.2)
        self.keys("Return")
        while [w for w in self.c.windows() if w["role"] == "popup"]:
            if time.time() > deadline:
                self.fail("the File menu did not close")
            time.sleep(0.2)
        time.sleep(0.4)

    def mouse_stroke(self, points):
        first = self.screen_of(points[0])
        self.pointer((first[0] - 1, first[1]))
        time.sleep(0.15)
        self.c.send("button 1")
        time.sleep(0.15)
        for p in points:
            self.pointer(self.screen_of(p))
            time.sleep(0.15)
        self.c.send("button 0")
        time.sleep(0.4)

    # -- the pen --

    def pen_stroke(self, tool, points, pressures, burst):
        """Hovers to the start, presses there and moves through the points,
        each sample at its pressure in a frame of its own; the first point
        after the press only places the stroke. A burst reaches the program
        all at once: it is stopped while the samples are sent."""
        x, y = self.screen_of((points[0][0] - 1, points[0][1]))
        if tool not in self.proximity:
            self.c.send("prox %s %d %d %d" % (tool, self.main, x, y), "frame " + tool)
            self.proximity.add(tool)
        self.c.send("motion %s %d %d 0" % (tool, x, y), "frame " + tool)
        time.sleep(0.3)
        if burst:
            os.kill(self.app.pid, signal.SIGSTOP)
        try:
            self.c.send("motion %s %d %d %d" % (tool, x, y, pressures[0]), "down " + tool, "frame " + tool)
            samples = []
            for p, pressure in zip(points, pressures):
                sx, sy = self.screen_of(p)
                sample = ["motion %s %d %d %d" % (tool, sx, sy, pressure), "frame " + tool]
                if burst:
                    samples += sample
                else:
                    time.sleep(0.15)
                    self.c.send(*sample)
            if samples:
                self.c.send(*samples)
        finally:
            if burst:
                os.kill(self.app.pid, signal.SIGCONT)
        time.sleep(0.3)
        ex, ey = self.screen_of(points[-1])
        self.c.send("motion %s %d %d 0" % (tool, ex, ey), "up " + tool, "frame " + tool)
        time.sleep(0.3)

    def lift(self, tool):
        self.c.send("prox %s out" % tool, "frame " + tool)
        self.proximity.discard(tool)
        time.sleep(0.3)

    def quit(self):
        """Closes the main window; the program must end by itself, cleanly
        (in the sanitizer build that includes its leak check)."""
        self.c.send("close %d" % self.main)
        try:
            code = self.app.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("closing the main window did not end the program")
        if code != 0:
            self.fail("exit code %d after closing" % code)

    def close(self):
        if self.app.poll() is None:
            os.kill(self.app.pid, signal.SIGCONT)
            self.app.terminate()
            self.app.wait(timeout=10)
        self.errors.close()


def stroke_pressures():
    pressures = [pressure_for(6)] + [pressure_for(w) for w in WIDTHS]
    assert [width_of(p) for p in pressures[1:]] == WIDTHS
    return pressures


def scenario_tablet(s, c, failures):
    first = s.first_window()
    if first["title"] == "vorlix":
        text = s.read_start_box(first)
        print("start box reads %r" % text)
        if text != "0 1023":
            failures.append("start box %r" % text)
        s.close_window(first)
    else:
        print("no start box: the first window is %r" % first["title"])
        failures.append("no start box")
    s.main_window()
    if [w for w in s.shown_toplevels() if w["title"] == "vorlix"]:
        failures.append("a box besides the main window")

    # Desktops announce a pen only once it has been used over a window.
    c.send("tool add pen %d" % PEN_SERIAL)
    pressures = stroke_pressures()
    for copies in (16, 1):
        s.copies(copies)
        for burst in (False, True):
            s.new_picture()
            points = stroke_points(s, -120)
            blank = s.picture()
            for k in range(copies):
                if s.segment_widths(blank, points, copies, k) != [0] * len(WIDTHS):
                    s.fail("New left lines")
            s.pen_stroke("pen", points, pressures, burst)
            image = s.picture("%s-%d.png" % ("burst" if burst else "paced", copies))
            for k in ((0, 4, 8, 12) if copies == 16 else (0,)):
                label = "%s, %d cop%s, copy %d:" % ("burst" if burst else "paced", copies,
                                                   "ies" if copies > 1 else "y", k)
                expect_widths(label, WIDTHS, s.segment_widths(image, points, copies, k), failures)

    # One copy from here on, every stroke on one picture.
    s.new_picture()
    c.send("tool add eraser %d" % ERASER_SERIAL)
    rubbed = stroke_points(s, -240)
    s.pen_stroke("eraser", rubbed, pressures, burst=False)
    s.lift("eraser")

    held = stroke_points(s, -120)
    s.pen_stroke("pen", held, [pressure_for(9)] * len(held), burst=False)
    s.lift("pen")
    mouse = stroke_points(s, 0)
    s.mouse_stroke(mouse)

    # The pen goes away and comes back, as when its tablet sleeps.
    c.send("tool remove pen")
    time.sleep(0.3)
    c.send("tool add pen %d" % PEN_SERIAL)
    again = stroke_points(s, 120)
    s.pen_stroke("pen", again, pressures, burst=False)

    image = s.picture("eraser-lifted-again.png")
    expect_widths("eraser:", WIDTHS, s.segment_widths(image, rubbed, 1, 0), failures)
    expect_widths("pen at width 9:", [9] * len(WIDTHS), s.segment_widths(image, held, 1, 0), failures)
    expect_widths("mouse after the pen:", [0] * len(WIDTHS), s.segment_widths(image, mouse, 1, 0), failures)
    expect_widths("pen announced again:", WIDTHS, s.segment_widths(image, again, 1, 0), failures)


def scenario_without_tablet(s, c, failures, protocol):
    first = s.first_window()
    if first["title"] != "Vorlix":
        s.fail("the first window is %r, not the main window" % first["title"])
    s.main_window()
    points = stroke_points(s, -120)
    s.mouse_stroke(points)
    image = s.picture("mouse.png")
    for k in (0, 4, 8, 12):
        expect_widths("mouse, 16 copies, copy %d:" % k, [1] * len(WIDTHS),
                      s.segment_widths(image, points, 16, k), failures)
    if protocol:
        # A tablet plugged in later is read from the next start only: its
        # pen draws through Qt's pointer events, one pixel wide.
        c.send("tablet add " + TABLET, "tool add pen %d" % PEN_SERIAL)
        s.new_picture()
        pen = stroke_points(s, 120)
        s.pen_stroke("pen", pen, stroke_pressures(), burst=False)
        s.lift("pen")
        image = s.picture("late-pen.png")
        expect_widths("pen plugged in later:", [1] * len(WIDTHS), s.segment_widths(image, pen, 16, 0),
                      failures)
    if [w for w in s.c.windows() if w["title"] == "vorlix"]:
        failures.append("a box appeared")
    # And the mouse still draws.
    s.new_picture()
    again = stroke_points(s, 0)
    s.mouse_stroke(again)
    expect_widths("mouse at the end:", [1] * len(WIDTHS), s.segment_widths(s.picture(), again, 16, 0), failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("compositor")
    parser.add_argument("scenario", choices=("tablet", "no-tablet", "no-protocol"))
    parser.add_argument("--keep")
    args = parser.parse_args()
    desktop_session.require("tesseract", "convert")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    failures = []
    # The compositor's socket and the program's runtime files: a folder of
    # mode 0700, as Qt insists.
    with tempfile.TemporaryDirectory(prefix="vorlix-wayland-") as runtime:
        c = Compositor(args.compositor, runtime, tablet_protocol=args.scenario != "no-protocol")
        try:
            if args.scenario == "tablet":
                c.send("tablet add " + TABLET)
            s = Session(c, os.path.abspath(args.program), args.keep)
            try:
                if args.scenario == "tablet":
                    scenario_tablet(s, c, failures)
                else:
                    scenario_without_tablet(s, c, failures, protocol=args.scenario == "no-tablet")
                s.quit()
            finally:
                s.close()
        finally:
            if not c.close():
                failures.append("the compositor ended with code %d" % c.proc.returncode)
    if failures:
        raise SystemExit("wrong: %s" % failures)


if __name__ == "__main__":
    main()
