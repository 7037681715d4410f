#!/usr/bin/env python3
"""What a screen reader hears while the pen works: the real program on a
real Xorg server with an inputtest pen, its accessibility switched on through
a private AT-SPI bus (tests/app/a11y_atspi.py), its start box answered through
the server (the pen harness's Xorg backend). Each pen packet that changes the pressure
read-out must reach the bus as a name-change event of that label, carrying
the text the label then shows.

    a11y_pen_test.py PROGRAM

Needs the Debian Python (for the AT-SPI bindings). Exits 77 (skipped) when no
Xorg can be started here, except under CI=true, where that fails.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import a11y_atspi  # noqa: E402
import penharness  # noqa: E402
import xorgpen  # noqa: E402

# Far apart, and none on a rounding tie of the driver's scaling.
PRESSURES = [300, 900, 600]


def shown(pressure):
    """The read-out for a pressure of the pen."""
    return str(penharness.packet_pressure(pressure, xorgpen.PRESSURE_MAX))


def heard(a, label, pen, send):
    """Sends one packet and gives the name a screen reader reads on the
    label's name-change event, or what it reads when no event comes. The read is
    made before the next packet, so it is this packet's text."""
    send()
    pen.sync()
    try:
        a.wait_event(a11y_atspi.NAME_CHANGED, label, timeout=5)
    except AssertionError:
        return "(no event; it reads %r)" % label.get_name()
    return label.get_name()


def main():
    program = sys.argv[1]
    start = time.time()
    x = penharness.XorgBackend(tools=["pen"])
    with penharness.PenSession(x, None) as s:
        # Accessibility must be on before the program starts, so the
        # accessibility session starts it and the X session drives it.
        with a11y_atspi.A11ySession(program, x.server.display, wait_window=False) as a:
            s.attach(a.proc, a.errors)
            s.answer_start_box(read=False)
            a.wait_window()
            s.main_window()
            label = a.find("label", "Num reflections:", a.frame)
            pen = x.server.pen(x.NAMES["pen"])
            cx, cy = s.screen_of(s.centre)

            # Hovering reads pressure 0; pressing, moving and lifting
            # the rest.
            steps = [lambda: (pen.enter(cx, cy), pen.move(cx, cy, 0)),
                     lambda: pen.press(cx, cy, PRESSURES[0]),
                     lambda: pen.move(cx + 30, cy, PRESSURES[1]),
                     lambda: pen.move(cx + 60, cy, PRESSURES[2]),
                     lambda: pen.release(cx + 60, cy)]
            wanted = [shown(p) for p in [0] + PRESSURES + [0]]
            a.events.clear()
            got = [heard(a, label, pen, step) for step in steps]
            pen.leave(cx + 60, cy)
            pen.sync()
    print("pressure read-out: wanted %s, heard %s; %.1fs" % (wanted, got, time.time() - start))
    if got != wanted:
        raise SystemExit("the screen reader did not hear the pressure read-out change with each packet")


if __name__ == "__main__":
    main()
