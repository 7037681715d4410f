#!/usr/bin/env python3
"""Starts the real program under a real X server, drags a stroke with the
mouse through the X server, takes a screenshot and checks the N turned
copies against an independent computation of the rotation.

    xvfb_smoke.py [--shot PNG] [--desktop-entry FILE] COMMAND...

COMMAND starts the program (the program itself, or a way into a root where
it is installed); it gets DISPLAY in its environment. With a desktop entry,
its StartupWMClass must name the window's class, or desktops cannot tell
which entry (and icon) the window belongs to."""

import argparse
import math
import os
import subprocess
import tempfile
import time

import desktop_session
from desktop_session import start_xvfb, stop, wait_until

parser = argparse.ArgumentParser()
parser.add_argument("--shot", help="keep the screenshot after the stroke here")
parser.add_argument("--desktop-entry", help="the program's desktop entry")
parser.add_argument("command", nargs=argparse.REMAINDER)
options = parser.parse_args()
if options.command[:1] == ["--"]:
    options.command = options.command[1:]
if not options.command:
    parser.error("no command")
shot_path = options.shot


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def screenshot(env):
    return desktop_session.screenshot(env, shot_path)


def check_window_class(env, entry):
    wanted = [line.split("=", 1)[1].strip() for line in open(entry) if line.startswith("StartupWMClass=")]
    window = run("xdotool", "search", "--onlyvisible", "--name", "^Vorlix$", env=env).split()[0]
    # WM_CLASS(STRING) = "instance", "class"
    classes = run("xprop", "-id", window, "WM_CLASS", env=env).split("=", 1)[1].replace('"', "").split(",")
    assert wanted == [classes[-1].strip()], (wanted, classes)


def main():
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    # A window manager, without which no window is maximized.
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    errors = tempfile.TemporaryFile(mode="w+")
    app = subprocess.Popen(options.command, env=env, stderr=errors)
    try:
        def shown():
            if app.poll() is not None:
                fail("the program ended")
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vorlix$"], env=env,
                                  capture_output=True).returncode == 0

        def fail(message):
            errors.seek(0)
            raise SystemExit("%s, no window (exit code %s): %s" % (message, app.poll(), errors.read()[-3000:]))
        wait_until(shown, "window", fail=fail)
        if options.desktop_entry:
            check_window_class(env, options.desktop_entry)
        time.sleep(1.0)
        before = screenshot(env)
        left, top, right, bottom = before.white_box()
        # The white area may end one pixel short where sampling skipped it.
        width, height = right - left, bottom - top
        # Maximized on the 1280 x 800 screen: the picture spans nearly all of it.
        assert width > 1200 and height > 600, (left, top, right, bottom)
        cx, cy = width // 2, height // 2
        n = 16
        p0 = (cx + 60, cy - 20)
        p1 = (cx + 110, cy - 20)
        # Press one pixel before p0: the first move after a press only
        # records its position, the second draws from it.
        run("xdotool", "mousemove", str(left + p0[0] - 1), str(top + p0[1]), env=env)
        time.sleep(0.2)
        run("xdotool", "mousedown", "1", env=env)
        time.sleep(0.2)
        for p in (p0, p1):
            run("xdotool", "mousemove", str(left + p[0]), str(top + p[1]), env=env)
            time.sleep(0.3)
        run("xdotool", "mouseup", "1", env=env)
        time.sleep(0.5)
        after = screenshot(env)

        # Independent turn of the segment about the panel centre.
        misses = []
        angle = 0.0
        for k in range(n):
            c, s = math.cos(angle), math.sin(angle)
            for t in (0.25, 0.5, 0.75):
                dx = p0[0] + t * (p1[0] - p0[0]) - cx
                dy = p0[1] + t * (p1[1] - p0[1]) - cy
                x = round(c * dx - s * dy) + cx
                y = round(c * dy + s * dx) + cy
                near = [after.at(left + x + i, top + y + j) for i in (-1, 0, 1) for j in (-1, 0, 1)]
                if (0, 0, 0) not in near:
                    misses.append((k, t, x, y))
            angle += 6.28 / n
        corner = after.at(left + 2, top + 2)
        assert corner == (255, 255, 255), corner
        if misses:
            raise SystemExit("copies missing at %s" % misses)
        black = sum(1 for y in range(top, bottom) for x in range(left, right)
                    if after.at(x, y) == (0, 0, 0))
        # 16 copies of a 51-pixel segment: from 51 pixels when axis-aligned
        # down to about 36 at 45 degrees.
        assert 16 * 35 <= black <= 16 * 51, black
        # Closing the window ends the program at once, without a question.
        run("xdotool", "search", "--name", "^Vorlix$", "windowactivate", "--sync", env=env)
        run("xdotool", "key", "alt+F4", env=env)
        code = app.wait(timeout=20)
        errors.seek(0)
        assert code == 0, (code, errors.read()[-3000:])
        print("smoke: %d copies found, %d black pixels, panel %dx%d, closed with %d"
              % (n, black, width, height, code))
    finally:
        stop(app)
        stop(wm)
        stop(xvfb)


main()
