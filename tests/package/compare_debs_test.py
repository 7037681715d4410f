#!/usr/bin/env python3
"""scripts/compare-debs.sh on small packages made with dpkg-deb: the same
package is the same, and each kind of difference is named where it lies,
with and without diffoscope."""

import os
import shutil
import subprocess
import sys
import tempfile

compare = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def make_deb(folder, name, *, version="1.0", text="ink\n", mode=0o644, mtime=1797336000, epoch=1797336000,
             level="9"):
    root = os.path.join(folder, name + ".root")
    os.makedirs(os.path.join(root, "DEBIAN"))
    os.makedirs(os.path.join(root, "usr/share/demo"))
    with open(os.path.join(root, "DEBIAN/control"), "w") as f:
        f.write(f"Package: demo\nVersion: {version}\nArchitecture: all\n"
                "Maintainer: Nobody <nobody@example.org>\nDescription: demo\n demo\n")
    for file, content in (("a.txt", "paper\n"), ("b.txt", text)):
        path = os.path.join(root, "usr/share/demo", file)
        with open(path, "w") as f:
            f.write(content)
        os.chmod(path, mode if file == "b.txt" else 0o644)
    for dirpath, dirnames, filenames in os.walk(root):
        for entry in [""] + filenames:
            os.utime(os.path.join(dirpath, entry), (mtime, mtime))
    deb = os.path.join(folder, name + ".deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "-z" + level, "--build", root, deb],
                   check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return deb


def run(*args):
    out = subprocess.run([compare, *args], capture_output=True, text=True)
    return out.returncode, out.stdout + out.stderr


with tempfile.TemporaryDirectory() as folder:
    base = make_deb(folder, "base")
    # (the other package, what the report must say)
    cases = [
        (make_deb(folder, "text", text="inc\n"), ["first difference: data file usr/share/demo/b.txt: byte 3\n"]),
        (make_deb(folder, "mode", mode=0o600), ["first difference: the data listing:\n", "  > -rw------- root/root", " ./usr/share/demo/b.txt\n"]),
        (make_deb(folder, "time", mtime=1797335000), ["first difference: the data listing:\n", "  > drwxr-xr-x", " 2026-12-15 11:43:20 ./\n"]),
        (make_deb(folder, "epoch", epoch=1797336060), ["first difference: the archive's members (ar):\n", "12:01 2026 debian-binary"]),
        (make_deb(folder, "version", version="1.1"), ["first difference: control file control: byte 26\n"]),
        (make_deb(folder, "level", level="1"), ["first difference: the archive's members (ar):\n", " control.tar.gz\n"]),
    ]

    same_again = make_deb(folder, "again")
    status, out = run(base, same_again)
    check(status == 0 and out.startswith("same: "), f"two builds of one package are the same: {status} {out}")

    for other, named in cases:
        status, out = run("--no-diffoscope", base, other)
        check(status == 1 and all(part in out for part in named) and "diffoscope:" not in out,
              f"{os.path.basename(other)}: expected {named!r}, status 1; got {status}:\n{out}")

    garbage = os.path.join(folder, "garbage.deb")
    with open(garbage, "w") as f:
        f.write("not a package\n")
    status, out = run(base, garbage)
    check(status == 2, f"an unreadable package is an error, not a difference: {status} {out}")

    if shutil.which("diffoscope"):
        status, out = run(base, cases[0][0])
        check(status == 1 and cases[0][1][0] in out and "diffoscope:" in out and "b.txt" in out.split("diffoscope:")[1],
              f"diffoscope's report follows the first difference: {status}\n{out}")
    elif os.environ.get("CI") == "true":
        check(False, "diffoscope is not installed (scripts/setup.sh installs it)")
    else:
        print("SKIPPED: the diffoscope case (no diffoscope here; scripts/setup.sh installs it)")

if failures:
    sys.exit(1)
print("compare-debs.sh: every case named where it differs")
