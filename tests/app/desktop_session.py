"""What the tests that run the real program on a real display share:
private X servers, screenshots, and finding the picture on them."""

import os
import shutil
import subprocess
import sys
import tempfile


def require(*programs):
    """Skips the test (exit code 77) when a program it needs is missing,
    except under CI, where every test must run."""
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        reason = "missing %s (scripts/setup.sh installs it)" % ", ".join(missing)
        if os.environ.get("CI") == "true":
            raise SystemExit(reason)
        print("SKIP: " + reason)
        sys.exit(77)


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


def stop(proc, timeout=10):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def screenshot(env, save_as=None):
    """The whole screen of env's DISPLAY as (width, height, RGB bytes)."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        subprocess.run(["import", "-window", "root", "-depth", "8", f.name], env=env, check=True)
        data = open(f.name, "rb").read()
        if save_as:
            subprocess.run(["convert", f.name, save_as], check=True)
    # Binary PPM: P6 width height maxval, then RGB bytes.
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6", parts[0]
    return int(parts[1]), int(parts[2]), parts[4]


def pixel(img, x, y):
    w, h, raw = img
    i = (y * w + x) * 3
    return tuple(raw[i:i + 3])


def white_box(img):
    """The empty picture: the rows and columns that are mostly white, as
    (left, top, right, bottom)."""
    w, h, raw = img
    white = b"\xff\xff\xff"
    rows = [y for y in range(h)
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


def xdotool(env, *args):
    return subprocess.run(["xdotool", *map(str, args)], env=env, check=True, capture_output=True,
                          text=True).stdout
