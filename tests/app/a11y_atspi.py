#!/usr/bin/env python3
"""Reads the real program's window through the desktop's accessibility bus
(AT-SPI) the way a screen reader does: a private D-Bus session whose
accessibility bus is switched on through org.a11y.Status IsEnabled, the
program's tree walked for every control's role and name, and the events the
program sends when the user changes a control through the X server.

    a11y_atspi.py PROGRAM [--display :N]

Without --display it runs on an Xvfb of its own. Other tests use it as a
module on their own X server, the pen's for one:

    with A11ySession(program, display, wait_window=False) as s:
        ... answer the start box that shows the pressure range ...
        s.wait_window()
        label = s.find("label", "Num reflections:")
        ... a pen packet through the X server ...
        assert s.wait_name_change(label) == "512"
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import desktop_session
from desktop_session import stop, xdotool

NAME_CHANGED = "object:property-change:accessible-name"
CHECKED_CHANGED = "object:state-changed:checked"


def _load_atspi():
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gio, GLib
        return Atspi, Gio, GLib
    except (ImportError, ValueError) as e:
        reason = "no AT-SPI bindings for %s (%s); scripts/setup.sh installs them" % (sys.executable, e)
        if os.environ.get("CI") == "true":
            raise SystemExit(reason)
        print("SKIP: " + reason)
        sys.exit(77)


class A11ySession:
    """The program on `display`, with a session bus of its own on which
    accessibility is switched on (or, with enable=False, off) before the
    program starts, as a screen reader that runs in the session switches
    it on."""

    def __init__(self, program, display, timeout=30, enable=True, wait_window=True, env=None):
        self.program, self.display, self.timeout, self.enable = program, display, timeout, enable
        self.wait_for_window, self.extra_env = wait_window, env or {}
        self.events = []
        self.app = self.proc = self.bus = None

    def __enter__(self):
        desktop_session.require("dbus-daemon", "/usr/libexec/at-spi-bus-launcher")
        self.runtime = tempfile.TemporaryDirectory(prefix="vorlix-a11y-")
        try:
            return self._start()
        except BaseException:
            self.__exit__()
            raise

    def _start(self):
        # The bus and the services it starts see no X display: accessibility
        # must come on through the bus alone, never through a display property.
        bus_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        bus_env["XDG_RUNTIME_DIR"] = self.runtime.name
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=bus_env, text=True)
        address = self.bus.stdout.readline().strip()
        if not address:
            raise SystemExit("the session bus did not start")
        # This process reads the tree through the same bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ.pop("DISPLAY", None)
        self.Atspi, Gio, GLib = _load_atspi()
        self.GLib = GLib
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        # Said outright either way: without a desktop setting to read, the
        # bus launcher's own default is on.
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", self.enable))),
                          None, Gio.DBusCallFlags.NONE, 10000, None)

        self.listener = self.Atspi.EventListener.new(lambda e: self.events.append(e))
        for kind in (NAME_CHANGED, CHECKED_CHANGED):
            self.listener.register(kind)

        env = {k: v for k, v in os.environ.items()
               if k not in ("QT_QPA_PLATFORM", "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                            "WAYLAND_DISPLAY")}
        env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime.name, **self.extra_env)
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen([self.program], env=env, stderr=self.errors)
        if self.enable:
            self.app = self._wait(self._find_app, "the program on the accessibility bus")
            if self.wait_for_window:
                self.wait_window()
        return self

    def wait_window(self):
        """Waits for the main window on the bus."""
        self.frame = self._wait(lambda: self.find("frame", "Vorlix", quiet=True), "the window \"Vorlix\"")
        return self.frame

    def __exit__(self, *exc):
        if self.proc:
            stop(self.proc)
        stop(self.bus)
        self.runtime.cleanup()

    def pump(self, seconds=0.0):
        """Lets the bus deliver what it has: events, answers."""
        end = time.time() + seconds
        context = self.GLib.MainContext.default()
        while True:
            while context.iteration(False):
                pass
            if time.time() >= end:
                return
            time.sleep(0.02)

    def _wait(self, probe, what):
        deadline = time.time() + self.timeout
        while True:
            self.pump()
            found = probe()
            if found:
                return found
            if self.proc.poll() is not None or time.time() > deadline:
                self.errors.seek(0)
                raise SystemExit("no %s (exit code %s): %s" % (what, self.proc.poll(), self.errors.read()[-3000:]))
            time.sleep(0.2)

    def _find_app(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is not None and a.get_process_id() == self.proc.pid:
                return a
        return None

    def walk(self, node=None):
        node = node or self.app
        yield node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from self.walk(child)

    def find(self, role, name, under=None, quiet=False):
        """The one object of the tree with that role name ("label",
        "combo box", ...) and name."""
        found = [a for a in self.walk(under) if a.get_role_name() == role and a.get_name() == name]
        if len(found) != 1 and not quiet:
            raise AssertionError("%d objects are %s %r; the tree:\n%s" % (len(found), role, name, self.dump()))
        return found[0] if len(found) == 1 else None

    def dump(self):
        lines = []

        def visit(a, depth):
            lines.append("  " * depth + "%s %r" % (a.get_role_name(), a.get_name()))
            for i in range(a.get_child_count()):
                c = a.get_child_at_index(i)
                if c is not None:
                    visit(c, depth + 1)
        visit(self.app, 0)
        return "\n".join(lines)

    def wait_event(self, kind, source, timeout=10, accept=lambda e: True):
        """The first event of that kind from `source` since the last wait."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.05)
            for i, e in enumerate(self.events):
                if e.type == kind and e.source == source and accept(e):
                    del self.events[:i + 1]
                    return e
        raise AssertionError("no %s from %s %r within %ss (saw %s)"
                             % (kind, source.get_role_name(), source.get_name(), timeout,
                                [(e.type, e.source.get_name()) for e in self.events]))

    def wait_name_change(self, accessible, timeout=10):
        """Waits for the name-change event of `accessible` (found before the
        change, by its old name) and gives its new name."""
        self.wait_event(NAME_CHANGED, accessible, timeout)
        return accessible.get_name()

    def wait_label_renamed(self, old_caption, timeout=10):
        """Waits for the label captioned `old_caption` to announce a new
        caption, and gives that caption."""
        return self.wait_name_change(self.find("label", old_caption), timeout)

    def states(self, accessible):
        s = accessible.get_state_set()
        return {t.value_nick for t in self.Atspi.StateType.__enum_values__.values() if s.contains(t)}

    def click(self, accessible):
        """A mouse click on the middle of the object, through the X server."""
        e = accessible.get_extents(self.Atspi.CoordType.SCREEN)
        env = dict(os.environ, DISPLAY=self.display)
        xdotool(env, "mousemove", e.x + e.width // 2, e.y + e.height // 2)
        xdotool(env, "click", 1)

    def keys(self, *keys):
        xdotool(dict(os.environ, DISPLAY=self.display), "key", "--delay", 50, *keys)


def check_tree(s):
    """Every control of the window with its role and name."""
    f = s.frame
    bar = s.find("menu bar", "", f)
    file_menu = s.find("menu item", "File", bar)
    items = [a.get_name() for a in s.walk(file_menu) if a.get_role_name() == "menu item"]
    assert items == ["File", "New", "Open", "Save"], items

    for caption in ("Pen Size:", "Num reflections:", "Label3"):
        s.find("label", caption, f)
    colour = s.find("combo box", "clBlack", f)
    pen = s.find("combo box", "1", f)
    s.find("combo box", "16", f)
    draw = s.find("radio button", "Draw", f)
    fill = s.find("radio button", "Fill", f)
    assert {"checked", "pressed"} <= s.states(draw), s.states(draw)
    assert not {"checked", "pressed"} & s.states(fill), s.states(fill)

    # The picture fills the window below the toolbar; its extents are its size.
    picture = s.find("panel", "Picture", f)
    toolbar = draw.get_parent()
    assert toolbar.get_role_name() == "panel", toolbar.get_role_name()
    p, t, w = (rect(s, a) for a in (picture, toolbar, f))
    assert p[1] == t[1] + t[3] and p[0] == t[0] and p[2] == t[2], (p, t)
    assert 0.9 * w[2] < p[2] <= w[2] and 0.6 * w[3] < p[3] < w[3], (p, w)
    return colour, pen, draw, fill, p[2:]


def rect(s, accessible):
    e = accessible.get_extents(s.Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def check_changes(s, colour, pen, draw, fill):
    """What a screen reader hears while the user works the toolbar through
    the X server."""
    s.events.clear()
    s.click(fill)
    s.wait_event(CHECKED_CHANGED, fill, accept=lambda e: e.detail1 == 1)
    assert {"checked", "pressed"} <= s.states(fill) and not {"checked", "pressed"} & s.states(draw)

    # Typing into the pen-size box renames it: its name is its text.
    s.click(pen)
    s.keys("ctrl+a", "7")
    while s.wait_name_change(pen) != "7":
        pass

    # Back to the colour box with the keyboard; the next colour renames it.
    s.keys("shift+Tab", "Down")
    assert s.wait_name_change(colour) == "clMaroon", colour.get_name()


def check_off(program, display):
    """Switched off, the program stays off the bus."""
    with A11ySession(program, display, enable=False) as s:
        xdotool(dict(os.environ, DISPLAY=display), "search", "--sync", "--onlyvisible", "--name", "^Vorlix$")
        s.pump(1.0)
        assert s._find_app() is None, "on the accessibility bus while it is switched off"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--display", help="an X server to run on instead of an Xvfb of our own")
    parser.add_argument("--off", action="store_true", help="only check that it stays off the bus switched off")
    args = parser.parse_args()
    desktop_session.require("xdotool")
    if args.off:
        check_off(args.program, args.display)
        return
    xvfb = wm = None
    display = args.display
    if not display:
        desktop_session.require("Xvfb", "openbox")
        xvfb, display = desktop_session.start_xvfb()
        # Focus follows the clicks and keys as on a desktop.
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        start = time.time()
        # A process reads one accessibility bus for its whole life.
        subprocess.run([sys.executable, __file__, args.program, "--display", display, "--off"], check=True)
        with A11ySession(args.program, display) as s:
            colour, pen, draw, fill, size = check_tree(s)
            check_changes(s, colour, pen, draw, fill)
            print("a11y: off when switched off; tree read, picture %dx%d, name and state changes received; %.1fs"
                  % (size[0], size[1], time.time() - start))
    finally:
        stop(wm)
        stop(xvfb)


if __name__ == "__main__":
    main()
