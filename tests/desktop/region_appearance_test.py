#!/usr/bin/python3
"""The --region popup on the test session's X server follows the desktop's
preference, which a stand-in for the Settings portal states: dark under the
dark one, light under the light one. The popup is read from the screenshot
that --shot takes while it shows.
Run on a session bus that starts no real portal:
    dbus-run-session --config-file=tests/desktop/bare-bus.conf -- \\
        /usr/bin/python3 region_appearance_test.py PATH-TO-ZELKO
inside the test session (scripts/test-session)."""
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_support import AgentHome, FakeServer, keep_picture  # noqa: E402
from kde_support import decode_picture  # noqa: E402

ZELKO = sys.argv[1]
POPUP = "popup: "


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def popup_background(scheme, server):
    """The popup's background colour, a few points inside its top left
    corner, with the portal stating this color-scheme."""
    portal = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "settings_portal.py"),
                               str(scheme)], stdout=subprocess.PIPE, text=True)
    try:
        if portal.stdout.readline().strip() != "ready":
            fail("the Settings stand-in did not start")
        home = AgentHome(server.port)
        shot = os.path.join(home.temporary, "shot.png")
        done = subprocess.run([ZELKO, "--region", "100,100,400,200", "--shot", shot], env=home.environment,
                              capture_output=True, text=True, timeout=60)
        frames = [line[len(POPUP):] for line in done.stdout.splitlines() if line.startswith(POPUP)]
        if done.returncode != 0 or not frames or not os.path.exists(shot):
            fail(f"--region ended with {done.returncode} and printed {done.stdout!r}")
        data = open(shot, "rb").read()
        keep_picture(f"region-popup-{scheme}.png", data)
        picture = decode_picture(data)
        # The frame is printed with y upwards from the screen's bottom.
        x, y, _, height = (float(value) for value in frames[0].strip("()").split(","))
        top = picture.height - y - height
        return picture.pixel(int(x) + 6, int(top) + 6)
    finally:
        portal.kill()
        portal.wait()


def main():
    server = FakeServer()
    for scheme, dark in ((1, True), (2, False)):
        colour = popup_background(scheme, server)
        if (sum(colour) < 3 * 128) != dark:
            fail(f"with color-scheme {scheme} the --region popup's background is {colour}")
        print(f"color-scheme {scheme}: the popup's background is {colour}")
    print("region appearance tests passed")


main()
