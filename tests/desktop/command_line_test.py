#!/usr/bin/env python3
"""The program's command line from the outside: a table of command lines,
each run with the test session's display or with none, and the exit status
and the words each must print on standard output and standard error. Every
reader is pointed at a closed loopback port, so readings fail as they would
offline. After every run the temporary folder must be empty again, and a
start refused for want of a desktop must leave nothing in the home.
Usage: command_line_test.py PATH-TO-ZELKO"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ZELKO = sys.argv[1]
CLOSED = "http://127.0.0.1:9"
NO_DESKTOP = ", and neither WAYLAND_DISPLAY nor DISPLAY reaches one; --ocr, --preview and --menubar-icon work without one\n"
USAGE = r"\n\nUsage: zelko \[MODE\] \[MODIFIERS\]\n.*"
# A run that starts an agent by mistake never ends by itself.
LONGEST = 40


def gray_png(path, width, height):
    """A black gray-scale PNG; rows of zeros compress to almost nothing."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    pixels = zlib.compress(b"\0" * ((width + 1) * height), 9)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                   + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def main():
    scratch = tempfile.mkdtemp(prefix="zelko-cli-")
    try:
        return run_table(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_table(scratch):
    home = os.path.join(scratch, "home")
    temporary = os.path.join(scratch, "tmp")
    runtime = os.path.join(scratch, "runtime")
    files = os.path.join(scratch, "files")
    for folder in (home, temporary, runtime, files):
        os.makedirs(folder)
    os.chmod(runtime, 0o700)
    environment = {name: value for name, value in os.environ.items() if name not in ("OV_KEEP", "OPENAI_API_KEY")}
    environment.update(HOME=home, TMPDIR=temporary, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_STATE_HOME=os.path.join(home, ".local", "state"), XDG_RUNTIME_DIR=runtime,
                       OV_TEST_FRESH_MAC="1", ZELKO_ENDPOINT=CLOSED + "/api/zelko", ZELKO_TRANSLATE_BASE_URL=CLOSED,
                       OPENAI_BASE_URL=CLOSED)
    headless = {name: value for name, value in environment.items()
                if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    if "DISPLAY" not in environment:
        print("FAIL: the test needs the test session's display (scripts/test-session)")
        return 1

    def at(name):
        return os.path.join(files, name)

    with open(at("notes.png"), "w", encoding="utf-8") as file:
        file.write("plain words, no picture\n")
    gray_png(at("huge.png"), 8000, 8000)
    gray_png(at("blank.png"), 200, 80)
    opened = "error: Could not open the snap: "
    # (command line, with the display, status, standard output, standard
    # error): the texts are regular expressions the whole output must match.
    table = [
        (["--menubar-icon", at("icon.png")], False, 0, "", ""),
        (["--menubar-icon", at("nowhere/icon.png")], False, 1, f"error: the folder {at('nowhere')} does not exist\n", ""),
        (["--ocr", at("missing.png")], False, 1, f"{opened}{at('missing.png')}: No such file or directory\n", ""),
        (["--ocr", at("notes.png")], False, 1, f"{opened}{at('notes.png')}: not an image Zelko reads\n", ""),
        (["--ocr", at("huge.png")], False, 1,
         f"{opened}{at('huge.png')}: 8000 × 8000 pixels, more than the 50 million Zelko reads\n", ""),
        (["--ocr", at("blank.png"), "--no-translate"], False, 0, r"--- original \(\d+\.\d\ds\)\n.*", ""),
        (["--ocr", at("blank.png")], False, 1,
         r"--- original \(\d+\.\d\ds\)\n.*\nerror: Google Translate didn't answer\n", ""),
        (["--preview", at("missing.png"), at("out.png")], False, 1,
         f"{opened}{at('missing.png')}: No such file or directory\n", ""),
        (["--preview", at("notes.png"), at("out.png")], False, 1, f"{opened}{at('notes.png')}: not an image Zelko reads\n", ""),
        (["--preview", at("blank.png"), at("nowhere/out.png")], False, 1,
         f"error: the folder {at('nowhere')} does not exist\n", ""),
        (["--preview", at("blank.png"), at("out.png")], False, 1, r"error: [^\n]+\n", ""),
        (["--help"], False, 0, r"Usage: zelko \[MODE\] \[MODIFIERS\]\n.*Exit status:\n.*", ""),
        (["--version"], False, 0, r"zelko [0-9A-Za-z.+-]+\n", ""),
        (["--demo", "bogus"], False, 2, "", r"zelko: no demonstration style bogus \(the styles: light, dark, grey\)" + USAGE),
        (["--demo", "bogus"], True, 2, "", r"zelko: no demonstration style bogus \(the styles: light, dark, grey\)" + USAGE),
        (["--snapp"], True, 2, "", "zelko: unknown option --snapp" + USAGE),
        (["-h"], True, 2, "", "zelko: unknown option -h" + USAGE),
        (["--snap", "now"], True, 2, "", "zelko: unexpected argument now" + USAGE),
        (["--ocr"], False, 2, "", "zelko: --ocr needs PATH" + USAGE),
        (["--ocr", "--no-translate"], False, 2, "", "zelko: --ocr needs PATH" + USAGE),
        (["--preview", at("blank.png")], False, 2, "", "zelko: --preview needs OUTPUT" + USAGE),
        (["--region"], True, 2, "", "zelko: --region needs X,Y,W,H" + USAGE),
        (["--demo", "dark", "--shot"], True, 2, "", "zelko: --shot needs PATH" + USAGE),
        ([], False, 1, "", "zelko: Zelko's tray agent needs a desktop session" + NO_DESKTOP),
        (["--snap"], False, 1, "", "zelko: --snap needs a desktop session" + NO_DESKTOP),
        (["--region", "100,100,50,50"], False, 1, "", "zelko: --region needs a desktop session" + NO_DESKTOP),
        (["--demo", "dark"], False, 1, "", "zelko: --demo needs a desktop session" + NO_DESKTOP),
        (["--region", "1,2,3"], True, 1, "bad region: not four numbers X,Y,W,H\n", ""),
        (["--region", "0,0,0,0"], True, 1, "bad region: the box is empty\n", ""),
        (["--region", "5000,5000,10,10"], True, 1, "bad region: the box is on no screen\n", ""),
        # Every reader is offline: the reading fails, and so does the mode.
        (["--region", "100,100,300,120"], True, 1,
         r"popup ready in \d+\.\d\ds\nbox \(cocoa\): [^\n]+\npopup: [^\n]+\nfailed: [^\n]+\n", ""),
    ]
    failures = []
    for args, display, status, out, err in table:
        shown = f"{'with' if display else 'without'} a display: zelko {' '.join(args)}"
        try:
            done = subprocess.run([ZELKO, *args], env=environment if display else headless, capture_output=True,
                                  text=True, timeout=LONGEST)
            got = (done.returncode, done.stdout, done.stderr)
        except subprocess.TimeoutExpired as expired:
            got = ("no end", expired.stdout, expired.stderr)
        if got[0] != status or not re.fullmatch(out, got[1] or "", re.S) or not re.fullmatch(err, got[2] or "", re.S):
            failures.append(f"{shown}\n  status {got[0]}, not {status}\n  out: {got[1]!r}\n  err: {got[2]!r}")
        left = os.listdir(temporary)
        if left:
            failures.append(f"{shown}\n  left {left} in the temporary folder")
            for name in left:
                shutil.rmtree(os.path.join(temporary, name), ignore_errors=True)
                if os.path.exists(os.path.join(temporary, name)):
                    os.remove(os.path.join(temporary, name))
        autostart = os.path.join(home, ".config", "autostart")
        if os.path.exists(autostart):
            failures.append(f"{shown}\n  turned on the start at login")
            shutil.rmtree(autostart)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"command line: {len(table)} command lines as expected")
    return 0


sys.exit(main())
