#!/usr/bin/env python3
"""Makes the picture at the top of the README from the real program: Vorlix
on an Xvfb with openbox (so the window is maximized and framed), a
kaleidoscope drawn through the X server with xdotool (strokes and fills in
five colours, with 8, 12 and 16 turned copies), and a screenshot.

    scripts/picture.py [--build DIR] [PNG]

DIR is the build folder (build/ by default; scripts/start.sh builds the
program there), PNG where the picture goes (doc/vorlix.png by default, the
one the README shows). Needs Xvfb, openbox, xdotool and ImageMagick (the
test part of scripts/setup.sh). Fails when a colour it drew is missing from
the picture, so a toolbar that moved cannot give a blank picture unseen."""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The tests' reading of screenshots.
sys.path.insert(0, os.path.join(top, "tests", "support"))
from desktop_session import Image  # noqa: E402
parser = argparse.ArgumentParser()
parser.add_argument("--build", default=os.path.join(top, "build"))
parser.add_argument("png", nargs="?", default=os.path.join(top, "doc", "vorlix.png"))
options = parser.parse_args()

# The colours as the colour box names them, and as they show on the screen.
NAVY, YELLOW, RED, GREEN, SKY = "clNavy", "clYellow", "clRed", "clGreen", "clSkyBlue"
RGB = {NAVY: (0, 0, 128), YELLOW: (255, 255, 0), RED: (255, 0, 0), GREEN: (0, 128, 0), SKY: (166, 202, 240)}
# Toolbar controls, in pixels from the picture's top left corner (they sit
# just above it).
COLOUR_BOX, DRAW, FILL, PEN_SIZE, COPIES = (80, -20), (192, -20), (244, -20), (360, -20), (560, -20)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], env=env, check=True)


def screenshot():
    """The screen as (width, height, RGB bytes)."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        subprocess.run(["import", "-window", "root", "-depth", "8", f.name], env=env, check=True)
        shot = Image.read(f.name)
    return shot.w, shot.h, shot.raw


def picture_box(shot):
    """The empty picture: the longest run of rows that are mostly white, and
    the columns white in its middle row."""
    w, h, raw = shot
    white = b"\xff\xff\xff"

    def is_white(x, y):
        return raw[(y * w + x) * 3:(y * w + x) * 3 + 3] == white

    rows = [y for y in range(h) if sum(is_white(x, y) for x in range(0, w, 4)) > 0.8 * w / 4]
    runs, start = [], rows[0]
    for a, b in zip(rows, rows[1:] + [None]):
        if b != a + 1:
            runs.append((a - start, start, a + 1))
            start = b
    _, top_row, bottom = max(runs)
    middle = (top_row + bottom) // 2
    columns = [x for x in range(w) if is_white(x, middle)]
    return columns[0], top_row, columns[-1] + 1, bottom


def at(p):
    return panel[0] + round(p[0]), panel[1] + round(p[1])


def click(p):
    xdotool("mousemove", *at(p), "click", 1)
    time.sleep(0.3)


def colour(name):
    # The list opens on a click; typing a name picks it.
    click(COLOUR_BOX)
    xdotool("type", "--delay", 30, name)
    xdotool("key", "Return")
    time.sleep(0.3)


def type_into(box, text):
    click(box)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", 50, text)
    time.sleep(0.3)


def stroke(points):
    # Pressed one pixel before the first point: the first move after a
    # press only records where the pointer is.
    x, y = at(points[0])
    moves = []
    for p in points:
        moves += ["mousemove", *at(p), "sleep", "0.01"]
    xdotool("mousemove", x - 1, y, "sleep", "0.1", "mousedown", 1, "sleep", "0.1", *moves, "mouseup", 1)
    time.sleep(0.3)


def fill(p):
    # A press fills where it is, the moves after it each turned copy.
    stroke([p, (p[0] + 1, p[1])])


def polar(r, a):
    return centre[0] + r * math.cos(a), centre[1] + r * math.sin(a)


xvfb_display = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(xvfb_display[1]), "-screen", "0", "1024x720x24",
                         "-nolisten", "tcp"], pass_fds=[xvfb_display[1]], stderr=subprocess.DEVNULL)
os.close(xvfb_display[1])
number = os.read(xvfb_display[0], 16).decode().strip()
assert number, "Xvfb did not start"
env = dict(os.environ, DISPLAY=":" + number)
for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
    env.pop(name, None)
wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
app = None
try:
    time.sleep(0.5)
    app = subprocess.Popen([os.path.join(options.build, "app", "vorlix")], env=env)
    deadline = time.time() + 30
    while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vorlix$"], env=env,
                         capture_output=True).returncode != 0:
        if app.poll() is not None or time.time() > deadline:
            raise SystemExit("no Vorlix window (exit code %s)" % app.poll())
        time.sleep(0.2)
    time.sleep(1.0)
    panel = picture_box(screenshot())
    width, height = panel[2] - panel[0], panel[3] - panel[1]
    assert width > 900 and height > 550, "not maximized: %s" % (panel,)
    centre = (width // 2, height // 2)

    # Eight navy leaves, filled yellow.
    type_into(COPIES, "8")
    type_into(PEN_SIZE, "3")
    colour(NAVY)
    stroke([(centre[0] + 40 + 190 * (1 - math.cos(t)) / 2, centre[1] + 60 * math.sin(t) * (1 - math.cos(t)) / 2)
            for t in (2 * math.pi * i / 72 for i in range(73))])
    click(FILL)
    colour(YELLOW)
    fill((centre[0] + 135, centre[1]))
    # A red zigzag ring of sixteen, and the space between it and the leaves
    # filled sky blue.
    click(DRAW)
    type_into(COPIES, "16")
    type_into(PEN_SIZE, "2")
    colour(RED)
    stroke([polar(250 + 25 * (i % 2), 2 * math.pi / 16 * i / 2) for i in range(3)])
    click(FILL)
    colour(SKY)
    fill(polar(240, math.pi / 8))
    # Twelve green arms about the middle.
    click(DRAW)
    type_into(COPIES, "12")
    type_into(PEN_SIZE, "4")
    colour(GREEN)
    stroke([polar(14 + 2.5 * i, i * 0.045) for i in range(21)])
    xdotool("mousemove", 1020, 716)
    time.sleep(0.5)

    shot = screenshot()
    w, _, raw = shot
    seen = {name: 0 for name in RGB}
    wanted = {bytes(rgb): name for name, rgb in RGB.items()}
    for y in range(panel[1], panel[3]):
        row = raw[(y * w + panel[0]) * 3:(y * w + panel[2]) * 3]
        for i in range(0, len(row), 3):
            name = wanted.get(row[i:i + 3])
            if name:
                seen[name] += 1
    missing = [name for name, n in seen.items() if n < 100]
    if missing:
        raise SystemExit("missing from the picture: %s (pixels of each colour: %s)" % (missing, seen))
    os.makedirs(os.path.dirname(os.path.abspath(options.png)), exist_ok=True)
    subprocess.run(["import", "-window", "root", "-strip", options.png], env=env, check=True)
    print("picture: %s, pixels of each colour: %s" % (options.png, seen))
finally:
    for proc in (app, wm, xvfb):
        if proc and proc.poll() is None:
            proc.terminate()
            proc.wait(timeout=10)
