#!/usr/bin/env python3
"""The real program's pen, end to end, on one display server: each scenario
is written once here and runs on every backend of the pen harness
(tests/support/penharness.py) that can play it.

    pen_test.py BACKEND PARTS PROGRAM [--compositor BIN] [--keep DIR] [--layout PROBE]

BACKEND: xorg, compositor, compositor-no-protocol (the tests' compositor
without the tablet protocol), sway. PARTS: parts joined by "+", played in
one session of the program, in order:

    strokes    the start box reads "0 1023"; strokes paced and in a burst, with
               16 copies and 1, a width for each segment
    tools      the pen at one pressure, lifted; the mouse after it and at a
               chosen pen size; the eraser (where the backend takes a second
               tool); the pen gone and announced again (where it can go)
    eraser     the eraser as the only tool
    no-tablet  no tablet at start: no start box, the mouse draws; a tablet
               plugged in later (where one can be) draws as a mouse does

--keep DIR keeps the pictures the widths were read from; --layout checks the
inputtest records against the X server's header first. Exits 77 (skipped)
when the backend cannot run here, except under CI=true, where that fails.
"""

import argparse
import sys
import time

import penharness
from penharness import BOX, MAIN, WIDTHS, PenSession


def start(s, read_box=True):
    """The start box (read or only answered), then the main window."""
    text = s.answer_start_box(read=read_box)
    if text is None:
        s.failures.append("no start box: the first window is %r" % s.first_window()["title"])
    s.main_window()
    if s.titled(BOX):
        s.failures.append("a box besides the main window")
    return text


def strokes(s):
    text = start(s)
    print("start box reads %r" % text)
    if text is not None and text != "0 1023":
        s.failures.append("start box %r" % text)
    pressures = s.stroke_pressures()
    for copies in (16, 1):
        s.copies(copies)
        for burst in (False, True):
            s.new_picture()
            points = s.stroke_points(-120)
            # The last stroke is gone, or it could stand in for this one.
            blank = s.picture()
            for k in range(copies):
                if s.segment_widths(blank, points, copies, k) != [0] * len(WIDTHS):
                    s.fail("New left lines")
            s.pen_stroke("pen", points, pressures, burst)
            how = "burst" if burst else "paced"
            if burst and s.burst_buffers is not None:
                # A buffer a sample would outrun a compositor that keeps
                # each until it has the next, and the ink would wait. (A
                # text caret's blink may add one.)
                print("a burst of %d samples, %d cop%s: %d buffers" % (len(points), copies,
                                                                     "ies" if copies > 1 else "y", s.burst_buffers))
                if s.burst_buffers > len(points) // 2:
                    s.fail("%d buffers for a burst of %d samples" % (s.burst_buffers, len(points)))
            image = s.picture("%s-%d.png" % (how, copies))
            for k in ((0, 4, 8, 12) if copies == 16 else (0,)):
                s.expect_widths("%s, %d cop%s, copy %d:" % (how, copies, "ies" if copies > 1 else "y", k),
                                WIDTHS, s.segment_widths(image, points, copies, k))


def tools(s, started):
    """With one copy, every stroke on one picture, read at the end."""
    if not started:
        start(s, read_box=False)
    s.copies(1)
    s.new_picture()
    pressures = s.stroke_pressures()
    checks = []
    if s.d.tools_per_session > 1:
        rubbed = s.stroke_points(-240)
        s.pen_stroke("eraser", rubbed, pressures)
        s.lift("eraser")
        checks.append(("eraser:", WIDTHS, rubbed))
    else:
        print("eraser: not here, %s takes one tool a session" % s.d.name)
    held = s.stroke_points(-160)
    s.pen_stroke("pen", held, [s.pressure_for(9)] * len(held))
    s.lift("pen")
    mouse = s.stroke_points(-80)
    s.mouse_stroke(mouse)
    s.pen_size(7)
    chosen = s.stroke_points(0)
    s.mouse_stroke(chosen)
    checks += [("pen at width 9:", [9] * len(WIDTHS), held), ("mouse after the pen:", [0] * len(WIDTHS), mouse),
               ("mouse at pen size 7:", [7] * len(WIDTHS), chosen)]
    if s.d.tools_can_go:
        # The pen goes away and comes back, as when its tablet sleeps.
        s.d.remove_tool("pen")
        time.sleep(0.3)
        again = s.stroke_points(80)
        s.pen_stroke("pen", again, pressures)
        checks.append(("pen announced again:", WIDTHS, again))
    else:
        print("pen announced again: not here, %s keeps its pens" % s.d.name)
    image = s.picture("tools.png")
    for label, want, points in checks:
        s.expect_widths(label, want, s.segment_widths(image, points, 1, 0))


def eraser(s, started):
    if not started:
        start(s, read_box=False)
    s.copies(1)
    s.new_picture()
    rubbed = s.stroke_points(-120)
    s.pen_stroke("eraser", rubbed, s.stroke_pressures())
    s.lift("eraser")
    s.expect_widths("eraser alone:", WIDTHS, s.segment_widths(s.picture("eraser.png"), rubbed, 1, 0))


def no_tablet(s, started):
    first = s.first_window()
    if first["title"] != MAIN:
        s.fail("the first window is %r, not the main window" % first["title"])
    s.main_window()
    points = s.stroke_points(-120)
    s.mouse_stroke(points)
    image = s.picture("mouse.png")
    for k in (0, 4, 8, 12):
        s.expect_widths("mouse, 16 copies, copy %d:" % k, [1] * len(WIDTHS), s.segment_widths(image, points, 16, k))
    if s.d.can_plug_in_tablet:
        # A tablet plugged in later is read from the next start only: its
        # pen draws through the toolkit's pointer events, one pixel wide.
        s.d.plug_in_tablet()
        s.new_picture()
        pen = s.stroke_points(120)
        s.pen_stroke("pen", pen, s.stroke_pressures())
        s.lift("pen")
        s.expect_widths("pen plugged in later:", [1] * len(WIDTHS),
                        s.segment_widths(s.picture("late-pen.png"), pen, 16, 0))
    else:
        print("pen plugged in later: not here, %s" % s.d.no_plug_in)
    if s.titled(BOX):
        s.failures.append("a box appeared")
    # And the mouse still draws.
    s.new_picture()
    again = s.stroke_points(0)
    s.mouse_stroke(again)
    s.expect_widths("mouse at the end:", [1] * len(WIDTHS), s.segment_widths(s.picture(), again, 16, 0))


# Each part: what it plays, whether a tablet is there at start, the tools
# it uses (an Xorg server needs its pens from the start).
PARTS = {
    "strokes": (lambda s, started: strokes(s), True, ["pen"]),
    "tools": (tools, True, ["pen", "eraser"]),
    "eraser": (eraser, True, ["eraser"]),
    "no-tablet": (no_tablet, False, []),
}


def backend(name, args, tablet, tool_names):
    if name == "xorg":
        if args.layout:
            penharness.xorgpen.check_layout(args.layout)
        return penharness.XorgBackend(tools=tool_names if tablet else [])
    if name.startswith("compositor"):
        return penharness.CompositorBackend(args.compositor, tablet=tablet, protocol=name == "compositor")
    return penharness.SwayBackend(args.compositor, args.program, tablet=tablet)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backend", choices=("xorg", "compositor", "compositor-no-protocol", "sway"))
    parser.add_argument("parts")
    parser.add_argument("program")
    parser.add_argument("--compositor")
    parser.add_argument("--keep")
    parser.add_argument("--layout")
    args = parser.parse_args()
    parts = args.parts.split("+")
    for p in parts:
        if p not in PARTS:
            parser.error("no part %r" % p)
    tablet = PARTS[parts[0]][1]
    tool_names = sorted({t for p in parts for t in PARTS[p][2]})
    started = time.time()
    with PenSession(backend(args.backend, args, tablet, tool_names), args.program, args.keep) as s:
        for i, p in enumerate(parts):
            PARTS[p][0](s, i > 0)
        s.quit()
    print("%s on %s in %.1fs" % (args.parts, s.d.name, time.time() - started))
    if s.failures:
        raise SystemExit("wrong: %s" % s.failures)
    if args.keep:
        print("pictures in " + args.keep)


if __name__ == "__main__":
    sys.exit(main())
