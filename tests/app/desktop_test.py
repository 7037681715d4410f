#!/usr/bin/env python3
"""The real program on a desktop, used with the mouse and the keyboard as a
person would, and read back from what the desktop shows. Each scenario is
written once here and runs on every backend of the harness
(tests/support/penharness.py) that can play it.

    desktop_test.py [--shot PNG] [--desktop-entry FILE] [--keep DIR] BACKEND PARTS [--] COMMAND...

BACKEND: xvfb (openbox on Xvfb, the program on X11), weston, mutter, kwin
(each nested on an Xvfb, the program its Wayland client), wayland-gone (a
Wayland session whose compositor is not there). PARTS, joined by "+" and
played in one session of the program, in this order:

    window    the first window is the main window (no start box, no tablet),
              maximized within the desktop's room; the toolbar's texts read
    stroke    a mouse stroke draws 16 copies, each where the turned-copy
              arithmetic puts it
    leave     a stroke that leaves the window with the button held, released
              outside it (where the desktop leaves room outside the window)
    colours   the colour list opens and "clRed" is chosen from it: a stroke
              in red
    fill      Fill in the white: the background takes the colour chosen (after
              colours), the lines stay
    new       File, New: the picture white again
    files     Save through the dialog, "Done!" owned by the window (and
              centred on it where the desktop centres dialogs), the file's
              pixels the picture's; New; Open of it through the dialog gives
              the picture back
    bad-open  Open of a file that is no bitmap: the error box with its
              text, the picture unchanged on the screen; a stroke after it
    close     the window's close button ends the program with status 0
              (without it the program is closed with the desktop's keys)

COMMAND starts the program (the program itself, or a way into a root where
it is installed). Exits 77 (skipped) when the backend cannot run here,
except under CI=true, where that fails.
"""

import argparse
import contextlib
import os
import secrets
import shutil
import struct
import sys
import tempfile
import time

import desktop_session
import penharness
from desktop_session import BLACK, expect_clean_exit
from penharness import BOX, MAIN, PenSession

RED = (255, 0, 0)
WHITE = (255, 255, 255)
COPIES = 16  # the program's copies at start
ERROR_TEXT = "Bitmap image is not valid."
# Toolbar controls, in panel coordinates: the toolbar is the 41 pixels
# above the picture.
COLOUR_BOX, DRAW, FILL = (80, -22), (192, -22), (244, -22)


class Desktop:
    """A session of the program on a backend, with what the scenarios keep
    between parts."""

    def __init__(self, s, options, files):
        """files: a folder for the pictures the program saves and opens."""
        self.s, self.d, self.options, self.files = s, s.d, options, files
        self.said = []
        self.pen = BLACK

    def park(self):
        if hasattr(self.d, "park"):
            self.d.park()

    def picture(self, keep_as=None):
        self.park()
        return self.s.picture(keep_as)

    def panel_pixels(self, image):
        return image.rows(self.s.panel)

    def black_pixels(self, image):
        rgb = self.panel_pixels(image)
        return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == b"\0\0\0")

    def segment(self, dy):
        cx, cy = self.s.centre
        return (cx + 60, cy - 20 + dy), (cx + 110, cy - 20 + dy)

    def stroke(self, dy, colour):
        """A one-segment stroke, dy below the first; fails unless all 16
        copies show in colour. Gives the picture after it."""
        p0, p1 = self.segment(dy)
        self.s.mouse_stroke([p0, p1])
        return self.until(lambda image: self.s.copies_missing(image, p0, p1, COPIES, colour),
                          "copies of the stroke missing (copy, where along it)")

    def until(self, wrong, what, timeout=10):
        """The picture once wrong(picture) finds nothing wrong with it (a
        busy desktop shows things late); fails with what and the last
        finding when that takes longer than timeout seconds."""
        deadline = time.time() + timeout
        while True:
            image = self.picture()
            found = wrong(image)
            if not found:
                return image
            if time.time() > deadline:
                self.s.fail("%s: %s" % (what, found))
            time.sleep(0.3)

    def not_white(self, image):
        """How many of the picture's bytes are not white's, or None."""
        rgb = self.panel_pixels(image)
        return (len(rgb) - rgb.count(255)) or None

    def click(self, panel_point):
        self.s.click(self.s.screen_of(panel_point))

    def windows(self):
        return self.d.windows()

    def new_window(self, before, what, title=None, timeout=20, settle=True):
        """Waits for a window that was not there before (titled title, when
        given) to have the keyboard, keys typed before would go elsewhere,
        and, with settle, for the screen to settle with it (no caret may
        blink there); gives the window and the screen."""
        known = {w["id"] for w in before}

        def shown():
            return [w for w in self.windows() if w["id"] not in known and (title is None or w["title"] == title)]
        window = self.s.wait(shown, what, timeout=timeout)[0]
        self.s.wait(lambda: self.d.focused() == window["id"], "%s with the keyboard" % what, timeout=timeout)
        time.sleep(0.5)
        return window, desktop_session.settled(self.d.screen, interval=0.3) if settle else None

    def gone(self, window, what, focus_back=True):
        """Waits for the window to go, and (unless another follows) for the
        main window to have the keyboard again."""
        self.s.wait(lambda: window["id"] not in {w["id"] for w in self.windows()}, what, timeout=15)
        if not focus_back:
            return
        self.s.wait(lambda: self.d.focused() == self.s.main_id, "the main window with the keyboard after " + what,
                    timeout=15)
        time.sleep(0.3)

    def through_menu(self, item_keys, path):
        """File, then the item the keys reach, then path typed into the
        file dialog and confirmed."""
        before = self.windows()
        mark = self.d.menu_mark()
        self.d.keys("alt+f")
        self.d.wait_menu(mark, True, self.s.wait)
        self.d.keys(*item_keys)
        dialog, _ = self.new_window(before, "file dialog", settle=False)
        self.d.type(path)
        time.sleep(0.3)
        self.d.keys("Return")
        return dialog

    def box_rectangle(self, before, after):
        """Where a box appeared: the rectangle of what changed over the
        picture (the window's own frame changes as it loses the focus)."""
        left, top, right, bottom = self.s.panel
        changed = [(x, y) for y in range(top, bottom, 2) for x in range(left, right, 2)
                   if after.at(x, y) != before.at(x, y)]
        if not changed:
            self.s.fail("no box seen on the screen")
        xs, ys = [p[0] for p in changed], [p[1] for p in changed]
        return min(xs), min(ys), max(xs) + 2, max(ys) + 2

    def expect_owned(self, window, what):
        """The box belongs to the main window, where the protocol tells."""
        if "parent" in window and window["parent"] != self.s.main_id:
            self.s.fail("%s does not belong to the main window: %s" % (what, window))

    def expect_centred(self, box, what):
        if not self.d.centres_boxes:
            print("%s at %s: its place not checked, %s" % (what, box, self.d.no_centring))
            return "placed by the desktop"
        left, top, right, bottom = self.d.work_area
        bl, bt, br, bb = box
        off = ((bl + br) / 2 - (left + right) / 2, (bt + bb) / 2 - (top + bottom) / 2)
        print("%s at %s, %+.0f, %+.0f px from the window's centre" % (what, box, *off))
        # Centred across; down, GNOME leaves twice as much room below a
        # dialog as above it: its middle lies in the window's middle third.
        if abs(off[0]) > 0.1 * (right - left) or abs(off[1]) > (bottom - top) / 6 or br - bl > 0.8 * (right - left):
            self.s.fail("%s is not centred on the window: %s, the window %s" % (what, box, self.d.work_area))
        return "centred"

    def box_after(self, item_keys, path, dialog, what, before):
        """A File command through its dialog, then the box it shows: the
        box, the screen with it, where it is, how it was placed and its
        text. before: the screen without it."""
        boxes = self.windows()
        self.gone(self.through_menu(item_keys, path), "the %s dialog closing" % dialog, focus_back=False)
        box, shown = self.new_window(boxes, what, "vorlix")
        rectangle = self.box_rectangle(before, shown)
        self.expect_owned(box, what)
        placed = self.expect_centred(rectangle, what)
        return box, shown, rectangle, placed, self.read_box(shown, rectangle)

    def read_box(self, screen, box):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "box.ppm")
            screen.crop(box).write(path)
            return desktop_session.box_text(desktop_session.ocr(path))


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


# -- the parts --

def window(t):
    s, d = t.s, t.d
    first = s.first_window()
    if first["title"] != MAIN:
        s.fail("the first window is %r, not the main window (a start box without a tablet?)" % first["title"])
    s.main_window()
    s.main_id = first["id"]
    left, top, right, bottom = s.panel
    wl, wt, wr, wb = d.work_area
    if left < wl or top < wt or right > wr or bottom > wb or right - left < wr - wl - 20:
        s.fail("the picture %s does not fill the desktop's room %s: not maximized" % (s.panel, d.work_area))
    if t.options.desktop_entry:
        wanted = [line.split("=", 1)[1].strip() for line in open(t.options.desktop_entry)
                  if line.startswith("StartupWMClass=")]
        if wanted != [d.window_class()]:
            s.fail("the desktop entry names the class %s, the window has %r" % (wanted, d.window_class()))
    toolbar = t.picture().crop((left, top - 41, left + 640, top))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "toolbar.ppm")
        toolbar.write(path)
        # Tesseract reads a small "l" after "c" as "i" now and then.
        words = {w[0].replace("ciB", "clB") for reading in desktop_session.ocr(path) for w in reading}
    wanted = {"clBlack", "Draw", "Fill", "Pen", "Size:", "reflections:", "16", "1"}
    if not wanted <= words:
        s.fail("the toolbar reads %s, without %s" % (sorted(words), sorted(wanted - words)))
    t.said.append("maximized, picture %dx%d, toolbar read" % (right - left, bottom - top))


def stroke(t):
    before = t.black_pixels(t.picture())
    image = t.stroke(0, BLACK)
    if t.options.shot:
        image.write(t.options.shot)
    black = t.black_pixels(image) - before
    # 16 copies of a 51-pixel segment: from 51 pixels when axis-aligned
    # down to about 36 at 45 degrees.
    if not COPIES * 35 <= black <= COPIES * 51:
        t.s.fail("%d black pixels after one stroke" % black)
    corner = image.at(t.s.panel[0] + 2, t.s.panel[1] + 2)
    if corner != WHITE:
        t.s.fail("the picture's corner is %s after a stroke" % (corner,))
    t.said.append("%d copies, %d black pixels" % (COPIES, black))


def leave(t):
    """Out over the shell's panel above the window, drawn there, released
    there; then moves over the picture with no button draw nothing."""
    s, d = t.s, t.d
    cx, cy = s.centre
    outside_y = d.parking[1] - s.panel[1]
    a, b = (cx - 250, cy + 100), (cx - 250, cy - 100)
    c, e = (cx - 250, outside_y), (cx - 80, outside_y)
    d.pointer(*s.screen_of((a[0] - 1, a[1])))
    time.sleep(0.2)
    d.button(True)
    time.sleep(0.2)
    for p in (a, b, c, e):
        d.pointer(*s.screen_of(p))
        time.sleep(0.3)
    d.button(False)
    released = t.picture()
    # The copies of the part outside the window that fall in the picture.
    height = s.panel[3] - s.panel[1]
    inside = [k for k in range(COPIES)
              if all(3 <= penharness.turned(p, s.centre, k, COPIES)[1] < height - 3 for p in (c, e))]
    missing = s.copies_missing(released, c, e, COPIES, t.pen)
    if len(inside) < 4 or missing:
        s.fail("copies of the part drawn outside the window: %s missing, %s inside" % (missing, inside))
    for p in ((cx + 200, cy + 150), (cx + 300, cy - 150), (cx + 250, cy)):
        d.pointer(*s.screen_of(p))
        time.sleep(0.25)
    if t.panel_pixels(t.picture()) != t.panel_pixels(released):
        s.fail("moves after a release outside the window still drew")
    t.said.append("%d copies of the part outside the window" % len(inside))


def colours(t):
    s, d = t.s, t.d
    before = t.panel_pixels(t.picture())
    t.click(COLOUR_BOX)
    s.wait(lambda: t.panel_pixels(d.screen()) != before, "the colour list opening over the picture", timeout=15)
    time.sleep(0.5)
    # From "clBlack", the first entry, down to "clRed", the tenth.
    d.keys(*["Down"] * 9)
    time.sleep(0.3)
    d.keys("Return")
    t.until(lambda image: t.panel_pixels(image) != before, "the colour list left something on the picture")
    t.stroke(40, RED)
    t.pen = RED
    t.said.append("clRed chosen from the list, drew red")


def fill(t):
    s = t.s
    t.click(FILL)
    # A press fills; the screen shows it from the next move on.
    s.mouse_stroke([(20, 20)])
    left, top, right, bottom = s.panel

    def corners(image):
        found = [image.at(x, y) for x in (left + 2, right - 3) for y in (top + 2, bottom - 3)]
        return found if found != [RED] * 4 else None
    image = t.until(corners, "after Fill in the white the picture's corners are")
    p0, p1 = t.segment(0)
    if "stroke" in t.options.parts and s.copies_missing(image, p0, p1, COPIES, BLACK):
        s.fail("Fill covered the black lines")
    t.click(DRAW)
    t.said.append("filled in red around the lines")


def new(t):
    s = t.s
    s.new_picture()
    t.until(t.not_white, "the picture is not white after New")
    t.said.append("New made it white")


def files(t):
    s, d = t.s, t.d
    t.stroke(80, t.pen)
    before = t.picture()
    path = os.path.join(t.files, "kaleidoscope")
    # File, Save: the last item.
    box, shown, rectangle, placed, text = t.box_after(["Up", "Return"], path, "save", "\"Done!\"", before)
    if "Done!" not in text:
        s.fail("the box after Save reads %r" % text)
    d.keys("Return")
    t.gone(box, "the \"Done!\" box closing")
    if not os.path.exists(path + ".bmp"):
        s.fail("no %s.bmp after Save (the dialog adds .bmp)" % path)
    w, h, rgb = read_bmp(path + ".bmp")
    left, top, right, bottom = s.panel
    if (w, h) != (right - left, bottom - top):
        s.fail("saved %dx%d, the picture is %dx%d" % (w, h, right - left, bottom - top))
    if rgb != t.panel_pixels(before):
        s.fail("the saved file differs from the picture on screen")
    s.new_picture()
    t.until(t.not_white, "the picture is not white after New")
    dialog = t.through_menu(["Down", "Return"], path + ".bmp")  # File, Open: the second item
    t.gone(dialog, "the open dialog closing")
    saved = t.panel_pixels(before)
    t.until(lambda image: t.panel_pixels(image) != saved and "it differs", "the picture opened again is not the one saved")
    t.said.append("saved %dx%d, \"Done!\" %s, opened again" % (w, h, placed))


def red_pixels(image):
    return {(x, y) for y in range(0, image.h, 2) for x in range(0, image.w, 2)
            if (lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80)(image.at(x, y))}


def bad_open(t):
    s, d = t.s, t.d
    path = os.path.join(t.files, "notes.bmp")
    with open(path, "w") as f:
        f.write("not a picture\n")
    before = t.picture()
    box, shown, rectangle, placed, text = t.box_after(["Down", "Return"], path, "open", "the error box", before)
    # The line with the message (the icon may read as a word before it).
    if not any(line.split()[-5:] == ERROR_TEXT.split() for line in text.split(" / ")):
        s.fail("the error box reads %r, not %r" % (text, ERROR_TEXT))
    # The stop icon: a red disc (the picture's own red is outside the box).
    if len({p for p in red_pixels(shown.crop(rectangle))} - red_pixels(before.crop(rectangle))) < 20:
        s.fail("the error box shows no stop icon")
    d.keys("Return")
    t.gone(box, "the error box closing")
    # A file that does not load leaves the screen as it was.
    if t.panel_pixels(t.picture()) != t.panel_pixels(before):
        s.fail("the picture changed on the screen after the failed Open")
    # And the program goes on.
    t.stroke(120, t.pen)
    t.said.append("error box %r, %s, a stroke after it" % (text, placed))


PARTS = {"window": window, "stroke": stroke, "leave": leave, "colours": colours, "fill": fill, "new": new,
         "files": files, "bad-open": bad_open, "close": None}
BACKENDS = {"xvfb": penharness.XvfbBackend, "weston": penharness.WestonBackend, "mutter": penharness.MutterBackend,
            "kwin": penharness.KWinBackend, "wayland-gone": lambda: penharness.XvfbBackend(wayland_gone=True)}



@contextlib.contextmanager
def typable_folder(prefix):
    """A temporary folder for the pictures, whose path is typed into the
    file dialogs key by key: letters, digits and "-" only, keys typed
    without Shift. tempfile's names may hold "_", and on mutter (Debian 13)
    one arrived as "-", so that Save went to a folder that is not there."""
    path = os.path.join(tempfile.gettempdir(), prefix + secrets.token_hex(5))
    os.mkdir(path, 0o700)
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backend", choices=sorted(BACKENDS))
    parser.add_argument("parts")
    parser.add_argument("--shot", help="keep the picture after the first stroke here")
    parser.add_argument("--desktop-entry", help="the program's desktop entry, whose class the window must have")
    parser.add_argument("--keep", help="keep the program's output and a picture of a failure here")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if options.command[:1] == ["--"]:
        options.command = options.command[1:]
    if not options.command:
        parser.error("no command")
    options.parts = options.parts.split("+")
    for p in options.parts:
        if p not in PARTS:
            parser.error("no part %r" % p)
    if options.parts[0] != "window":
        parser.error("the first part is window")
    program = options.command if len(options.command) > 1 else options.command[0]
    started = time.time()
    with PenSession(BACKENDS[options.backend](), program, options.keep) as s, \
            typable_folder("vorlix-files-") as files:
        t = Desktop(s, options, files)
        if options.backend == "wayland-gone":
            # No window manager to maximize or close it: found is enough.
            if s.first_window()["title"] != MAIN:
                s.fail("no main window on X11 without a compositor")
            print("without a compositor the window opened on X11")
            return
        for p in options.parts:
            if PARTS[p]:
                PARTS[p](t)
        if s.titled(BOX):
            s.fail("a box is open at the end")
        if "close" in options.parts and s.d.close_button:
            s.d.close_main()
            expect_clean_exit(s.app, "the window's close button", 30, s.fail)
            t.said.append("closed by its close button")
        else:
            s.quit()
            t.said.append("closed by the desktop's keys")
    print("%s on %s in %.1fs: %s" % ("+".join(options.parts), s.d.name, time.time() - started, "; ".join(t.said)))


if __name__ == "__main__":
    sys.exit(main())
