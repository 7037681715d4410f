"""What the tests that run the real program on a real display share: skipping
or failing when a part is missing, private X servers, waits, shutting
processes down, reading pictures (screenshots and committed buffers, as
binary PPM) and reading text in them by OCR."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

BLACK = (0, 0, 0)


def unavailable(reason):
    """A part the test needs is missing: skipped (exit code 77) with the
    reason, except under CI, where every test must run."""
    if os.environ.get("CI") == "true":
        raise SystemExit("cannot run under CI: " + reason)
    print("SKIPPED: " + reason)
    sys.exit(77)


def require(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        unavailable("missing %s (scripts/setup.sh installs it)" % ", ".join(missing))


def wait_until(condition, what, timeout=30, interval=0.2, fail=None):
    """Polls condition() until it gives something true, and gives that. When
    the time is up, fail(message) when given (it should raise), else
    AssertionError."""
    deadline = time.time() + timeout
    while True:
        got = condition()
        if got:
            return got
        if time.time() > deadline:
            message = "no %s in %ds" % (what, timeout)
            if fail:
                fail(message)
            raise AssertionError(message)
        time.sleep(interval)


def expect_clean_exit(process, how, timeout, fail):
    """Waits for the process to end after `how` (what closed its window);
    fail(message) unless it ended in time with exit code 0."""
    try:
        code = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("%s did not end the program" % how)
        return
    if code != 0:
        fail("exit code %d after closing" % code)


def wait_while_running(process, condition, what, timeout=30, interval=0.2, fail=None):
    """wait_until, failing at once when the process has ended."""
    def check():
        if process.poll() is not None:
            message = "the program ended while waiting for %s" % what
            if fail:
                fail(message)
            raise AssertionError(message)
        return condition()
    return wait_until(check, what, timeout, interval, fail)


def settled(read, timeout=10, interval=0.2, key=lambda value: value):
    """read() once two reads in a row agree in key(read()) (a busy machine
    may still be drawing); AssertionError with the last two reads when they
    never do."""
    previous, last = None, read()
    deadline = time.time() + timeout
    while time.time() < deadline:
        time.sleep(interval)
        now = read()
        if key(now) == key(last):
            return now
        previous, last = last, now

    def shown(value):
        text = repr(None if value is None else key(value))
        return text if len(text) <= 200 else text[:200] + "..."
    raise AssertionError("never settled in %gs: the last two reads were %s and %s"
                         % (timeout, shown(previous), shown(last)))


def stop(proc, timeout=10):
    """Ends a process: asked first, killed when it does not listen."""
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def start_xvfb(size="1280x800x24"):
    """An Xvfb on a display number of its own choosing: (process, ":N")."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp"],
                            pass_fds=[w], stderr=subprocess.DEVNULL)
    os.close(w)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        display += chunk
    os.close(r)
    return proc, ":" + display.decode().strip()


class Image:
    """An RGB picture, read from a binary PPM."""

    def __init__(self, w, h, raw):
        self.w, self.h, self.raw = w, h, raw

    @classmethod
    def from_ppm(cls, data):
        """A binary PPM of 8-bit samples: "P6", width, height and maxval,
        each after white space or comments, then one white-space byte and
        the RGB bytes, which may themselves look like white space."""
        fields, i = [], 0
        while len(fields) < 4:
            while i < len(data) and (data[i:i + 1].isspace() or data[i:i + 1] == b"#"):
                if data[i:i + 1] == b"#":
                    end = data.find(b"\n", i)
                    i = len(data) if end < 0 else end
                i += 1
            start = i
            while i < len(data) and not data[i:i + 1].isspace() and data[i:i + 1] != b"#":
                i += 1
            if start == i:
                raise ValueError("PPM header ends after %d of its 4 fields" % len(fields))
            fields.append(data[start:i])
        if fields[0] != b"P6" or not all(f.isdigit() for f in fields[1:]) or int(fields[3]) != 255:
            raise ValueError("not a binary PPM of 8-bit samples: %r" % b" ".join(fields))
        w, h = int(fields[1]), int(fields[2])
        raw = data[i + 1:]
        if len(raw) != w * h * 3:
            raise ValueError("PPM of %dx%d holds %d bytes of pixels, not %d" % (w, h, len(raw), w * h * 3))
        return cls(w, h, raw)

    def __repr__(self):
        return "<Image %dx%d>" % (self.w, self.h)

    @classmethod
    def read(cls, path):
        with open(path, "rb") as f:
            return cls.from_ppm(f.read())

    def write(self, path):
        """As PPM, or as whatever the name ends with (ImageMagick converts)."""
        if path.endswith(".ppm"):
            with open(path, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (self.w, self.h) + self.raw)
            return
        with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
            self.write(f.name)
            subprocess.run(["convert", f.name, path], check=True)

    def __eq__(self, other):
        return isinstance(other, Image) and (self.w, self.h, self.raw) == (other.w, other.h, other.raw)

    def at(self, x, y):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return None
        i = (y * self.w + x) * 3
        return tuple(self.raw[i:i + 3])

    def rows(self, box):
        """The RGB rows of (left, top, right, bottom), top down, as bytes."""
        left, top, right, bottom = box
        return b"".join(self.raw[(y * self.w + left) * 3:(y * self.w + right) * 3] for y in range(top, bottom))

    def crop(self, box):
        left, top, right, bottom = box
        return Image(right - left, bottom - top, self.rows(box))

    def white_box(self):
        """The empty picture: the rows and columns that are mostly white, as
        (left, top, right, bottom)."""
        w, raw = self.w, self.raw
        white = b"\xff\xff\xff"
        rows = [y for y in range(self.h)
                if sum(raw[(y * w + x) * 3:(y * w + x) * 3 + 3] == white for x in range(0, w, 4)) > 0.8 * w / 4]
        if not rows:
            return None
        # The longest run of such rows: a bevel's white edge is one row alone.
        runs, start = [], rows[0]
        for a, b in zip(rows, rows[1:] + [None]):
            if b != a + 1:
                runs.append((start, a + 1))
                start = b
        top, bottom = max(runs, key=lambda r: r[1] - r[0])
        cols = [x for x in range(w)
                if sum(raw[(y * w + x) * 3:(y * w + x) * 3 + 3] == white for y in range(top, bottom, 4))
                > 0.8 * (bottom - top) / 4]
        return min(cols), top, max(cols) + 1, bottom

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


def screenshot(env, save_as=None):
    """The whole screen of env's DISPLAY."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        subprocess.run(["import", "-window", "root", "-depth", "8", f.name], env=env, check=True,
                       capture_output=True)
        image = Image.read(f.name)
        if save_as:
            subprocess.run(["convert", f.name, save_as], check=True)
    return image


def ocr(image_path):
    """Tesseract's words with their centres, in the image's pixels, and
    their (block, line): one list for each way of reading. Small dialog text
    reads best scaled up; a button's caption beside its icon reads best in
    black and white, so each way is tried in turn."""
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


def box_text(readings):
    """A message box's text from ocr(): the first reading's lines without
    the OK button, joined by " / "."""
    lines = {}
    for word, _, _, line in readings[0]:
        if word != "OK":
            lines.setdefault(line, []).append(word)
    return " / ".join(" ".join(words) for words in lines.values())


def xdotool(env, *args):
    return subprocess.run(["xdotool", *map(str, args)], env=env, check=True, capture_output=True,
                          text=True).stdout
