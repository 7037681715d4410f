#!/usr/bin/env python3
"""The real program with its real tablet driver on a real Xorg server whose
pens come from the inputtest driver. The program is driven only through the
server (the pens' sockets, xdotool for mouse and keys) and read only from
what the server shows: screenshots, and OCR for the start box.

    xorg_pen_test.py PROGRAM SCENARIO [--layout PROBE] [--screenshot PNG]

--layout checks the pens' protocol records against the server's header
first (inputtest_layout.cpp prints it); --screenshot keeps the screen as it
was when the widths were read.

Scenarios: strokes, lifted-pen-and-eraser, no-pen. Exits 77 (skipped) when
no Xorg can be started here, except under CI=true, where that fails.
Imported, it gives other tests Session: the program on a server, its start
box answered, its picture found, pen and mouse strokes drawn.
"""

import argparse
import math
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import desktop_session  # noqa: E402
import xorgpen  # noqa: E402

STYLUS = "Vorlix test stylus"
ERASER = "Vorlix test eraser"
BLACK = (0, 0, 0)
SEGMENT = 40
# Widths far from any step: the driver scales 0..1000 to 0..1023, the
# program divides by 64, so each pressure aims at the middle of its step.
WIDTHS = [15, 4, 12, 9, 15, 4, 12]


def pressure_for(width):
    return round((64 * width + 32) * xorgpen.PRESSURE_MAX / 1023)


def width_of(pressure):
    return round(pressure * 1023 / xorgpen.PRESSURE_MAX) >> 6


def run(env, *args):
    return subprocess.run(args, check=True, capture_output=True, text=True, env=env).stdout


class Screen:
    def __init__(self, env, keep=None):
        self.env = env
        self.keep = keep

    def shot(self, keep=False):
        """The whole screen once it stopped changing (a busy machine may
        still be drawing); kept as the scenario's screenshot when asked."""
        last = None
        deadline = time.time() + 10
        while True:
            with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
                subprocess.run(["import", "-window", "root", "-depth", "8", f.name], env=self.env, check=True,
                               capture_output=True)
                data = open(f.name, "rb").read()
                if data == last or time.time() > deadline:
                    if keep and self.keep:
                        subprocess.run(["convert", f.name, self.keep], check=True)
                    break
            last = data
            time.sleep(0.2)
        parts = data.split(maxsplit=4)
        assert parts[0] == b"P6", parts[0]
        return Image(int(parts[1]), int(parts[2]), parts[4])


class Image:
    def __init__(self, w, h, raw):
        self.w, self.h, self.raw = w, h, raw

    def at(self, x, y):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return None
        i = (y * self.w + x) * 3
        return tuple(self.raw[i:i + 3])

    def white_box(self):
        """The empty picture: the longest run of mostly white rows, and the
        columns mostly white within it."""
        return desktop_session.white_box((self.w, self.h, self.raw))

    def thickness(self, x, y, vertical):
        """The black run across a line near (x, y): counted along a column
        for a horizontal line, along a row for a vertical one. 0 when no
        black pixel is within 3 pixels."""
        step = (0, 1) if vertical else (1, 0)
        for d in (0, 1, -1, 2, -2, 3, -3):
            px, py = x + d * step[0], y + d * step[1]
            if self.at(px, py) == BLACK:
                break
        else:
            return 0
        n = 1
        for sign in (1, -1):
            k = 1
            while self.at(px + sign * k * step[0], py + sign * k * step[1]) == BLACK:
                k += 1
            n += k - 1
        return n


def ocr(image_path):
    """Tesseract's words with their centres, in the image's pixels. Small
    dialog text reads best scaled up; a button's caption beside its icon
    reads best in black and white, so each way is tried in turn."""
    words = []
    with tempfile.TemporaryDirectory() as d:
        big = os.path.join(d, "big.png")
        for scale, threshold in ((300, None), (400, "50%"), (300, "50%")):
            args = ["convert", image_path, "-colorspace", "gray", "-resize", "%d%%" % scale]
            if threshold:
                args += ["-threshold", threshold]
            subprocess.run(args + ["-bordercolor", "white", "-border", "20", big], check=True)
            tsv = subprocess.run(["tesseract", big, "stdout", "--psm", "6", "tsv"], check=True,
                                 capture_output=True, text=True).stdout
            found = []
            for line in tsv.splitlines()[1:]:
                f = line.split("\t")
                if len(f) == 12 and f[11].strip():
                    left, top, w, h = (int(v) for v in f[6:10])
                    found.append((f[11].strip(), ((left + w / 2) - 20) * 100 // scale,
                                  ((top + h / 2) - 20) * 100 // scale, (f[2], f[4])))
            words.append(found)
    return words


class Session:
    """Openbox and the program on a server, and what the program shows."""

    def __init__(self, server, program, shot_path):
        """With program None only the window manager starts, and attach()
        hands over a program that another helper started on the server."""
        self.env = server.env
        self.screen = Screen(self.env, shot_path)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        self.app = None
        if program:
            errors = tempfile.TemporaryFile(mode="w+")
            self.attach(subprocess.Popen([program], env=self.env, stderr=errors), errors)

    def attach(self, app, errors):
        """app: the program's process; errors: the file its stderr goes to."""
        self.app, self.errors = app, errors

    def close(self):
        if self.app and self.app.poll() is None:
            os.kill(self.app.pid, signal.SIGCONT)
            self.app.terminate()
            self.app.wait(timeout=10)
        self.wm.terminate()
        self.wm.wait(timeout=10)

    def windows(self):
        """Visible windows by exact name."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=self.env,
                             capture_output=True, text=True).stdout.split()
        named = {}
        for wid in out:
            name = subprocess.run(["xdotool", "getwindowname", wid], env=self.env, capture_output=True,
                                  text=True).stdout.strip()
            named.setdefault(name, wid)
        return named

    def wait_window(self, name, timeout=30):
        deadline = time.time() + timeout
        while name not in self.windows():
            if self.app.poll() is not None or time.time() > deadline:
                self.errors.seek(0)
                raise AssertionError("no window %r (exit code %s; windows %s): %s"
                                     % (name, self.app.poll(), list(self.windows()), self.errors.read()[-3000:]))
            time.sleep(0.2)
        time.sleep(0.5)
        return self.windows()[name]

    def answer_start_box(self):
        """Reads the start box by OCR and clicks its OK; gives its text."""
        box = self.wait_window("vorlix")
        # xwininfo's position is the window's own; xdotool's counts the
        # window manager's frame in twice.
        info = run(self.env, "xwininfo", "-id", box)
        g = {k: int(line.split(":")[1]) for line in info.splitlines()
             for k in ("X", "Y") if line.strip().startswith("Absolute upper-left %s:" % k)}
        with tempfile.NamedTemporaryFile(suffix=".png") as f:
            subprocess.run(["import", "-window", box, f.name], env=self.env, check=True, capture_output=True)
            readings = ocr(f.name)
        # The first reading is the one for the text; any may find the button.
        lines = {}
        for word, _, _, line in readings[0]:
            if word != "OK":
                lines.setdefault(line, []).append(word)
        text = " / ".join(" ".join(words) for words in lines.values())
        ok = [w for reading in readings for w in reading if w[0] == "OK"]
        assert ok, "no OK button read in the box: %s" % readings
        run(self.env, "xdotool", "mousemove", str(g["X"] + int(ok[0][1])), str(g["Y"] + int(ok[0][2])),
            "click", "1")
        return text

    def main_window(self):
        self.wait_window("Vorlix")
        assert "vorlix" not in self.windows(), "a box is still open"
        time.sleep(0.5)
        picture = self.screen.shot()
        left, top, right, bottom = picture.white_box()
        assert right - left > 900 and bottom - top > 600, "not maximized: %s" % ((left, top, right, bottom),)
        self.panel = (left, top, right, bottom)
        self.centre = ((right - left) // 2, (bottom - top) // 2)

    def screen_of(self, p):
        return self.panel[0] + p[0], self.panel[1] + p[1]

    def type_into_box(self, x, text):
        """Replaces the text of a toolbar box whose edit field is at panel
        column x, just above the picture."""
        sx, sy = self.screen_of((x, -20))
        run(self.env, "xdotool", "mousemove", str(sx), str(sy), "click", "1")
        time.sleep(0.2)
        run(self.env, "xdotool", "key", "ctrl+a")
        run(self.env, "xdotool", "type", "--delay", "50", text)
        time.sleep(0.3)

    def copies(self, n):
        self.type_into_box(560, str(n))

    def pen_size(self, n):
        self.type_into_box(360, str(n))

    def new_picture(self):
        run(self.env, "xdotool", "key", "alt+f")
        time.sleep(0.4)
        run(self.env, "xdotool", "key", "Return")
        time.sleep(0.4)

    def mouse_stroke(self, points):
        first = self.screen_of(points[0])
        run(self.env, "xdotool", "mousemove", str(first[0] - 1), str(first[1]))
        time.sleep(0.15)
        run(self.env, "xdotool", "mousedown", "1")
        time.sleep(0.15)
        for p in points:
            s = self.screen_of(p)
            run(self.env, "xdotool", "mousemove", str(s[0]), str(s[1]))
            time.sleep(0.15)
        run(self.env, "xdotool", "mouseup", "1")
        time.sleep(0.4)

    def pen_stroke(self, pen, points, pressures, burst):
        """Hovers to the start, presses there and moves through the points,
        each sample at its pressure; the first point after the press only
        places the stroke (the program draws from the second move on).
        A burst reaches the program all at once, as when it was busy."""
        start = self.screen_of((points[0][0] - 1, points[0][1]))
        pen.enter(*start)
        pen.move(*start, 0)
        pen.sync()
        time.sleep(0.3)
        if burst:
            os.kill(self.app.pid, signal.SIGSTOP)
        try:
            pen.press(*start, pressures[0])
            pen.sync()
            for p, pressure in zip(points, pressures):
                if not burst:
                    time.sleep(0.15)
                pen.move(*self.screen_of(p), pressure)
                pen.sync()
        finally:
            if burst:
                os.kill(self.app.pid, signal.SIGCONT)
        time.sleep(0.3)
        end = self.screen_of(points[-1])
        pen.move(*end, 0)
        pen.release(*end)
        pen.sync()
        time.sleep(0.3)

    def segment_widths(self, image, points, copies, k):
        """Each segment's thickness on copy k, measured at its middle."""
        cx, cy = self.centre
        angle = k * 6.28 / copies
        c, s = math.cos(angle), math.sin(angle)
        vertical = abs(c) >= abs(s)
        got = []
        for a, b in zip(points, points[1:]):
            dx, dy = (a[0] + b[0]) / 2 - cx, (a[1] + b[1]) / 2 - cy
            x, y = self.screen_of((round(c * dx - s * dy) + cx, round(c * dy + s * dx) + cy))
            got.append(image.thickness(x, y, vertical))
        return got


def stroke_points(session, dy):
    cx, cy = session.centre
    return [(cx + 40 + SEGMENT * i, cy + dy) for i in range(len(WIDTHS) + 1)]


def expect_widths(label, want, got, failures):
    # A width of 0 draws one pixel, as 1 does.
    ok = all(abs(max(w, 1) - g) <= 1 for w, g in zip(want, got))
    print("%-26s wanted %s, seen %s%s" % (label, want, got, "" if ok else "   <-- WRONG"))
    if not ok:
        failures.append(label)


def scenario_strokes(program, shot):
    failures = []
    with xorgpen.XorgServer(pens=[STYLUS]) as x:
        s = Session(x, program, shot)
        try:
            text = s.answer_start_box()
            print("start box reads %r" % text)
            assert text == "0 1023", text
            s.main_window()
            pen = x.pen(STYLUS)
            first = pressure_for(6)
            pressures = [first] + [pressure_for(w) for w in WIDTHS]
            want = [width_of(p) for p in pressures[1:]]
            assert want == WIDTHS, want
            for copies in (16, 1):
                s.copies(copies)
                for burst in (False, True):
                    s.new_picture()
                    points = stroke_points(s, -120)
                    # The last stroke is gone, or it could stand in for this one.
                    blank = s.screen.shot()
                    for k in range(copies):
                        assert s.segment_widths(blank, points, copies, k) == [0] * len(WIDTHS), "New left lines"
                    s.pen_stroke(pen, points, pressures, burst)
                    image = s.screen.shot(keep=copies == 16 and burst)
                    for k in ((0, 4, 8, 12) if copies == 16 else (0,)):
                        label = "%s, %d cop%s, copy %d:" % ("burst" if burst else "paced", copies,
                                                           "ies" if copies > 1 else "y", k)
                        expect_widths(label, want, s.segment_widths(image, points, copies, k), failures)
        finally:
            s.close()
    return failures


def scenario_lifted_pen_and_eraser(program, shot):
    failures = []
    with xorgpen.XorgServer(pens=[STYLUS, ERASER]) as x:
        s = Session(x, program, shot)
        try:
            s.answer_start_box()
            s.main_window()
            s.copies(1)
            pen = x.pen(STYLUS)
            points = stroke_points(s, -200)
            s.pen_stroke(pen, points, [pressure_for(9)] * len(points), burst=False)
            # Lifting: pressure 0, then out of proximity.
            end = s.screen_of(points[-1])
            pen.move(*end, 0)
            pen.leave(*end)
            pen.sync()
            time.sleep(0.3)

            mouse = stroke_points(s, -100)
            s.mouse_stroke(mouse)
            s.pen_size(7)
            chosen = stroke_points(s, 0)
            s.mouse_stroke(chosen)

            eraser = x.pen(ERASER)
            rubbed = stroke_points(s, 100)
            s.pen_stroke(eraser, rubbed, [pressure_for(6)] + [pressure_for(w) for w in WIDTHS], burst=False)

            image = s.screen.shot(keep=True)
            expect_widths("pen at width 9:", [9] * len(WIDTHS), s.segment_widths(image, points, 1, 0), failures)
            expect_widths("mouse after the pen:", [0] * len(WIDTHS), s.segment_widths(image, mouse, 1, 0), failures)
            expect_widths("mouse at pen size 7:", [7] * len(WIDTHS), s.segment_widths(image, chosen, 1, 0), failures)
            expect_widths("eraser:", WIDTHS, s.segment_widths(image, rubbed, 1, 0), failures)
        finally:
            s.close()
    return failures


def scenario_no_pen(program, shot):
    failures = []
    with xorgpen.XorgServer(pens=[]) as x:
        s = Session(x, program, shot)
        try:
            s.main_window()
            assert "vorlix" not in s.windows()
            points = stroke_points(s, -120)
            s.mouse_stroke(points)
            image = s.screen.shot(keep=True)
            for k in (0, 4, 8, 12):
                expect_widths("mouse, 16 copies, copy %d:" % k, [1] * len(WIDTHS),
                              s.segment_widths(image, points, 16, k), failures)
        finally:
            s.close()
    return failures


SCENARIOS = {
    "strokes": scenario_strokes,
    "lifted-pen-and-eraser": scenario_lifted_pen_and_eraser,
    "no-pen": scenario_no_pen,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("scenario", choices=SCENARIOS)
    parser.add_argument("--layout")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    if args.layout:
        xorgpen.check_layout(args.layout)
    xorgpen.skip_unless_available()
    failures = SCENARIOS[args.scenario](args.program, args.screenshot)
    if failures:
        raise SystemExit("wrong widths: %s" % failures)
    if args.screenshot:
        print("screenshot: " + args.screenshot)


if __name__ == "__main__":
    main()
