#!/usr/bin/env python3
"""The desktop harness's own parts, without a display: reading a PPM whose
pixels start with bytes that look like white space, a picture that never
settles, and a pen session whose program cannot start."""

import sys
import unittest

from desktop_session import Image, settled
from penharness import PenSession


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


if __name__ == "__main__":
    sys.exit(unittest.main())
