#!/usr/bin/env python3
"""Runs the real program as a Wayland client of a real compositor: Weston
with its X11 backend inside an Xvfb. Pointer and keys are driven with
xdotool on the outer X server, so they reach the program through Weston, and
what it shows is checked on screenshots of the outer server: the maximized
window, a stroke, a stroke that leaves the window with the button held and
is released outside it, File Save with its dialog and "Done!" box, File Open
of a file that is no picture with the error box, and the window's close
button.

    wayland_weston.py PROGRAM            the whole session
    wayland_weston.py PROGRAM --fallback a Wayland session whose compositor
                                         is gone: the window opens on X11
"""

import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

import desktop_session
from desktop_session import (BLACK, expect_clean_exit, screenshot, start_xvfb, stop, wait_until,
                             wait_while_running, xdotool)

# Weston's output inside the 1280 x 800 Xvfb, at its top-left corner, with
# its desktop shell's panel across the top.
OUTPUT_W, OUTPUT_H, SHELL_PANEL_H = 1200, 760, 32
N = 16  # the program's copies at start


class Session:
    def __init__(self, program):
        self.program = os.path.abspath(program)
        self.runtime = tempfile.TemporaryDirectory(prefix="vorlix-wayland-")
        self.xvfb, self.display = start_xvfb()
        self.x_env = dict(os.environ, DISPLAY=self.display)
        self.socket = "vorlix-%d" % os.getpid()
        self.weston = self.app = None
        self.log = tempfile.TemporaryFile(mode="w+")
        self.weston_log = None

    def start_weston(self):
        env = dict(self.x_env, XDG_RUNTIME_DIR=self.runtime.name)
        self.weston_log = open(os.path.join(self.runtime.name, "weston.log"), "w+")
        self.weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--socket=" + self.socket, "--no-config", "--use-pixman",
             "--width=%d" % OUTPUT_W, "--height=%d" % OUTPUT_H, "--idle-time=0"],
            env=env, stdout=self.weston_log, stderr=subprocess.STDOUT)
        wait_until(lambda: self.weston_alive() and os.path.exists(os.path.join(self.runtime.name, self.socket)),
                   "Weston socket", interval=0.1, fail=self.weston_failed)
        # Programs start once the desktop is up, as in a session. Weston sizes
        # a maximized window by the room its shell's panel leaves, and does
        # not size it again when the panel comes later: a window maximized
        # before the panel would run below the screen. The screen stays black
        # until the shell shows its desktop.
        wait_until(lambda: self.weston_alive()
                   and screenshot(self.x_env).at(OUTPUT_W // 2, SHELL_PANEL_H // 2) != BLACK,
                   "Weston desktop shell", interval=0.1, fail=self.weston_failed)

    def weston_alive(self):
        if self.weston.poll() is not None:
            self.weston_failed("Weston ended")
        return True

    def weston_failed(self, message):
        self.weston_log.seek(0)
        raise SystemExit("%s: %s" % (message, self.weston_log.read()[-3000:]))

    def start_program(self, wayland_display):
        # A Wayland session as desktops set it up, with an X server beside it
        # for X11 programs; nothing tells Qt which platform to take.
        env = {k: v for k, v in self.x_env.items() if k != "QT_QPA_PLATFORM"}
        env.update(XDG_RUNTIME_DIR=self.runtime.name, WAYLAND_DISPLAY=wayland_display,
                   XDG_SESSION_TYPE="wayland", WAYLAND_DEBUG="client")
        self.app = subprocess.Popen([self.program], env=env, stderr=self.log, cwd=self.runtime.name)

    def protocol(self):
        """The program's side of the Wayland conversation so far."""
        self.log.seek(0)
        return self.log.read()

    def wait(self, condition, what, timeout=30, interval=0.2):
        """wait_until, failing at once when the program has ended."""
        return wait_while_running(self.app, condition, what, timeout, interval, self.fail)

    def fail(self, message):
        if os.environ.get("VORLIX_WAYLAND_SHOTS"):
            screenshot(self.x_env, os.path.join(os.environ["VORLIX_WAYLAND_SHOTS"], "wayland-failed.png"))
        raise SystemExit("%s (program exit code %s); its last words: %s"
                         % (message, self.app.poll(), self.protocol()[-2000:]))

    def shot(self):
        return screenshot(self.x_env)

    def move(self, x, y, pause=0.25):
        xdotool(self.x_env, "mousemove", x, y)
        time.sleep(pause)

    def park(self):
        """The pointer over the shell's panel, off the picture: Weston draws
        the pointer into the screen that the screenshots show."""
        self.move(OUTPUT_W // 2, SHELL_PANEL_H // 2, 0.4)

    def keys(self, *keys, pause=0.6):
        xdotool(self.x_env, "key", "--delay", 80, *keys)
        time.sleep(pause)

    def type(self, text):
        xdotool(self.x_env, "type", "--delay", 20, text)

    def close(self):
        stop(self.app)
        stop(self.weston)
        stop(self.xvfb)
        if self.weston_log:
            self.weston_log.close()
        self.log.close()
        self.runtime.cleanup()


def x11_window_named(env, name):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], env=env,
                          capture_output=True).returncode == 0


def wait_for_picture(s, what):
    """The empty picture of the maximized window, as (left, top, right, bottom)."""
    def wide():
        box = s.shot().white_box()
        return box and box[2] - box[0] > 0.9 * OUTPUT_W
    s.wait(wide, what, interval=0.3)
    time.sleep(0.5)
    return s.shot().white_box()


def turned(p, centre, k):
    """Point p turned by k steps of 6.28 / N about centre, computed apart
    from the program."""
    a = k * 6.28 / N
    dx, dy = p[0] - centre[0], p[1] - centre[1]
    return (round(math.cos(a) * dx - math.sin(a) * dy) + centre[0],
            round(math.cos(a) * dy + math.sin(a) * dx) + centre[1])


def drawn_near(img, x, y):
    return BLACK in [img.at(x + i, y + j) for i in (-1, 0, 1) for j in (-1, 0, 1)]


def copies_of(img, box, p0, p1, margin=3):
    """For each turned copy of segment p0-p1 (panel coordinates) that lies
    inside the picture: whether it was drawn."""
    left, top, right, bottom = box
    centre = ((right - left) // 2, (bottom - top) // 2)
    found = {}
    for k in range(N):
        points = [turned((p0[0] + t * (p1[0] - p0[0]), p0[1] + t * (p1[1] - p0[1])), centre, k)
                  for t in (0.25, 0.5, 0.75)]
        if all(margin <= x < right - left - margin and margin <= y < bottom - top - margin for x, y in points):
            found[k] = all(drawn_near(img, left + x, top + y) for x, y in points)
    return found


def settled(s, box):
    """A screenshot once the picture on it has stopped changing: Weston
    shows what the program drew a frame or more later, and later still on a
    busy machine."""
    last = [s.shot()]

    def still():
        img = s.shot()
        same = img.rows(box) == last[0].rows(box)
        last[0] = img
        return img if same else None
    time.sleep(0.3)
    return wait_until(still, "end to the picture's changes", timeout=10, interval=0.3, fail=s.fail)


def black_pixels(img, box):
    rgb = img.rows(box)
    return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == b"\0\0\0")


def read_bmp(path):
    """Width, height and RGB rows, top down, of a 24- or 32-bit BMP file."""
    data = open(path, "rb").read()
    assert data[:2] == b"BM", data[:2]
    offset, = struct.unpack_from("<I", data, 10)
    w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits in (24, 32), bits
    step, stride = bits // 8, (w * bits // 8 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        row = data[offset + y * stride:offset + y * stride + w * step]
        rgb = bytearray(w * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::step], row[1::step], row[0::step]
        rows.append(bytes(rgb))
    if h > 0:
        rows.reverse()
    return w, abs(h), b"".join(rows)


def stroke_inside(s, box, dy=0):
    """A stroke of one segment, `dy` below the first one; gives the black
    pixels it added."""
    left, top, right, bottom = box
    cx, cy = (right - left) // 2, (bottom - top) // 2
    p0, p1 = (cx + 60, cy - 20 + dy), (cx + 110, cy - 20 + dy)
    black_before = black_pixels(settled(s, box), box)
    # The first move after a press only records where it is.
    s.move(left + p0[0] - 1, top + p0[1])
    xdotool(s.x_env, "mousedown", 1)
    time.sleep(0.2)
    for p in (p0, p1):
        s.move(left + p[0], top + p[1], 0.3)
    xdotool(s.x_env, "mouseup", 1)
    s.park()
    img = settled(s, box)
    found = copies_of(img, box, p0, p1)
    if len(found) != N or not all(found.values()):
        s.fail("stroke copies missing: %s" % found)
    black = black_pixels(img, box) - black_before
    # 16 copies of a 51-pixel segment: from 51 pixels when axis-aligned
    # down to about 36 at 45 degrees.
    if not 16 * 35 <= black <= 16 * 51:
        s.fail("%d black pixels after one stroke" % black)
    return black


def stroke_leaving_window(s, box):
    """Press inside, leave the window over the shell's panel with the button
    held, draw there, release there; then moves over the picture with no
    button draw nothing."""
    left, top, right, bottom = box
    cx, cy = (right - left) // 2, (bottom - top) // 2
    outside_y = SHELL_PANEL_H // 2 - top  # over Weston's panel, above the window
    a, b = (cx - 250, cy + 100), (cx - 250, cy - 100)
    c, d = (cx - 250, outside_y), (cx - 80, outside_y)
    s.move(left + a[0] - 1, top + a[1])
    xdotool(s.x_env, "mousedown", 1)
    time.sleep(0.2)
    for p in (a, b, c, d):
        s.move(left + p[0], top + p[1], 0.3)
    xdotool(s.x_env, "mouseup", 1)
    s.park()
    released = settled(s, box)
    found = copies_of(released, box, c, d)
    if len(found) < 4 or not all(found.values()):
        s.fail("copies of the part drawn outside the window: %s" % found)
    for p in ((cx + 200, cy + 150), (cx + 300, cy - 150), (cx + 250, cy)):
        s.move(left + p[0], top + p[1])
    s.park()
    if settled(s, box).rows(box) != released.rows(box):
        s.fail("moves after a release outside the window still drew")
    return len(found)


def titles(s, title=None):
    """How many windows the program has named `title` (any, without one)."""
    # libwayland 1.21 logs objects as "xdg_toplevel@20", 1.23 as "xdg_toplevel#20".
    pattern = r'xdg_toplevel[@#]\d+\.set_title\("%s"\)' % (re.escape(title) if title else '[^"]*')
    return len(re.findall(pattern, s.protocol()))


def wait_window(s, before, what, title=None, count=None):
    """Waits until the program has named one more window (`title`, when
    given) and the screen shows it; gives that screenshot."""
    count = titles(s, title) if count is None else count
    s.wait(lambda: titles(s, title) > count, what, timeout=15)
    s.wait(lambda: s.shot() != before, "%s on the screen" % what, timeout=15, interval=0.3)
    time.sleep(0.5)  # drawn in full
    return s.shot()


def red_pixels(img):
    return {(x, y) for y in range(0, img.h, 2) for x in range(0, img.w, 2)
            if (lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80)(img.at(x, y))}


def save_through_dialog(s, box):
    path = os.path.join(s.runtime.name, "kaleidoscope")
    before = settled(s, box)
    windows, boxes = titles(s), titles(s, "vorlix")
    s.keys("alt+f", "Up", "Return")  # File, Save (the last item)
    wait_window(s, before, "save dialog", count=windows)
    s.type(path)
    s.keys("Return")
    # Captioned with the application title.
    shown = wait_window(s, before, "\"Done!\" box", "vorlix", boxes)
    s.keys("Return")
    if not os.path.exists(path + ".bmp"):
        s.fail("no %s.bmp after Save (the dialog adds .bmp)" % path)
    w, h, rgb = read_bmp(path + ".bmp")
    left, top, right, bottom = box
    if (w, h) != (right - left, bottom - top):
        s.fail("saved %dx%d, the picture is %dx%d" % (w, h, right - left, bottom - top))
    if rgb != before.rows(box):
        s.fail("the saved file differs from the picture on screen")
    return shown


def open_what_is_no_picture(s, box):
    path = os.path.join(s.runtime.name, "notes.bmp")
    with open(path, "w") as f:
        f.write("not a picture\n")
    before = settled(s, box)
    windows, boxes = titles(s), titles(s, "vorlix")
    s.keys("alt+f", "Down", "Return")  # File, Open
    wait_window(s, before, "open dialog", count=windows)
    s.type(path)
    s.keys("Return")
    shown = wait_window(s, before, "error box", "vorlix", boxes)
    # The stop icon: a red disc.
    if len(red_pixels(shown) - red_pixels(before)) < 20:
        s.fail("the error box shows no stop icon")
    s.keys("Return")
    s.park()
    # A file that does not load leaves the picture as it was.
    if settled(s, box).rows(box) != before.rows(box):
        s.fail("the picture changed after the failed Open")
    return shown


def close_by_button(s):
    # Qt draws the frame itself on Weston: its close button at the top right.
    s.move(OUTPUT_W - 17, SHELL_PANEL_H + 15)
    xdotool(s.x_env, "click", 1)
    expect_clean_exit(s.app, "the window's close button", 20, s.fail)


def session(program):
    s = Session(program)
    try:
        started = time.time()
        s.start_weston()
        s.start_program(s.socket)
        box = wait_for_picture(s, "maximized window in Weston")
        if x11_window_named(s.x_env, "Vorlix"):
            s.fail("the window opened on X11, not as a Wayland client")
        talk = s.protocol()
        for request in ('set_title("Vorlix")', "set_maximized()", 'set_app_id("org.vorlix.Vorlix")'):
            if request not in talk:
                s.fail("the program never asked Weston for %s" % request)
        black = stroke_inside(s, box)
        outside = stroke_leaving_window(s, box)
        save_through_dialog(s, box)
        open_what_is_no_picture(s, box)
        # The program goes on.
        black = stroke_inside(s, box, dy=140)
        close_by_button(s)
        print("wayland: picture %dx%d in Weston, %d black pixels a stroke, %d copies drawn outside the window; "
              "save, open, boxes and close through Weston in %.1fs"
              % (box[2] - box[0], box[3] - box[1], black, outside, time.time() - started))
    finally:
        s.close()


def fallback(program):
    """A Wayland session whose compositor is not there: X11 as Qt falls back."""
    s = Session(program)
    try:
        s.start_program("vorlix-no-compositor-%d" % os.getpid())
        s.wait(lambda: x11_window_named(s.x_env, "Vorlix"), "X11 window without a compositor")
        print("wayland: without a compositor the window opened on X11")
    finally:
        s.close()


def main():
    desktop_session.require("Xvfb", "xdotool", "import", "convert")
    if "--fallback" in sys.argv[2:]:
        fallback(sys.argv[1])
    else:
        desktop_session.require("weston")
        session(sys.argv[1])


if __name__ == "__main__":
    main()
