"""The real program and its real tablet driver, driven with a pen through a
display server and read back from what that server shows. One harness, a
backend for each server:

    XorgBackend        Xorg (dummy video driver) with inputtest pens, openbox
    CompositorBackend  the tests' own Wayland compositor (tests/wayland/compositor.c)
    SwayBackend        sway, nested on the tests' compositor through wlroots'
                       Wayland backend; the program is sway's client

and, without a tablet, the desktops people use, driven with the mouse and
keys (tests/app/desktop_test.py):

    XvfbBackend        openbox on Xvfb, the program on X11
    WestonBackend      Weston, its desktop shell
    MutterBackend      GNOME's compositor
    KWinBackend        Plasma's compositor, Breeze frames
                       (the last three nested on an Xvfb, the program their
                       Wayland client)

    with PenSession(XorgBackend(tools=["pen"]), program) as s:
        s.answer_start_box()               # "0 1023"
        s.main_window()                    # the empty picture found on screen
        s.pen_stroke("pen", points, pressures)
        s.expect_widths("paced", WIDTHS, s.segment_widths(s.picture(), points, 16, 0))

Points are panel pixels (the picture's top left is 0, 0); pressures are in
the backend's units (pressure_for gives the one for a line width). Failures
of expect_widths are gathered in s.failures; anything else raises.
"""

import contextlib
import json
import math
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import desktop_session
from desktop_session import Image, expect_clean_exit, settled, stop, wait_until, wait_while_running, xdotool
import xorgpen

# Widths far from any step: the driver scales the pen's pressure to
# 0..1023 and the program divides by 64, so each aims at its step's middle.
WIDTHS = [15, 4, 12, 9, 15, 4, 12]
SEGMENT = 40
# A line of libwayland's log (WAYLAND_DEBUG): "[1234.567]  -> wl_surface@3.commit()".
PROTOCOL_LINE = re.compile(r"^\[\s*\d+\.\d+\]")
BOX, MAIN = "vorlix", "Vorlix"


def packet_pressure(pressure, maximum):
    """The pressure in the driver's packets (and the read-out) for a pen's
    pressure out of maximum: the driver scales it to 0..1023."""
    return round(pressure * 1023 / maximum)


def pressure_for(width, maximum):
    return round((64 * width + 32) * maximum / 1023)


def width_of(pressure, maximum):
    return packet_pressure(pressure, maximum) >> 6


def read_all(log, offset=0):
    """What a file that a child process writes to holds so far (from
    offset), read through a description of its own: seeking the shared one
    would move where the child writes next."""
    log.flush()
    with open("/proc/self/fd/%d" % log.fileno(), errors="replace") as f:
        f.seek(offset)
        return f.read()


def turned(p, centre, k, copies):
    """Point p turned by k steps of 6.28 / copies about centre (the
    program's own step), to whole pixels, worked out apart from it."""
    a = k * 6.28 / copies
    dx, dy = p[0] - centre[0], p[1] - centre[1]
    return (round(math.cos(a) * dx - math.sin(a) * dy) + centre[0],
            round(math.cos(a) * dy + math.sin(a) * dx) + centre[1])


@contextlib.contextmanager
def stopped(app):
    """The program stopped: what is sent meanwhile reaches it at once."""
    os.kill(app.pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(app.pid, signal.SIGCONT)


class PenSession:
    """The program on a backend, and what it shows there."""

    def __init__(self, backend, program, keep=None):
        """With program None the backend only starts, and attach() hands
        over a program that another helper started on it."""
        self.d = backend
        self.keep = keep
        self.failures = []
        self.app = None
        self.errors = tempfile.TemporaryFile(mode="w+")
        if keep:
            os.makedirs(keep, exist_ok=True)
        if program:
            # A session that never started still ends its server.
            try:
                # A command (a list) runs as it is: a way into a root, say.
                command = program if isinstance(program, list) else os.path.abspath(program)
                self.attach(backend.start(command, self.errors), self.errors)
            except BaseException:
                self.close()
                raise

    def attach(self, app, errors):
        """app: the program's process; errors: the file its stderr goes to."""
        self.app, self.errors = app, errors
        self.d.app = app

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.keep:
            with open(os.path.join(self.keep, "program-stderr.txt"), "w") as f:
                f.write(read_all(self.errors))
        if self.app and self.app.poll() is None:
            os.kill(self.app.pid, signal.SIGCONT)
        stop(self.app)
        self.d.stop()

    def fail(self, message):
        try:
            windows = [w["title"] for w in self.d.windows()]
        except Exception as e:  # the server itself may be what failed
            windows = "unknown: %s" % e
        # Without the Wayland protocol log that some backends read windows from.
        said = "".join(line for line in read_all(self.errors).splitlines(True) if not PROTOCOL_LINE.match(line))
        shots = self.keep or os.environ.get("VORLIX_DESKTOP_SHOTS")
        if shots and hasattr(self.d, "screen"):
            try:
                self.d.screen().write(os.path.join(shots, "failed-%s.png" % self.d.key))
            except Exception as e:  # the server may be what failed
                print("no picture of the failure: %s" % e)
        raise AssertionError("%s on %s (program exit code %s, windows %s): %s"
                             % (message, self.d.name, self.app.poll(), windows, said[-3000:]))

    def wait(self, condition, what, timeout=30, interval=0.2):
        """wait_until, failing at once when the program has ended."""
        return wait_while_running(self.app, condition, what, timeout, interval, self.fail)

    def pressure_for(self, width):
        return pressure_for(width, self.d.pressure_max)

    def stroke_pressures(self):
        """The pressure before the first segment, then one for each width."""
        pressures = [self.pressure_for(6)] + [self.pressure_for(w) for w in WIDTHS]
        assert [width_of(p, self.d.pressure_max) for p in pressures[1:]] == WIDTHS
        return pressures

    # -- windows --

    def titled(self, title):
        return [w for w in self.d.windows() if w["title"] == title]

    def first_window(self):
        """The program's first window (by the order it made them)."""
        return self.wait(lambda: self.d.windows()[:1], "window")[0]

    def answer_start_box(self, read=True):
        """Answers the start box, giving its text by OCR when read (None when
        the program's first window is not the box)."""
        first = self.first_window()
        if first["title"] != BOX:
            return None
        readings = None
        if read or self.d.answers_by_ocr:
            # Drawn in full once its picture stops changing.
            picture = settled(lambda: self.d.window_picture(first), interval=0.3)
            with tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "box.ppm")
                picture.write(path)
                if self.keep:
                    picture.write(os.path.join(self.keep, "start-box.png"))
                readings = desktop_session.ocr(path)
        self.d.answer_box(first, readings)
        self.wait(lambda: not self.titled(BOX), "start box closing")
        return desktop_session.box_text(readings) if readings else ""

    def main_window(self):
        """Waits for the main window, and finds the empty picture in it."""
        window = self.wait(lambda: self.titled(MAIN), "main window")[0]
        self.d.main(window, self.fail)
        time.sleep(0.5)
        picture = self.d.shot()
        left, top, right, bottom = picture.white_box() or (0, 0, 0, 0)
        need_w, need_h = self.d.full_panel
        if right - left < need_w or bottom - top < need_h:
            self.fail("no empty picture as large as the screen allows: %s" % ((left, top, right, bottom),))
        self.panel = self.d.panel = (left, top, right, bottom)
        self.centre = ((right - left) // 2, (bottom - top) // 2)

    def picture(self, keep_as=None):
        """The screen once it stopped changing."""
        image = self.d.shot()
        if keep_as and self.keep:
            image.write(os.path.join(self.keep, keep_as))
        return image

    def quit(self):
        """Closes the main window: the program must end by itself, cleanly
        (in the sanitizer build that includes its leak check)."""
        self.d.close_main()
        expect_clean_exit(self.app, "closing the main window", 60, self.fail)

    # -- the toolbar and the menu --

    def screen_of(self, p):
        return self.panel[0] + p[0], self.panel[1] + p[1]

    def click(self, p):
        self.d.pointer(*p)
        time.sleep(0.1)
        self.d.button(True)
        self.d.button(False)
        time.sleep(0.2)

    def type_into_box(self, x, text):
        """Replaces the text of a toolbar box whose edit field is at panel
        column x, just above the picture."""
        self.click(self.screen_of((x, -20)))
        self.d.keys("ctrl+a")
        self.d.type(text)
        time.sleep(0.3)

    def copies(self, n):
        self.type_into_box(560, str(n))

    def pen_size(self, n):
        self.type_into_box(360, str(n))

    def new_picture(self):
        """File, New."""
        for key, shown in (("alt+f", True), ("Return", False)):
            mark = self.d.menu_mark()
            self.d.keys(key)
            self.d.wait_menu(mark, shown, self.wait)

    # -- strokes --

    def mouse_stroke(self, points):
        first = self.screen_of(points[0])
        self.d.pointer(first[0] - 1, first[1])
        time.sleep(0.15)
        self.d.button(True)
        time.sleep(0.15)
        for p in points:
            self.d.pointer(*self.screen_of(p))
            time.sleep(0.15)
        self.d.button(False)
        time.sleep(0.4)

    def pen_stroke(self, tool, points, pressures, burst=False):
        """Hovers to the start, presses there and moves through the points,
        each sample at its pressure; the first point after the press only
        places the stroke (the program draws from the second move on).
        A burst reaches the program all at once: it is stopped while the
        samples go out as fast as the backend sends them. Where the backend
        counts the program's buffers, self.burst_buffers is then how many
        it handed over in the 0.3 s after it went on."""
        x, y = self.screen_of((points[0][0] - 1, points[0][1]))
        self.d.hover(tool, x, y)
        time.sleep(0.3)
        mark = None
        with stopped(self.app) if burst else contextlib.nullcontext():
            self.d.down(tool, x, y, pressures[0])
            self.d.samples(tool, [self.screen_of(p) + (pressure,) for p, pressure in zip(points, pressures)],
                           None if burst else 0.15)
            if burst:
                mark = self.d.buffers()
        time.sleep(0.3)
        self.burst_buffers = None if mark is None else self.d.buffers() - mark
        self.d.up(tool, *self.screen_of(points[-1]))
        time.sleep(0.3)

    def lift(self, tool):
        """Pressure 0, then out of proximity."""
        self.d.leave(tool)
        time.sleep(0.3)

    def stroke_points(self, dy):
        cx, cy = self.centre
        return [(cx + 40 + SEGMENT * i, cy + dy) for i in range(len(WIDTHS) + 1)]

    def segment_widths(self, image, points, copies, k):
        """Each segment's thickness on turned copy k, measured at its middle."""
        angle = k * 6.28 / copies
        vertical = abs(math.cos(angle)) >= abs(math.sin(angle))
        got = []
        for a, b in zip(points, points[1:]):
            middle = turned(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2), self.centre, k, copies)
            got.append(image.thickness(*self.screen_of(middle), vertical))
        return got

    def copies_missing(self, image, p0, p1, copies, colour=desktop_session.BLACK):
        """The turned copies of segment p0-p1 that are not drawn in colour
        at a quarter, half and three quarters of their length (within a
        pixel), as (k, t); copies that would leave the picture are skipped."""
        left, top, right, bottom = self.panel
        missing = []
        for k in range(copies):
            for t in (0.25, 0.5, 0.75):
                x, y = turned((p0[0] + t * (p1[0] - p0[0]), p0[1] + t * (p1[1] - p0[1])), self.centre, k, copies)
                if not (3 <= x < right - left - 3 and 3 <= y < bottom - top - 3):
                    continue
                near = [image.at(left + x + i, top + y + j) for i in (-1, 0, 1) for j in (-1, 0, 1)]
                if colour not in near:
                    missing.append((k, t))
        return missing

    def expect_widths(self, label, want, got):
        # A width of 0 draws one pixel, as 1 does.
        ok = all(abs(max(w, 1) - g) <= 1 for w, g in zip(want, got))
        print("%-28s wanted %s, seen %s%s" % (label, want, got, "" if ok else "   <-- WRONG"))
        if not ok:
            self.failures.append("%s %s" % (self.d.name, label))


# ---------------------------------------------------------------- Xorg

class X11Input:
    """Pointer and keys through xdotool on self.env's X server."""

    def buffers(self):
        """X11 hands over no buffers to count."""
        return None

    def pointer(self, x, y):
        xdotool(self.env, "mousemove", x, y)

    def button(self, down):
        xdotool(self.env, "mousedown" if down else "mouseup", 1)

    def keys(self, *combos):
        xdotool(self.env, "key", *combos)

    def type(self, text):
        xdotool(self.env, "type", "--delay", 50, text)


def x11_windows(env, titles="vorlix|Vorlix", pid=None):
    """The program's visible X11 windows, oldest first (X gives a client's
    windows rising ids): those titled so, or with pid those of that process
    whatever their title."""
    search = ["--pid", str(pid)] if pid else ["--name", "^(%s)$" % titles]
    out = subprocess.run(["xdotool", "search", "--onlyvisible", *search], env=env,
                         capture_output=True, text=True).stdout.split()
    found = []
    for wid in sorted(set(out), key=int):
        title = subprocess.run(["xdotool", "getwindowname", wid], env=env, capture_output=True,
                               text=True).stdout.strip()
        found.append({"id": wid, "title": title})
    return found


class XorgBackend(X11Input):
    """Xorg with an inputtest pen for each tool, openbox managing windows;
    driven with the pens' sockets and xdotool, read with screenshots."""

    name = "Xorg"
    pressure_max = xorgpen.PRESSURE_MAX
    full_panel = (900, 600)
    answers_by_ocr = True  # clicks the OK it reads
    tools_per_session = 2
    tools_can_go = False  # an inputtest pen stays for the server's life
    can_plug_in_tablet = False
    no_plug_in = "its pens are set when the server starts"
    NAMES = {"pen": "Vorlix test stylus", "eraser": "Vorlix test eraser"}

    def __init__(self, tools=("pen",)):
        reason = xorgpen.unavailable()
        if reason:
            desktop_session.unavailable(reason)
        desktop_session.require("openbox", "xdotool", "xwininfo", "import", "convert", "tesseract")
        self.app = None
        self.server = xorgpen.XorgServer(pens=[self.NAMES[t] for t in tools])
        self.env = self.server.env
        self.wm = None
        try:
            self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        except BaseException:
            self.stop()
            raise
        time.sleep(0.5)
        self.last = {}

    def start(self, program, errors):
        return subprocess.Popen([program], env=self.env, stderr=errors)

    def stop(self):
        stop(self.wm)
        self.server.stop()

    def windows(self):
        return x11_windows(self.env)

    def window_picture(self, window):
        with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
            subprocess.run(["import", "-window", window["id"], "-depth", "8", f.name], env=self.env, check=True,
                           capture_output=True)
            return Image.read(f.name)

    def answer_box(self, box, readings):
        """Clicks the OK that OCR found. xwininfo's position is the window's
        own; xdotool's counts the window manager's frame in twice."""
        info = subprocess.run(["xwininfo", "-id", box["id"]], env=self.env, check=True, capture_output=True,
                              text=True).stdout
        g = {k: int(line.split(":")[1]) for line in info.splitlines()
             for k in ("X", "Y") if line.strip().startswith("Absolute upper-left %s:" % k)}
        ok = [w for reading in readings for w in reading if w[0] == "OK"]
        assert ok, "no OK button read in the box: %s" % readings
        xdotool(self.env, "mousemove", g["X"] + int(ok[0][1]), g["Y"] + int(ok[0][2]), "click", 1)

    def main(self, window, fail):
        self.main_id = window["id"]
        self.panel = None

    def shot(self):
        """The screen once the picture on it stopped changing (a caret may
        blink elsewhere)."""
        panel = self.panel
        return settled(lambda: desktop_session.screenshot(self.env),
                       key=lambda image: image.rows(panel) if panel else image)

    def close_main(self):
        xdotool(self.env, "windowactivate", "--sync", self.main_id)
        xdotool(self.env, "key", "alt+F4")

    def menu_mark(self):
        return None

    def wait_menu(self, mark, shown, wait):
        time.sleep(0.4)

    # The pens: each call's event is handled by the server before it returns.

    def hover(self, tool, x, y):
        pen = self.server.pen(self.NAMES[tool])
        pen.enter(x, y)
        pen.move(x, y, 0)
        pen.sync()

    def down(self, tool, x, y, pressure):
        pen = self.server.pen(self.NAMES[tool])
        pen.press(x, y, pressure)
        pen.sync()
        self.last[tool] = (x, y)

    def samples(self, tool, samples, pace):
        pen = self.server.pen(self.NAMES[tool])
        for x, y, pressure in samples:
            if pace:
                time.sleep(pace)
            pen.move(x, y, pressure)
            pen.sync()
            self.last[tool] = (x, y)

    def up(self, tool, x, y):
        pen = self.server.pen(self.NAMES[tool])
        pen.move(x, y, 0)
        pen.release(x, y)
        pen.sync()
        self.last[tool] = (x, y)

    def leave(self, tool):
        pen = self.server.pen(self.NAMES[tool])
        x, y = self.last[tool]
        pen.move(x, y, 0)
        pen.leave(x, y)
        pen.sync()



# ---------------------------------------------------------------- the tests' compositor

PEN_SERIALS = {"pen": 0x1234, "eraser": 0x5678}
TABLET = "Vorlix Wayland test tablet"
# evdev key codes
KEYS = {"1": 2, "2": 3, "3": 4, "4": 5, "5": 6, "6": 7, "7": 8, "8": 9, "9": 10, "0": 11,
        "a": 30, "f": 33, "Return": 28, "ctrl": 29, "alt": 56}
MODIFIERS = {"ctrl": 4, "alt": 8}


class Compositor:
    """compositor.c on a socket of its own, answering one line a command."""

    def __init__(self, binary, runtime, socket, args=()):
        self.runtime = runtime
        self.socket = socket
        self.proc = subprocess.Popen([binary, socket, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
        ready = self.proc.stdout.readline().strip()
        if ready != "ready":
            raise SystemExit("the compositor did not start: %r" % ready)

    def send(self, *lines):
        """Sends the lines at once (a burst reaches the client together) and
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

    def dump(self, window_id):
        with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
            self.send("dump %d %s" % (window_id, f.name))
            return Image.read(f.name)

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


class WaylandInput:
    """Pointer, keys and tablet tools sent through the tests' compositor to
    one surface (self.target), for the backends built on it."""

    pressure_max = 65535

    def add_tool(self, tool):
        """Desktops announce a tool only once it has been used over a window."""
        if tool not in self.tools:
            self.c.send("tool add %s %d" % (tool, PEN_SERIALS[tool]))
            self.tools.add(tool)

    def pointer(self, x, y):
        self.c.send("pointer %d %d %d" % (self.target, x, y))

    def button(self, down):
        self.c.send("button %d" % down)

    def keys(self, *combos):
        """Key presses like xdotool's: "ctrl+a", "Return", "1"."""
        for combo in combos:
            *mods, key = combo.split("+")
            mask = sum(MODIFIERS[m] for m in mods)
            t = self.target
            lines = ["key %d %d 1" % (t, KEYS[m]) for m in mods]
            if mask:
                lines.append("mods %d" % mask)
            lines += ["key %d %d 1" % (t, KEYS[key]), "key %d %d 0" % (t, KEYS[key])]
            lines += ["key %d %d 0" % (t, KEYS[m]) for m in mods]
            if mask:
                lines.append("mods 0")
            self.c.send(*lines)
            time.sleep(0.1)

    def type(self, text):
        self.keys(*text)

    def hover(self, tool, x, y):
        self.add_tool(tool)
        if tool not in self.proximity:
            self.c.send("prox %s %d %d %d" % (tool, self.target, x, y), "frame " + tool)
            self.proximity.add(tool)
        self.c.send("motion %s %d %d 0" % (tool, x, y), "frame " + tool)

    def down(self, tool, x, y, pressure):
        self.c.send("motion %s %d %d %d" % (tool, x, y, pressure), "down " + tool, "frame " + tool)

    def samples(self, tool, samples, pace):
        """Each sample in a frame of its own; with no pace, all at once."""
        lines = []
        for x, y, pressure in samples:
            sample = ["motion %s %d %d %d" % (tool, x, y, pressure), "frame " + tool]
            if pace is None:
                lines += sample
            else:
                time.sleep(pace)
                self.c.send(*sample)
        if lines:
            self.c.send(*lines)

    def up(self, tool, x, y):
        self.c.send("motion %s %d %d 0" % (tool, x, y), "up " + tool, "frame " + tool)

    def leave(self, tool):
        self.c.send("prox %s out" % tool, "frame " + tool)
        self.proximity.discard(tool)

    def remove_tool(self, tool):
        """The tool goes away, as when its tablet sleeps."""
        self.c.send("tool remove " + tool)
        self.tools.discard(tool)
        self.proximity.discard(tool)

    def plug_in_tablet(self):
        self.c.send("tablet add " + TABLET)

    def commits(self, window_id):
        return [w["commits"] for w in self.c.windows() if w["id"] == window_id]

    def buffers(self):
        """How many buffers the program committed so far, where the window
        read is its own; None where it is not."""
        return None

    def settled_dump(self, window_id, fail):
        """The window's last buffer once it stopped changing."""
        if not settled(lambda: self.commits(window_id), timeout=15, interval=0.4):
            fail("window %d is gone" % window_id)
        return self.c.dump(window_id)


class CompositorBackend(WaylandInput):
    """The program as a client of the tests' compositor, read from the
    buffers its windows commit. tablet: a tablet is plugged in before the
    program starts; protocol False: no tablet protocol at all."""

    name = "the tests' compositor"
    full_panel = (1200, 600)
    answers_by_ocr = False
    tools_per_session = 2
    tools_can_go = True
    no_plug_in = "it has no tablet protocol"

    def __init__(self, binary, tablet=True, protocol=True):
        desktop_session.require("convert", "tesseract")
        self.app = None
        self.tools, self.proximity = set(), set()
        # The compositor's socket and the program's runtime files: a folder
        # of mode 0700, as Qt insists.
        self.runtime = tempfile.mkdtemp(prefix="vorlix-wayland-")
        self.c = Compositor(binary, self.runtime, "vorlix-test-%d" % os.getpid(), [] if protocol else ["--no-tablet"])
        self.can_plug_in_tablet = protocol
        if tablet:
            try:
                self.plug_in_tablet()
            except BaseException:
                self.stop()
                raise

    def start(self, program, errors):
        env = dict(os.environ, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=self.c.socket,
                   XDG_RUNTIME_DIR=self.runtime, XDG_SESSION_TYPE="wayland",
                   # Without Qt's own frame, window and surface coordinates agree.
                   QT_WAYLAND_DISABLE_WINDOWDECORATION="1")
        env.pop("DISPLAY", None)
        return subprocess.Popen([program], env=env, stderr=errors, cwd=self.runtime)

    def stop(self):
        clean = self.c.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        if not clean:
            raise AssertionError("the compositor ended with code %d" % self.c.proc.returncode)

    def windows(self):
        return [w for w in self.c.windows() if w["role"] == "toplevel" and w["commits"] > 0]

    def window_picture(self, window):
        return self.c.dump(window["id"])

    def answer_box(self, box, readings):
        self.c.send("close %d" % box["id"])

    def main(self, window, fail):
        if not window["maximized"] or (window["width"], window["height"]) != (1280, 800):
            fail("not maximized to the output: %s" % window)
        self.target = window["id"]
        self.fail = fail
        # Qt drops keys that come with the keyboard's enter.
        self.c.send("focus %d" % self.target)
        time.sleep(0.5)

    def shot(self):
        return self.settled_dump(self.target, self.fail)

    def buffers(self):
        return self.commits(self.target)[0]

    def close_main(self):
        self.c.send("close %d" % self.target)

    def menu_mark(self):
        return None

    def wait_menu(self, mark, shown, wait):
        """The File menu is a popup of the main window."""
        wait(lambda: bool([w for w in self.c.windows() if w["role"] == "popup" and w["commits"]]) == shown,
             "the File menu %s" % ("opening" if shown else "closing"), timeout=15)
        if not shown:
            time.sleep(0.4)



# ---------------------------------------------------------------- sway

SWAY_CONFIG = """\
xwayland disable
output * resolution {w}x{h}
default_border none
default_floating_border none
"""


def open_way_to(path):
    """Lets every user pass through the folders above path: a tree checked
    out below a private folder (root's home, say) is out of sway_user()'s
    reach otherwise. Only search permission is added, and it stays, since
    tests running at the same time may need it still."""
    folder = os.path.dirname(os.path.abspath(path))
    while True:
        mode = os.stat(folder).st_mode
        if not mode & stat.S_IXOTH:
            os.chmod(folder, stat.S_IMODE(mode) | stat.S_IXOTH)
        parent = os.path.dirname(folder)
        if parent == folder:
            return
        folder = parent


def sway_user():
    """Who sway runs as: sway refuses root, so under root the system's
    unprivileged nobody; None for the user we are."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        desktop_session.unavailable("sway refuses root, and there is no user nobody to run it as")


class SwayBackend(WaylandInput):
    """sway on the tests' compositor (wlroots' Wayland backend, pixman),
    the program sway's client. What it shows is the buffer sway commits to
    the tests' compositor; its windows, closing them and their places come
    from swaymsg. sway, the program and swaymsg run as sway_user().

    wlroots' Wayland backend takes one tool per tablet seat: a session has
    one tool. sway gathers what it reads in one dispatch into one tablet
    frame, and a frame with the tip's down, moves and up draws nothing in
    Qt 6.4: down and up each wait until sway has handled them, and samples
    never go out at once."""

    name = "sway"
    full_panel = (1200, 600)
    answers_by_ocr = False
    tools_per_session = 1
    tools_can_go = True
    can_plug_in_tablet = True
    size = (1280, 800)
    # A fast stroke: samples as a quick tablet sends them.
    fast_pace = 0.005

    def __init__(self, binary, program, tablet=True):
        desktop_session.require("sway", "swaymsg", "convert", "tesseract")
        self.app = None
        self.tools, self.proximity = set(), set()
        self.user = sway_user()
        program = os.path.abspath(program)
        self.dir = tempfile.mkdtemp(prefix="vorlix-sway-")
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.home)
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(w=self.size[0], h=self.size[1]))
        os.chmod(self.dir, 0o755)
        os.chmod(config, 0o644)
        if self.user:
            for path in (self.home, self.runtime):
                os.chown(path, self.user.pw_uid, self.user.pw_gid)
            open_way_to(program)
            if self.as_user(["test", "-x", program, "-a", "-r", program]).returncode != 0:
                desktop_session.unavailable("%s cannot run %s: the build tree must be readable to it"
                                            % (self.user.pw_name, program))
        self.c = Compositor(binary, self.runtime, "vorlix-host", ["--size", "%dx%d" % self.size])
        if self.user:
            os.chown(os.path.join(self.runtime, self.c.socket), self.user.pw_uid, self.user.pw_gid)
        if tablet:
            self.plug_in_tablet()
        self.log = open(os.path.join(self.dir, "sway.log"), "w+")
        self.sway = self.as_user(["sway", "-c", config], wait=False, stdout=self.log, stderr=subprocess.STDOUT,
                                 env=self.env(WAYLAND_DISPLAY=self.c.socket, WLR_BACKENDS="wayland",
                                              WLR_RENDERER="pixman"))
        try:
            self.output = wait_until(self.sway_output, "sway output", fail=self.sway_failed)["id"]
            self.swaysock = wait_until(lambda: self.runtime_file("sway-ipc."), "sway IPC socket",
                                       fail=self.sway_failed)
            self.display = wait_until(lambda: self.runtime_file("wayland-", ".lock"), "sway's socket",
                                      fail=self.sway_failed)
        except BaseException:
            self.stop()
            raise
        self.target = self.output
        self.fail = self.sway_failed

    def env(self, **more):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
               "LANG": os.environ.get("LANG", "C.UTF-8")}
        env.update(more)
        return env

    def as_user(self, args, wait=True, **kw):
        if self.user:
            kw.update(user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[])
        kw.setdefault("env", self.env())
        if wait:
            return subprocess.run(args, capture_output=True, text=True, **kw)
        return subprocess.Popen(args, **kw)

    def runtime_file(self, prefix, not_suffix=None):
        for name in os.listdir(self.runtime):
            if name.startswith(prefix) and not (not_suffix and name.endswith(not_suffix)):
                return name
        return None

    def sway_output(self):
        if self.sway.poll() is not None:
            self.sway_failed("sway ended at start")
        shown = [w for w in self.c.windows() if w["role"] == "toplevel" and w["commits"] > 0]
        return shown[0] if shown else None

    def sway_failed(self, message):
        self.log.flush()
        self.log.seek(0)
        raise AssertionError("%s: %s" % (message, self.log.read()[-3000:]))

    def swaymsg(self, *args):
        done = subprocess.run(["swaymsg", "-s", os.path.join(self.runtime, self.swaysock), *args],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("swaymsg %s: %s%s" % (" ".join(args), done.stdout, done.stderr))
        return done.stdout

    def start(self, program, errors):
        env = self.env(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=self.display, XDG_SESSION_TYPE="wayland",
                       XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        return self.as_user([program], wait=False, env=env, stderr=errors, cwd=self.home)

    def stop(self):
        stop(self.sway)
        clean = self.c.close()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        if not clean:
            raise AssertionError("the compositor ended with code %d" % self.c.proc.returncode)

    def windows(self):
        """sway's views, oldest first, with their places on the output."""
        found = []

        def walk(node):
            if node.get("pid") and node.get("visible"):
                found.append({"id": node["id"], "title": node.get("name") or "", "rect": node["rect"]})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree", "-r")))
        return sorted(found, key=lambda w: w["id"])

    def shot(self):
        return self.settled_dump(self.output, self.fail)

    def window_picture(self, window):
        r = window["rect"]
        return self.shot().crop((r["x"], r["y"], r["x"] + r["width"], r["y"] + r["height"]))

    def answer_box(self, box, readings):
        self.swaymsg("[con_id=%d]" % box["id"], "kill")

    def main(self, window, fail):
        r = window["rect"]
        if (r["width"], r["height"]) != self.size:
            fail("the window does not fill sway's output: %s" % r)
        self.main_id = window["id"]
        self.fail = fail
        self.c.send("focus %d" % self.output)
        time.sleep(0.5)

    def close_main(self):
        self.swaymsg("[con_id=%d]" % self.main_id, "kill")

    def menu_mark(self):
        return self.commits(self.output)

    def wait_menu(self, mark, shown, wait):
        """The menu shows, or goes, on sway's output."""
        wait(lambda: self.commits(self.output) != mark, "the File menu %s" % ("opening" if shown else "closing"),
             timeout=15)
        time.sleep(0.3)

    def sync(self):
        """Back once sway has handled everything sent so far."""
        self.c.send("sync %d" % self.output)

    def down(self, tool, x, y, pressure):
        super().down(tool, x, y, pressure)
        self.sync()

    def up(self, tool, x, y):
        super().up(tool, x, y)
        self.sync()

    def samples(self, tool, samples, pace):
        super().samples(tool, samples, pace or self.fast_pace)

    def add_tool(self, tool):
        if tool not in self.tools and self.tools:
            raise AssertionError("wlroots' Wayland backend takes one tool per tablet seat: %s after %s"
                                 % (tool, self.tools))
        super().add_tool(tool)



# ---------------------------------------------------------------- desktops on Xvfb

def as_command(program):
    return program if isinstance(program, list) else [program]


def menu_area(screen, panel):
    """The menu bar, the toolbar and the picture, where the File menu opens:
    not the title bar, which changes with the focus, nor a shell's clock."""
    left, top, right, bottom = panel
    return screen.rows((left, top - 60, right, bottom))


class X11Screen(X11Input):
    """A desktop read from an X server's screen (self.env's); the picture
    at self.panel once main_window() found it."""

    def screen(self):
        return desktop_session.screenshot(self.env)

    def shot(self):
        panel = self.panel
        return settled(self.screen, key=lambda image: image.rows(panel) if panel else image)

    def menu_mark(self):
        return menu_area(self.screen(), self.panel)

    def wait_menu(self, mark, shown, wait):
        wait(lambda: menu_area(self.screen(), self.panel) != mark,
             "the File menu %s" % ("opening" if shown else "closing"), timeout=15)
        time.sleep(0.3)


class XvfbBackend(X11Screen):
    """The program as an X11 client of an Xvfb of its own, openbox managing
    its windows; driven with xdotool, read from screenshots. No tablet.

    wayland_gone: a Wayland session whose compositor is not there, and no
    window manager: the program must fall back to this X server."""

    key = "xvfb"
    name = "Xvfb"
    size = (1280, 800)
    full_panel = (1200, 600)
    close_button = None  # closed with openbox's keys
    centres_boxes = True

    def __init__(self, wayland_gone=False):
        desktop_session.require("Xvfb", "openbox", "xdotool", "xwininfo", "import", "convert", "tesseract")
        self.app = self.wm = None
        self.runtime = tempfile.mkdtemp(prefix="vorlix-xvfb-")
        self.wayland_gone = wayland_gone
        self.xvfb, self.display = desktop_session.start_xvfb("%dx%dx24" % self.size)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        if not wayland_gone:
            self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(0.5)
        self.work_area = (0, 0) + self.size
        self.panel = None

    def start(self, program, errors):
        env = dict(self.env)
        if self.wayland_gone:
            # Nothing tells Qt which platform to take but the session.
            env.update(XDG_RUNTIME_DIR=self.runtime, XDG_SESSION_TYPE="wayland",
                       WAYLAND_DISPLAY="vorlix-no-compositor-%d" % os.getpid())
        return subprocess.Popen(as_command(program), env=env, stderr=errors)

    def stop(self):
        stop(self.wm)
        stop(self.xvfb)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def windows(self):
        return x11_windows(self.env, pid=self.app.pid) if self.app else []

    def focused(self):
        out = subprocess.run(["xdotool", "getwindowfocus", "-f"], env=self.env, capture_output=True, text=True)
        return out.stdout.strip() or None

    def main(self, window, fail):
        self.main_id = window["id"]
        self.panel = None

    def close_main(self):
        xdotool(self.env, "windowactivate", "--sync", self.main_id)
        xdotool(self.env, "key", "alt+F4")

    def window_class(self):
        """WM_CLASS's class of the main window."""
        out = subprocess.run(["xprop", "-id", self.main_id, "WM_CLASS"], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        # WM_CLASS(STRING) = "instance", "class"
        return out.split("=", 1)[1].replace('"', "").split(",")[-1].strip()


class WaylandLog:
    """The program's toplevel windows as its own side of the Wayland
    conversation tells them (WAYLAND_DEBUG=client on its stderr): the
    windows it made and has not destroyed, oldest first, each with its
    title, app id, whether it asked to be maximized, its parent and whether
    it has the keyboard."""

    # libwayland 1.21 names objects "xdg_toplevel@20", 1.23 "xdg_toplevel#20"
    # and puts the event queue's name before events.
    REQUEST = re.compile(r" -> (\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$")
    KEYBOARD = re.compile(r"\] (?:\{[^}]*\} )?wl_keyboard[@#]\d+\.(enter|leave)\(\d+, (?:wl_surface[@#](\d+)|nil)")
    OBJECT = re.compile(r"(?:xdg_toplevel|xdg_surface|wl_surface)[@#](\d+)")

    def __init__(self, errors):
        self.errors = errors

    def keyboard_on_live_surface(self):
        """Whether the last keyboard enter went to a surface the program has
        not destroyed since."""
        self.windows()
        return self.keyboard is not None

    def windows(self):
        live, order, made = {}, [], 0
        surfaces = {}  # xdg_surface -> wl_surface
        keyboard = None  # the wl_surface with the keyboard
        for line in read_all(self.errors).splitlines():
            k = self.KEYBOARD.search(line)
            if k:
                keyboard = k.group(2) if k.group(1) == "enter" else None
                continue
            m = self.REQUEST.search(line)
            if not m:
                continue
            interface, number, request, args = m.groups()
            if interface == "wl_surface" and request == "destroy" and number == keyboard:
                keyboard = None
            elif request == "get_xdg_surface":
                new, surface = self.OBJECT.findall(args)
                surfaces[new] = surface
            elif request == "get_toplevel":
                made += 1
                new = self.OBJECT.search(args).group(1)
                live[new] = {"id": made, "title": "", "app_id": "", "maximized": False, "parent": None,
                             "surface": surfaces.get(number)}
                order.append(live[new])
            elif interface == "xdg_toplevel" and number in live:
                window = live[number]
                if request == "set_title":
                    window["title"] = args.strip('"')
                elif request == "set_app_id":
                    window["app_id"] = args.strip('"')
                elif request == "set_maximized":
                    window["maximized"] = True
                elif request == "set_parent":
                    parent = self.OBJECT.search(args)
                    window["parent"] = live[parent.group(1)]["id"] if parent and parent.group(1) in live else None
                elif request == "destroy":
                    order.remove(live.pop(number))
        for window in order:
            window["focused"] = keyboard is not None and window["surface"] == keyboard
        self.keyboard = keyboard
        return order


class NestedDesktop(X11Screen):
    """A Wayland compositor running in a window of an Xvfb of its own, the
    program its client, as a desktop session has it: a session bus, a
    runtime folder and a HOME of its own, and the Wayland session's
    variables only (Qt must pick Wayland by itself). Pointer and keys go to
    the Xvfb, which the compositor passes on; what it shows is read from the
    Xvfb's screen; the windows from the program's protocol log.

    Subclasses give key, name, the compositor's command (command()), the
    room its own panel takes above windows (top), and where a maximized
    window's close button and a pointer out of the way are, counted from
    the output's top right."""

    size = (1280, 800)
    output = (1200, 760)
    needs = ()
    centres_boxes = True
    top = 0

    def __init__(self):
        desktop_session.require("Xvfb", "xdotool", "import", "convert", "tesseract", "dbus-daemon", *self.needs)
        self.app = self.errors = self.compositor = self.bus = self.xvfb = None
        self.dir = tempfile.mkdtemp(prefix="vorlix-%s-" % self.key)
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.home)
        os.mkdir(self.runtime, 0o700)
        self.socket = "vorlix-%s-%d" % (self.key, os.getpid())
        self.log = open(os.path.join(self.dir, "compositor.log"), "w+")
        self.panel = None
        w, h = self.output
        self.work_area = (0, self.top, w, h)
        self.full_panel = (w - 40, h - self.top - 140)
        self.close_button = (w - self.close_from_right[0], self.close_from_right[1])
        self.parking = (w - self.parking_from_right[0], self.parking_from_right[1])
        try:
            self.xvfb, display = desktop_session.start_xvfb("%dx%dx24" % self.size)
            self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                        "XDG_RUNTIME_DIR": self.runtime, "DISPLAY": display, "LANG": "C.UTF-8",
                        "XDG_CONFIG_HOME": os.path.join(self.home, ".config")}
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        env=self.env, stdout=subprocess.PIPE, text=True)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
            self.compositor = subprocess.Popen(self.command(), env=self.compositor_env(), stdout=self.log,
                                               stderr=subprocess.STDOUT, cwd=self.home)
            wait_until(lambda: self.alive() and os.path.exists(os.path.join(self.runtime, self.socket)),
                       "%s's socket" % self.name, fail=self.failed)
            wait_until(lambda: self.alive() and self.ready(), "%s's output on the screen" % self.name,
                       fail=self.failed)
        except BaseException:
            self.stop()
            raise

    def compositor_env(self):
        return self.env

    def ready(self):
        return self.screen().at(self.output[0] // 2, self.output[1] // 2) is not None

    def alive(self):
        if self.compositor.poll() is not None:
            self.failed("%s ended with code %d" % (self.name, self.compositor.returncode))
        return True

    def failed(self, message):
        self.log.flush()
        self.log.seek(0)
        raise AssertionError("%s: %s" % (message, self.log.read()[-3000:]))

    def start(self, program, errors):
        self.errors = errors
        env = dict(self.env, WAYLAND_DISPLAY=self.socket, XDG_SESSION_TYPE="wayland", WAYLAND_DEBUG="client")
        return subprocess.Popen(as_command(program), env=env, stderr=errors, cwd=self.home)

    def stop(self):
        stop(self.compositor)
        stop(self.bus)
        stop(self.xvfb)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def windows(self):
        return WaylandLog(self.errors).windows() if self.errors else []

    def focused(self):
        """The program's window that has the keyboard, or None."""
        return next((w["id"] for w in self.windows() if w["focused"]), None)

    def main(self, window, fail):
        # The desktop finds the program's entry and icon by its app id.
        if not window["maximized"] or window["app_id"] != "org.vorlix.Vorlix":
            fail("the main window did not ask to be maximized, or has another app id: %s" % window)
        if x11_windows(self.env, "Vorlix"):
            fail("the window opened on X11, not as a Wayland client")
        self.main_id = window["id"]
        self.panel = None

    KEY = re.compile(r"wl_keyboard[@#]\d+\.key\(")

    def type(self, text):
        """Key by key, each once the program has had its release and its
        keyboard is on a surface that is still there: a completion popup
        that opens or closes as the text changes takes the keyboard with
        it, and a key that arrives at a popup the program has just
        destroyed is lost."""
        for c in text:
            start = os.fstat(self.errors.fileno()).st_size
            X11Input.type(self, c)
            wait_until(lambda: len(self.KEY.findall(read_all(self.errors, start))) >= 2
                       and WaylandLog(self.errors).keyboard_on_live_surface(),
                       "the program's keyboard taking %r and settling" % c, timeout=10, interval=0.02)

    def close_main(self):
        x, y = self.close_button
        self.pointer(x - 3, y)
        time.sleep(0.3)
        self.pointer(x, y)
        time.sleep(0.3)
        self.button(True)
        self.button(False)

    def park(self):
        """The pointer where it covers nothing that is read."""
        self.pointer(*self.parking)
        time.sleep(0.3)


class WestonBackend(NestedDesktop):
    """Weston with its X11 backend and desktop shell (pixman)."""

    key = "weston"
    name = "Weston"
    needs = ("weston",)
    top = 32  # the shell's panel
    centres_boxes = False
    no_centring = "Weston's shell puts each new window at a place of its own choosing"
    # Qt draws the frame itself on Weston; the pointer rests over the shell's panel.
    close_from_right = (17, top + 15)
    parking_from_right = (600, top // 2)

    def command(self):
        return ["weston", "--backend=x11-backend.so", "--socket=" + self.socket, "--no-config", "--use-pixman",
                "--width=%d" % self.output[0], "--height=%d" % self.output[1], "--idle-time=0"]

    def ready(self):
        # Weston sizes a maximized window by the room its shell's panel
        # leaves, and not again when the panel comes later: programs start
        # once the desktop shows (the screen stays black until then).
        if self.screen().at(self.output[0] // 2, self.top // 2) in (None, desktop_session.BLACK):
            return False
        # Weston's X11 backend follows the host's pointer by its moves since
        # it entered the output's window: a pointer already inside when the
        # window opened never entered it, and Weston's then lies off the
        # host's by where that one was. A move out and back in enters it.
        self.pointer(self.size[0] - 1, self.size[1] - 1)
        time.sleep(0.2)
        self.pointer(*self.parking)
        time.sleep(0.2)
        return True


class MutterBackend(NestedDesktop):
    """GNOME's compositor, mutter, nested (its X11 backend), Wayland only."""

    key = "mutter"
    name = "mutter"
    needs = ("mutter",)
    no_centring = ("mutter places a window with a parent as any other unless told that it is a modal dialog, "
                   "and this Qt does not say so (no xdg_dialog_v1.set_modal)")

    @property
    def centres_boxes(self):
        return bool(self.errors) and re.search(r"xdg_dialog_v1[@#]\d+\.set_modal\(\)", read_all(self.errors))

    # Qt draws the frame itself on mutter.
    close_from_right = (17, 15)
    parking_from_right = (120, 15)

    def main(self, window, fail):
        super().main(window, fail)
        # Nested mutter passes on no motion of the host's pointer until the
        # first button press, which lands where the window was told the
        # pointer is: the output's middle, over the picture, where a click
        # with no move between draws nothing. Then moves, until the program
        # is told of one.
        self.button(True)
        self.button(False)
        before = self.motions()
        for i in range(20):
            self.pointer(self.output[0] // 2 + 7 * (i % 2), self.output[1] // 2 + i)
            time.sleep(0.3)
            if self.motions() > before:
                return
        fail("mutter passed on no pointer motion to the window")

    def motions(self):
        return len(re.findall(r"wl_pointer[@#]\d+\.motion\(", read_all(self.errors)))

    def command(self):
        return ["mutter", "--nested", "--wayland", "--no-x11", "--wayland-display=" + self.socket]

    def compositor_env(self):
        return dict(self.env, MUTTER_DEBUG_DUMMY_MODE_SPECS="%dx%d" % self.output)


def kwin_binary(folder):
    """kwin_wayland as this machine can run it. Debian 12's carries the file
    capability cap_sys_resource; where the bounding set lacks it, exec
    fails, so a copy without file capabilities runs instead. KWin takes its
    own Qt platform only when its file is named kwin_wayland."""
    binary = shutil.which("kwin_wayland")
    try:
        if subprocess.run([binary, "--version"], capture_output=True).returncode == 0:
            return binary
    except PermissionError:
        pass
    copy = os.path.join(folder, "kwin", "kwin_wayland")
    os.makedirs(os.path.dirname(copy))
    shutil.copy(binary, copy)  # file capabilities do not come along
    return copy


class KWinBackend(NestedDesktop):
    """Plasma's compositor, KWin, nested (its X11 backend), with Breeze's
    frame: a maximized window keeps a title bar and a close button."""

    key = "kwin"
    name = "KWin"
    needs = ("kwin_wayland",)

    close_from_right = (18, 18)
    parking_from_right = (200, 15)

    def command(self):
        return [kwin_binary(self.dir), "--x11-display", self.env["DISPLAY"], "--socket", self.socket,
                "--width", str(self.output[0]), "--height", str(self.output[1])]
