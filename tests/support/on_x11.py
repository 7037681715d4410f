#!/usr/bin/env python3
"""Runs a test program on a private X server (Xvfb) with Qt's X11 platform
in place of the offscreen one, so that its paints go into the window pixels
Qt keeps for X11 (premultiplied, where offscreen keeps plain RGB), as on a
user's X11 desktop.

    on_x11.py COMMAND..."""

import os
import subprocess
import sys

from desktop_session import require, start_xvfb, stop

if len(sys.argv) < 2:
    raise SystemExit(__doc__)
require("Xvfb")
xvfb, display = start_xvfb()
try:
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    sys.exit(subprocess.run(sys.argv[1:], env=env).returncode)
finally:
    stop(xvfb)
