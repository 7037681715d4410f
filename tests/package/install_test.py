#!/usr/bin/env python3
"""Installs the build into a fresh prefix and checks what lands where: only
the program in bin/, its libraries in the private folder, the desktop files
valid. Then starts the program from the build tree and from the installed
(and moved) tree and checks which window library and tablet driver each
one loads: every program its own."""

import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--bindir", required=True)
parser.add_argument("--privatedir", required=True)
parser.add_argument("--datadir", required=True)
parser.add_argument("--mandir", required=True)
args = parser.parse_args()

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def installed_files(prefix):
    found = set()
    for dirpath, _, files in os.walk(prefix):
        for f in files:
            found.add(os.path.relpath(os.path.join(dirpath, f), prefix))
    return found


def loaded_libraries(program, workdir):
    """Starts the program offscreen and gives (the window library it maps,
    every tablet driver file it opened), read from the dynamic linker."""
    log_base = os.path.join(workdir, "ld-debug")
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env.update(QT_QPA_PLATFORM="offscreen", LD_DEBUG="files", LD_DEBUG_OUTPUT=log_base)
    proc = subprocess.Popen([program], env=env, cwd=workdir,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The driver is looked for while the form is built, before the event
        # loop runs; without a pen it declines to attach and is unloaded.
        deadline = time.time() + 30
        opened, mapped = [], None
        log = "%s.%d" % (log_base, proc.pid)
        while time.time() < deadline and proc.poll() is None:
            text = open(log).read() if os.path.exists(log) else ""
            opened = [line.split("file=", 1)[1].split()[0] for line in text.splitlines()
                      if "file=" in line and "libwintab32.so" in line and "dynamically loaded" in line]
            with open("/proc/%d/maps" % proc.pid) as maps:
                paths = {line.split()[-1] for line in maps if line.rstrip().endswith("libvorlix_windows.so")}
            mapped = sorted(paths)
            if opened:
                break
            time.sleep(0.2)
        return mapped, opened
    finally:
        proc.kill()
        proc.wait(timeout=10)


def main():
    work = tempfile.mkdtemp(prefix="vorlix-install-")
    try:
        staged = os.path.join(work, "staged")
        subprocess.run(["cmake", "--install", args.build, "--prefix", staged],
                       check=True, stdout=subprocess.DEVNULL)
        private = args.privatedir
        expected = {
            os.path.join(args.bindir, "vorlix"),
            os.path.join(private, "libvorlix_windows.so"),
            os.path.join(private, "libwintab32.so"),
            os.path.join(args.datadir, "applications/org.vorlix.Vorlix.desktop"),
            os.path.join(args.datadir, "icons/hicolor/scalable/apps/org.vorlix.Vorlix.svg"),
            os.path.join(args.datadir, "metainfo/org.vorlix.Vorlix.metainfo.xml"),
            os.path.join(args.mandir, "man1/vorlix.1.gz"),
            os.path.join(args.datadir, "doc/vorlix/copyright"),
            os.path.join(args.datadir, "doc/vorlix/changelog.gz"),
            os.path.join(args.datadir, "lintian/overrides/vorlix"),
        }
        got = installed_files(staged)
        check(got == expected, "installed files: extra %s, missing %s" % (sorted(got - expected), sorted(expected - got)))

        with gzip.open(os.path.join(staged, args.mandir, "man1/vorlix.1.gz"), "rt") as man:
            check(man.readline().startswith(".TH VORLIX 1 "), "manual page header")

        desktop = os.path.join(staged, args.datadir, "applications/org.vorlix.Vorlix.desktop")
        out = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        check(out.returncode == 0 and not out.stdout.strip(), "desktop-file-validate: %s" % out.stdout)
        metainfo = os.path.join(staged, args.datadir, "metainfo/org.vorlix.Vorlix.metainfo.xml")
        out = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        # "W: org.vorlix.Vorlix:8: some-tag detail": severity, tag, detail.
        complaints = [(line[0], " ".join(line.split()[2:])) for line in out.stdout.splitlines()
                      if line[:2] in ("E:", "W:", "I:")]
        # Vorlix has no web site of its own, and AppStream 1.0 fails the file
        # for want of one with this warning alone; AppStream 0.16 passes it,
        # noting that it does not know the developer tag yet.
        check(complaints == [("W", "url-homepage-missing")]
              or (out.returncode == 0 and complaints in ([], [("I", "unknown-tag developer")])),
              "appstreamcli validate: %s" % out.stdout)

        # Moved after installing: the program finds its libraries from where
        # it is now, not from where it was installed.
        moved = os.path.join(work, "moved")
        os.rename(staged, moved)
        run_dir = os.path.join(work, "run")
        os.mkdir(run_dir)
        build = os.path.abspath(args.build)
        cases = [
            ("build tree", os.path.join(build, "app/vorlix"),
             [os.path.join(build, "platform/windows/libvorlix_windows.so")],
             [os.path.join(build, "app/libwintab32.so")]),
            ("installed", os.path.join(moved, args.bindir, "vorlix"),
             [os.path.join(moved, private, "libvorlix_windows.so")],
             [os.path.join(moved, private, "libwintab32.so")]),
        ]
        for name, program, window_library, driver in cases:
            mapped, opened = loaded_libraries(program, run_dir)
            print("%s: window library %s, driver %s" % (name, mapped, opened))
            real = lambda paths: [os.path.realpath(p) for p in paths or []]
            check(mapped and real(mapped) == real(window_library), "%s: window library %s" % (name, mapped))
            check(opened and real(opened) == real(driver), "%s: driver %s" % (name, opened))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("%d failure(s)" % len(failures))


main()
