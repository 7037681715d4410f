#!/usr/bin/env python3
"""The desktop harness's own parts, without a display: reading a PPM whose
pixels start with bytes that look like white space, a picture that never
settles, a pen session whose program cannot start, and where the
program's keyboard is as its protocol log tells."""

import sys
import tempfile
import unittest

from desktop_session import Image, settled
from penharness import PenSession, WaylandLog


def ppm(header, pixels):
    return header + bytes(pixels)


class ReadingPictures(unittest.TestCase):
    def test_header_and_pixels(self):
        # (header, pixels, width, height): the first pixel's bytes are
        # white space, which splitting the whole file on white space eats.
        cases = [
            (b"P6\n2 1\n255\n", [9, 32, 13, 255, 0, 0], 2, 1),
            (b"P6 1 2 255 ", [10, 11, 12, 32, 32, 32], 1, 2),
            (b"P6\n# made by a test\n2 1\n# no pixels in this comment\n255\n", [32, 9, 10, 1, 2, 3], 2, 1),
        ]
        for header, pixels, w, h in cases:
            with self.subTest(header=header):
                image = Image.from_ppm(ppm(header, pixels))
                self.assertEqual((image.w, image.h, image.raw), (w, h, bytes(pixels)))
                self.assertEqual(image.at(0, 0), tuple(pixels[:3]))

    def test_wrong_files_are_refused(self):
        cases = [
            (b"P6\n2 1\n255\n", [1, 2, 3]),              # pixels missing
            (b"P6\n1 1\n255\n", [1, 2, 3, 4]),           # pixels left over
            (b"P3\n1 1\n255\n", [1, 2, 3]),              # the text form
            (b"P6\n1 1\n65535\n", [1, 2, 3, 4, 5, 6]),   # 16-bit samples
            (b"P6\n1\n", []),                            # header cut short
        ]
        for header, pixels in cases:
            with self.subTest(header=header, pixels=pixels):
                with self.assertRaises(ValueError):
                    Image.from_ppm(ppm(header, pixels))


class Settling(unittest.TestCase):
    def test_two_equal_reads_settle(self):
        reads = iter([1, 2, 3, 3, 4])
        self.assertEqual(settled(lambda: next(reads), timeout=5, interval=0), 3)

    def test_a_read_that_never_settles_fails_with_what_it_saw(self):
        counter = iter(range(1000000))
        with self.assertRaises(AssertionError) as raised:
            settled(lambda: next(counter), timeout=0.05, interval=0.01)
        message = str(raised.exception)
        self.assertIn("never settled", message)
        last = int(message.rsplit(" and ", 1)[1])
        self.assertIn("were %d and %d" % (last - 1, last), message)


class Sessions(unittest.TestCase):
    def test_a_program_that_cannot_start_leaves_no_server_running(self):
        class Backend:
            stopped = 0

            def start(self, program, errors):
                raise OSError("no such program: " + program)

            def stop(self):
                Backend.stopped += 1

        with self.assertRaises(OSError):
            PenSession(Backend(), "/nonexistent/vorlix")
        self.assertEqual(Backend.stopped, 1)


# A dialog's text field gets the keyboard, a completion popup takes it, the
# program destroys the popup, the desktop gives the keyboard back.
KEYBOARD_LOG = [
    ("[1.0] wl_keyboard@9.enter(1, wl_surface@37, array[0])", True),
    ("[1.1] wl_keyboard@9.key(2, 100, 53, 1)", True),
    ("[1.2]  -> xdg_surface@51.get_popup(new id xdg_popup@58, xdg_surface@45, xdg_positioner@57)", True),
    ("[1.3] wl_keyboard@9.leave(3, wl_surface@37)", False),
    ("[1.4] {Default Queue} wl_keyboard#9.enter(4, wl_surface#50, array[4])", True),
    ("[1.5]  -> xdg_popup@58.destroy()", True),
    ("[1.6]  -> wl_surface@50.destroy()", False),
    ("[1.7] wl_keyboard@9.key(5, 101, 20, 1)", False),
    ("[1.8] wl_keyboard@9.leave(6, nil)", False),
    ("[1.9] wl_keyboard@9.enter(7, wl_surface@37, array[0])", True),
    ("[2.0]  -> wl_surface@44.destroy()", True),
]


class ProtocolLog(unittest.TestCase):
    def test_the_keyboard_is_on_a_surface_only_until_the_program_destroys_it(self):
        with tempfile.TemporaryFile("w+") as log:
            for line, live in KEYBOARD_LOG:
                log.write(line + "\n")
                self.assertEqual(WaylandLog(log).keyboard_on_live_surface(), live, line)


if __name__ == "__main__":
    sys.exit(unittest.main())
