"""A real Xorg server for tests, with pens that the tests hold in their hands.

Xorg runs on its dummy video driver (no hardware) and gets its pens from the
`inputtest` input driver, which makes real XInput devices fed through a
socket (the protocol is xorg/xf86-input-inputtest-protocol.h). A pen is a
PointerAbsoluteProximity device with an "Abs Pressure" axis of 0..1000 and
three buttons; its name decides what desktop toolkits take it for (Qt takes
a name with "stylus" or "pen" for a pen's tip and one with "eraser" for an
eraser).

    with XorgServer(pens=["Test stylus"]) as x:
        run_program(env=x.env)              # x.env has DISPLAY set
        pen = x.pen("Test stylus")
        pen.enter(100, 200)                 # into proximity over screen pixel (100, 200)
        pen.press(100, 200, 500)            # tip down at pressure 500 of 1000
        pen.move(140, 200, 800)
        pen.release(140, 200)
        pen.leave(140, 200)
        pen.sync()                          # back once the server has handled it all

Each call writes its event at once; sync() waits until the server has
turned everything written so far into events for its clients. Positions are
screen pixels (fractions allowed), pressures 0 .. PRESSURE_MAX.
check_layout() compares the records written here with the server's header.

Xorg needs root. XorgServer raises ServerUnavailable with the reason when it
cannot start; unavailable() tells beforehand whether to bother.
"""

import ctypes
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time

PRESSURE_MAX = 1000
AXIS_MAX = 65535.0


class ServerUnavailable(Exception):
    pass


def unavailable():
    """Why no server can be started here, or None."""
    if os.geteuid() != 0:
        return "Xorg needs root"
    if not shutil.which("Xorg"):
        return "Xorg is not installed"
    for module in ("drivers/dummy_drv.so", "input/inputtest_drv.so"):
        if not os.path.exists("/usr/lib/xorg/modules/" + module):
            return "the Xorg module %s is not installed" % module
    return None


# The protocol's records, laid out as the C compiler lays out the header's.
MAX_VALUATORS = 64
EVENT_CLIENT_VERSION, EVENT_WAIT_FOR_SYNC, EVENT_MOTION, EVENT_PROXIMITY, EVENT_BUTTON = range(5)
RESPONSE_SERVER_VERSION, RESPONSE_SYNC_FINISHED = range(2)


class _Header(ctypes.Structure):
    _fields_ = [("length", ctypes.c_uint32), ("type", ctypes.c_int32)]


class _Valuators(ctypes.Structure):
    _fields_ = [("has_unaccelerated", ctypes.c_uint32),
                ("mask", ctypes.c_uint8 * ((MAX_VALUATORS + 7) // 8)),
                ("valuators", ctypes.c_double * MAX_VALUATORS),
                ("unaccelerated", ctypes.c_double * MAX_VALUATORS)]


class _ClientVersion(ctypes.Structure):
    _fields_ = [("header", _Header), ("major", ctypes.c_uint16), ("minor", ctypes.c_uint16)]


class _WaitForSync(ctypes.Structure):
    _fields_ = [("header", _Header)]


class _Motion(ctypes.Structure):
    _fields_ = [("header", _Header), ("is_absolute", ctypes.c_uint32), ("valuators", _Valuators)]


class _Proximity(ctypes.Structure):
    _fields_ = [("header", _Header), ("is_prox_in", ctypes.c_uint32), ("valuators", _Valuators)]


class _Button(ctypes.Structure):
    _fields_ = [("header", _Header), ("is_absolute", ctypes.c_int32), ("button", ctypes.c_int32),
                ("is_press", ctypes.c_uint32), ("valuators", _Valuators)]


def check_layout(probe):
    """Compares the records above with the server's header, as the program
    `probe` (inputtest_layout.cpp) prints it; raises AssertionError."""
    want = json.loads(subprocess.run([probe], check=True, capture_output=True, text=True).stdout)
    have = {
        "client_version": [ctypes.sizeof(_ClientVersion)],
        "wait_for_sync": [ctypes.sizeof(_WaitForSync)],
        "motion": [ctypes.sizeof(_Motion), _Motion.valuators.offset],
        "proximity": [ctypes.sizeof(_Proximity), _Proximity.valuators.offset],
        "button": [ctypes.sizeof(_Button), _Button.valuators.offset],
        "valuators": [ctypes.sizeof(_Valuators), _Valuators.valuators.offset, _Valuators.unaccelerated.offset],
        "server_version": [ctypes.sizeof(_Header) + 4],
        "sync_finished": [ctypes.sizeof(_Header)],
    }
    assert have == want, "the inputtest records differ from the header: %s, header %s" % (have, want)


def _record(cls, kind, **fields):
    r = cls(**fields)
    r.header.length = ctypes.sizeof(cls)
    r.header.type = kind
    return r


class Pen:
    """One inputtest pen: its socket and the screen it moves over."""

    def __init__(self, name, path, screen):
        self.name = name
        self._screen = screen
        deadline = time.time() + 10
        while True:
            try:
                self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self._sock.connect(path)
                break
            except OSError:
                self._sock.close()
                if time.time() > deadline:
                    raise ServerUnavailable("the pen %r never opened its socket %s" % (name, path))
                time.sleep(0.05)
        self._send(_record(_ClientVersion, EVENT_CLIENT_VERSION, major=1, minor=1))
        self._expect(RESPONSE_SERVER_VERSION)

    def close(self):
        self._sock.close()

    def _send(self, record):
        self._sock.sendall(bytes(record))

    def _expect(self, kind, timeout=10):
        data = b""
        deadline = time.time() + timeout
        while len(data) < 8 or len(data) < int.from_bytes(data[:4], "little"):
            left = deadline - time.time()
            if left <= 0 or not select.select([self._sock], [], [], left)[0]:
                raise ServerUnavailable("the pen %r got no answer from the server" % self.name)
            chunk = self._sock.recv(64)
            if not chunk:
                raise ServerUnavailable("the server closed the pen %r" % self.name)
            data += chunk
        got = int.from_bytes(data[4:8], "little", signed=True)
        if got != kind:
            raise ServerUnavailable("the pen %r got answer %d, not %d" % (self.name, got, kind))

    def _valuators(self, x, y, pressure):
        v = _Valuators()
        w, h = self._screen
        # The server spreads the axis over the screen's pixels 0 .. w - 1.
        values = {0: x * AXIS_MAX / (w - 1), 1: y * AXIS_MAX / (h - 1)}
        if pressure is not None:
            values[4] = float(pressure)
        for axis, value in values.items():
            v.mask[axis // 8] |= 1 << (axis % 8)
            v.valuators[axis] = value
        return v

    def enter(self, x, y, pressure=0):
        self._send(_record(_Proximity, EVENT_PROXIMITY, is_prox_in=1, valuators=self._valuators(x, y, pressure)))

    def leave(self, x, y, pressure=0):
        self._send(_record(_Proximity, EVENT_PROXIMITY, is_prox_in=0, valuators=self._valuators(x, y, pressure)))

    def move(self, x, y, pressure):
        self._send(_record(_Motion, EVENT_MOTION, is_absolute=1, valuators=self._valuators(x, y, pressure)))

    def press(self, x, y, pressure, button=1):
        self._send(_record(_Button, EVENT_BUTTON, is_absolute=1, button=button, is_press=1,
                           valuators=self._valuators(x, y, pressure)))

    def release(self, x, y, pressure=0, button=1):
        self._send(_record(_Button, EVENT_BUTTON, is_absolute=1, button=button, is_press=0,
                           valuators=self._valuators(x, y, pressure)))

    def sync(self):
        self._send(_record(_WaitForSync, EVENT_WAIT_FOR_SYNC))
        self._expect(RESPONSE_SYNC_FINISHED)


_HERE = os.path.dirname(os.path.abspath(__file__))


def _filled(template, **fields):
    """The text of a configuration template beside this file, its @NAME@
    fields filled in."""
    with open(os.path.join(_HERE, template)) as f:
        text = f.read()
    for name, value in fields.items():
        text = text.replace("@%s@" % name, value)
    return text


class XorgServer:
    """Xorg on a display of its own choosing (-displayfd), with its own
    configuration, log and sockets in a private temporary folder."""

    def __init__(self, pens=(), size=(1024, 768)):
        reason = unavailable()
        if reason:
            raise ServerUnavailable(reason)
        self.size = size
        self._dir = tempfile.mkdtemp(prefix="vorlix-xorg-")
        self._pens = {}
        self._paths = {name: os.path.join(self._dir, "pen%d.sock" % i) for i, name in enumerate(pens)}
        w, h = size
        ht, vt = w + 320, h + 38
        config = _filled(
            "xorg-dummy.conf", WIDTH=str(w), HEIGHT=str(h),
            TIMINGS="%.2f %d %d %d %d %d %d %d %d" % (ht * vt * 60 / 1e6, w, w + 24, w + 160, ht, h, h + 3, h + 9, vt),
            PENS="".join(_filled("xorg-pen.conf", NAME=n, SOCKET=p) for n, p in self._paths.items()),
            LAYOUT="".join('  InputDevice "%s" "SendCoreEvents"\n' % n for n in self._paths))
        self.config_path = os.path.join(self._dir, "xorg.conf")
        self.log_path = os.path.join(self._dir, "Xorg.log")
        with open(self.config_path, "w") as f:
            f.write(config)
        r, wfd = os.pipe()
        self._proc = subprocess.Popen(
            ["Xorg", "-displayfd", str(wfd), "-config", self.config_path, "-logfile", self.log_path,
             "-nolisten", "tcp", "-noreset", "-novtswitch", "-keeptty"],
            pass_fds=[wfd], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        try:
            number = self._read_display(r)
        finally:
            os.close(r)
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        try:
            for name, path in self._paths.items():
                self._pens[name] = Pen(name, path, size)
        except Exception:
            self.stop()
            raise

    def _read_display(self, fd):
        data = b""
        deadline = time.time() + 30
        while not data.endswith(b"\n"):
            left = deadline - time.time()
            chunk = os.read(fd, 16) if left > 0 and select.select([fd], [], [], left)[0] else b""
            if not chunk:
                reason = "Xorg ended at start" if self._proc.poll() is not None else "Xorg gave no display in time"
                reason += ":\n" + self.errors()
                self.stop()
                raise ServerUnavailable(reason)
            data += chunk
        return data.decode().strip()

    def errors(self):
        """The server's error lines from its log, for a report."""
        try:
            with open(self.log_path) as f:
                return "".join(line for line in f if "(EE)" in line)[-3000:]
        except OSError:
            return "(no log)"

    def pen(self, name):
        return self._pens[name]

    def stop(self):
        for pen in self._pens.values():
            pen.close()
        self._pens = {}
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
