#!/usr/bin/env python3
"""Makes the AppStream screenshots at build time with the program's own
--preview mode: a loopback stand-in for the translation server answers with a
sample chat, so that the popup shows a real reading without any network, and
--preview draws it in the light and the dark appearance.
Usage: screenshots.py PATH-TO-ZELKO OUTPUT.png (writes OUTPUT.png and
OUTPUT-dark.png)"""
import json
import os
import subprocess
import sys
import tempfile

# The same loopback stand-in the desktop tests use.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop_support import FakeServer  # noqa: E402

READING = {"kind": "chat", "items": [
    {"sender": "Noa", "phone": "", "time": "09:12", "mine": False,
     "original": "בוקר טוב! מתי נפגשים היום?", "english": "Good morning! When are we meeting today?"},
    {"sender": "", "phone": "", "time": "09:14", "mine": True,
     "original": "בשש בערב, בבית הקפה ליד הים", "english": "At six in the evening, at the café by the sea"},
    {"sender": "Noa", "phone": "", "time": "09:15", "mine": False,
     "original": "מושלם, אביא את הספר שלך", "english": "Perfect, I'll bring your book"}]}


def main():
    zelko, output = sys.argv[1], sys.argv[2]
    server = FakeServer(READING)
    with tempfile.TemporaryDirectory(prefix="zelko-screenshots-") as home:
        # A home of its own, no keyring and no key: the server reader is the
        # one that answers, and nothing of the builder's own set-up is read.
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("OPENAI_API_KEY", "DISPLAY", "WAYLAND_DISPLAY")}
        environment.update(HOME=home, TMPDIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           OV_TEST_FRESH_MAC="1", QT_QPA_PLATFORM="offscreen",
                           DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
                           ZELKO_ENDPOINT=f"http://127.0.0.1:{server.port}/api/zelko",
                           ZELKO_TRANSLATE_BASE_URL="http://127.0.0.1:9")
        environment.pop("XDG_RUNTIME_DIR", None)
        # Any image the readers take will do as the snap: the stand-in
        # answers the same whatever it is sent.
        snap = os.path.join(home, "snap.png")
        subprocess.run([zelko, "--menubar-icon", snap], env=environment, check=True)
        printed = subprocess.run([zelko, "--preview", snap, output, "--show-original"], env=environment, check=True,
                                 capture_output=True, text=True, timeout=120).stdout
    server.stop()
    # A reader that failed would still draw a popup, with its error in it.
    if "kind chat" not in printed:
        sys.exit("screenshots.py: the preview showed no chat:\n" + printed)
    dark = output.replace(".png", "-dark.png")
    for path in (output, dark):
        if not os.path.getsize(path):
            sys.exit(f"screenshots.py: {path} is empty")


main()
