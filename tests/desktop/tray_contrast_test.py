#!/usr/bin/python3
"""The tray icon as an XEmbed tray (trayer) draws it on the test session's X
server, on a dark panel (#303030) and a light one (#f0f0f0), with the desktop
stating no preference, the dark one and the light one (through a stand-in for
the Settings portal): the panel's shade is its own, whatever the preference,
and the icon must stand out on it every time. Each panel's picture is kept in
$ZELKO_TEST_PICTURES when that names a folder.
Run on a session bus that starts no real portal:
    dbus-run-session --config-file=tests/desktop/bare-bus.conf -- \\
        /usr/bin/python3 tray_contrast_test.py PATH-TO-ZELKO
inside the test session (scripts/test-session)."""
import os
import struct
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_support import (AgentHome, FakeServer, Timeout, icon_on_panel, keep_picture, stands_out,  # noqa: E402
                             wait_for)

ZELKO = sys.argv[1]
STARTED = "screen recording: "
PANELS = {"dark": (0x30, 0x30, 0x30), "light": (0xf0, 0xf0, 0xf0)}
# The portal's color-scheme numbers; none runs no portal at all.
PREFERENCES = {"none": None, "dark": 1, "light": 2}


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def trayer_window(pid):
    """(x, y, width, height) of trayer's panel, once it is mapped."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                           text=True).stdout.split()
    for window in found:
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                               text=True).stdout
        values = dict(line.split("=", 1) for line in shell.split())
        if int(values.get("HEIGHT", 0)) >= 16:
            return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    return None


def picture(box):
    """The screen in the box as maim sees it: (bmp bytes, pixel(x, y))."""
    x, y, width, height = box
    data = subprocess.run(["maim", "-f", "bmp", "-g", f"{width}x{height}+{x}+{y}"], capture_output=True,
                          check=True, timeout=10).stdout
    offset, = struct.unpack_from("<I", data, 10)
    stored_width, stored_height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    step = bits // 8
    row = (stored_width * step + 3) // 4 * 4

    def pixel(px, py):
        line = py if stored_height < 0 else abs(stored_height) - 1 - py
        at = offset + line * row + px * step
        blue, green, red = data[at:at + 3]
        return red, green, blue
    return data, pixel


def check(panel_name, preference_name, server):
    """What keeps the icon from standing out on that panel with that
    preference, or None."""
    panel = PANELS[panel_name]
    started = []
    try:
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--SetDockType", "true", "--transparent", "true",
                                 "--alpha", "0", "--tint", "0x%02x%02x%02x" % panel, "--height", "26",
                                 "--widthtype", "pixel", "--width", "120"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(tray)
        wait_for(lambda: trayer_window(tray.pid), what="trayer's panel")
        box = trayer_window(tray.pid)
        scheme = PREFERENCES[preference_name]
        if scheme is not None:
            portal = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__),
                                                                         "settings_portal.py"), str(scheme)],
                                      stdout=subprocess.PIPE, text=True)
            started.append(portal)
            if portal.stdout.readline().strip() != "ready":
                fail("the Settings stand-in did not start")
        home = AgentHome(server.port)
        agent = subprocess.Popen([ZELKO], env=home.environment, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        started.append(agent)
        wait_for(lambda: any(line.startswith(STARTED) for line in home.log_lines()), seconds=20,
                 what=lambda: f"the agent to start, log: {home.log_lines()}")
        # Docked and drawn: something on the panel, which is otherwise flat.
        try:
            wait_for(lambda: icon_on_panel(box[2], box[3], picture(box)[1], panel) is not None,
                     what="the icon on the panel")
        except Timeout as error:
            kept = keep_picture(f"trayer-{panel_name}-panel-{preference_name}-preference.bmp", picture(box)[0])
            return f"{panel_name} panel, {preference_name} preference: {error} (picture: {kept})"
        data, pixel = picture(box)
        measure = icon_on_panel(box[2], box[3], pixel, panel)
        kept = keep_picture(f"trayer-{panel_name}-panel-{preference_name}-preference.bmp", data)
        problem = stands_out(measure)
        if problem:
            return f"{panel_name} panel, {preference_name} preference: {problem} (picture: {kept})"
        print(f"{panel_name} panel, {preference_name} preference: the icon stands out, contrast up to "
              f"{measure[3]:.1f}" + (f" ({kept})" if kept else ""))
        return None
    finally:
        for process in reversed(started):
            process.kill()
            process.wait()


def main():
    server = FakeServer()
    problems = [check(panel_name, preference_name, server) for panel_name in PANELS
                for preference_name in PREFERENCES]
    problems = [problem for problem in problems if problem]
    if problems:
        fail("\n".join(problems))
    print("tray contrast tests passed")


try:
    main()
except Timeout as error:
    fail(error)
