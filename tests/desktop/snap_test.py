#!/usr/bin/env python3
"""The tray agent driven like a person, on the test session's X server:
the hotkey, a drag on the selection screen, the popup with the server's
reading over exactly that box, Ctrl+C, Escape; a cancelled snap; a click that
picks a window; two snaps in a row; the region and demonstration modes.
Usage: snap_test.py PATH-TO-ZELKO"""
import base64
import glob
import json
import os
import struct
import subprocess
import sys
import time

# Importing the shared module would leave a bytecode folder in the source tree.
sys.dont_write_bytecode = True
from desktop_support import (READY_LINE, AgentHome, FakeServer, Timeout, drag, popups, selecting,  # noqa: E402
                             wait_for, xdotool)

ZELKO = sys.argv[1]
ENGLISH = "Dana: Hi, how are you?\nMe: Fine"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5).stdout


def jpeg_size(body):
    """The pixel size of the JPEG in a server request's body."""
    data = base64.b64decode(json.loads(body)["image"])
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise ValueError("no frame header in the JPEG")


def window_origin(window):
    """A window's top-left corner on the screen, in pixels."""
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"])


def main():
    server = FakeServer()
    received = server.received
    home = AgentHome(server.port)
    temporary = home.temporary
    environment = home.environment
    log_path = home.log_path
    log_lines = home.log_lines

    agent = subprocess.Popen([ZELKO], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: READY_LINE in log_lines(), what="the agent to start")
        frozen = lambda: len(selecting(agent.pid)) == 1  # noqa: E731
        gone = lambda: not selecting(agent.pid)  # noqa: E731

        # `zelko --snap` hands a snap to the running agent and ends at once.
        handed = subprocess.run([ZELKO, "--snap"], env=environment, capture_output=True, timeout=10)
        if handed.returncode != 0:
            fail(f"zelko --snap ended with status {handed.returncode}")
        wait_for(frozen, what="the selection screen after zelko --snap")
        xdotool("key", "Escape")
        wait_for(gone, what="Escape to close the selection screen")

        # The hotkey again while selecting gives the snap up.
        xdotool("key", "ctrl+super+t")
        wait_for(frozen, what="the selection screen")
        time.sleep(0.2)
        xdotool("key", "ctrl+super+t")
        wait_for(gone, what="the hotkey again to close the selection screen")
        wait_for(lambda: log_lines()[-1:] == ["cancelled"], what="the cancelled line")

        # Hotkey, drag, popup over exactly that box with the server's reading,
        # Ctrl+C, Escape.
        xdotool("key", "ctrl+super+t")
        wait_for(frozen, what="the selection screen")
        drag(200, 200, 640, 420)
        wait_for(lambda: len(popups(agent.pid)) == 1 and gone(), what="the popup")
        wait_for(lambda: not glob.glob(os.path.join(temporary, "orvane-*.png")), what="the snap file to go")
        if len(received) != 1 or received[0][1] != "/api/zelko":
            fail(f"server requests: {[path for _, path, _ in received]}")
        if jpeg_size(received[0][2]) != (440, 220):
            fail(f"the snap sent is {jpeg_size(received[0][2])}, the drag was 440 x 220")
        if window_origin(popups(agent.pid)[0]) != (200, 200):
            fail(f"the popup is at {window_origin(popups(agent.pid)[0])}, the box at (200, 200)")
        time.sleep(0.3)
        xdotool("key", "ctrl+c")
        wait_for(lambda: clipboard() == ENGLISH, seconds=5, what="the English on the clipboard")
        xdotool("key", "Escape")
        wait_for(lambda: not popups(agent.pid), what="Escape to close the popup")

        # Escape on the selection screen: nothing shown, nothing sent or left.
        xdotool("key", "ctrl+super+t")
        wait_for(frozen, what="the selection screen")
        xdotool("key", "Escape")
        wait_for(gone, what="Escape to close the selection screen")
        wait_for(lambda: log_lines()[-1:] == ["cancelled"], what=lambda: f"the cancelled line, log: {log_lines()}")
        time.sleep(0.3)
        if popups(agent.pid) or len(received) != 1:
            fail("a cancelled snap showed a popup or sent a snap")

        # A 3 x 3 drag picks the window under the pointer: the box is its frame.
        card = subprocess.Popen(["xmessage", "-geometry", "+700+500", "-name", "zelko-target", "target window"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "zelko-target").strip(), what="xmessage")
            target = xdotool("search", "--onlyvisible", "--name", "zelko-target").split()[0]
            frame = xdotool("getwindowgeometry", "--shell", target)
            time.sleep(0.3)
            xdotool("key", "ctrl+super+t")
            wait_for(frozen, what="the selection screen")
            drag(720, 520, 723, 523)
            wait_for(lambda: len(received) == 2, what="the window's snap")
            width, height = jpeg_size(received[1][2])
            values = dict(line.split("=", 1) for line in frame.split() if "=" in line)
            if width < int(values["WIDTH"]) or height < int(values["HEIGHT"]) or width > 400:
                fail(f"a click on a {values['WIDTH']} x {values['HEIGHT']} window sent {width} x {height}")
            wait_for(lambda: len(popups(agent.pid)) == 1, what="the popup of the window's snap")
        finally:
            card.kill()
            card.wait()
        xdotool("key", "Escape")

        # Two snaps in a row leave one popup and no snap files.
        for box in ((100, 100, 500, 300), (300, 400, 800, 600)):
            xdotool("key", "ctrl+super+t")
            wait_for(frozen, what="the selection screen")
            drag(*box)
            wait_for(gone, what="the selection screen to close")
        wait_for(lambda: len(received) == 4, what="the last two readings")
        wait_for(lambda: not glob.glob(os.path.join(temporary, "orvane-*")), what="the snap files to go")
        time.sleep(0.5)
        if len(popups(agent.pid)) != 1:
            fail(f"{len(popups(agent.pid))} popups after two snaps")
    finally:
        agent.kill()
        agent.wait()

    # Two monitors side by side: one selection window each, and a drag on
    # the right one gives exactly its box.
    def xrandr(*args):
        subprocess.run(["xrandr", *args], check=True, capture_output=True, timeout=10)
    xrandr("--setmonitor", "zelko-left", "720/190x900/238+0+0", "screen")
    xrandr("--setmonitor", "zelko-right", "720/190x900/238+720+0", "none")
    os.remove(log_path)
    agent = subprocess.Popen([ZELKO], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: READY_LINE in log_lines(), what="the agent on two monitors to start")
        xdotool("key", "ctrl+super+t")
        wait_for(lambda: len(selecting(agent.pid)) == 2, what="a selection window on each monitor")
        drag(800, 200, 1100, 350)
        wait_for(lambda: len(received) == 5 and len(popups(agent.pid)) == 1, what="the right monitor's snap")
        if jpeg_size(received[4][2]) != (300, 150):
            fail(f"the snap sent is {jpeg_size(received[4][2])}, the drag was 300 x 150")
        if window_origin(popups(agent.pid)[0]) != (800, 200):
            fail(f"the popup is at {window_origin(popups(agent.pid)[0])}, the box at (800, 200)")
    finally:
        agent.kill()
        agent.wait()
        xrandr("--delmonitor", "zelko-left")
        xrandr("--delmonitor", "zelko-right")

    # With no agent running, `zelko --snap` starts one and then the snap.
    os.remove(log_path)
    agent = subprocess.Popen([ZELKO, "--snap"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: len(selecting(agent.pid)) == 1, what="the selection screen of a starting zelko --snap")
        if READY_LINE not in log_lines():
            fail(f"zelko --snap with no agent started none: {log_lines()}")
        xdotool("key", "Escape")
        wait_for(lambda: not selecting(agent.pid), what="Escape to close the selection screen")
        if agent.poll() is not None:
            fail("the agent started by zelko --snap ended")
    finally:
        agent.kill()
        agent.wait()

    # The region and demonstration modes print what the popup shows.
    def run(*args):
        result = subprocess.run([ZELKO, *args], env=environment, capture_output=True, text=True, timeout=60)
        return result.returncode, result.stdout.splitlines()

    status, lines = run("--region", "100,100,400,200")
    if status != 0 or lines[1:] != ["box (cocoa): (100.0, 600.0, 400.0, 200.0)", lines[2], "Dana: Hi, how are you?", "Me: Fine"] \
            or not lines[0].startswith("popup ready in ") or not lines[2].startswith("popup: ("):
        fail(f"--region printed {lines} with status {status}")
    for text in ("10, 20, 300, 200", "1,2,3"):
        status, lines = run("--region", text)
        if status != 1 or lines != ["bad region: not four numbers X,Y,W,H"]:
            fail(f"--region {text!r} printed {lines} with status {status}")

    shot = os.path.join(home.home, "demo.png")
    status, lines = run("--demo", "grey", "--shot", shot)
    if status != 0 or lines[1] != "box (cocoa): (390.0, 370.0, 440.0, 210.0)" or lines[3:] != ENGLISH.split("\n"):
        fail(f"--demo printed {lines} with status {status}")
    if not os.path.getsize(shot):
        fail("--demo wrote no screenshot")
    status, lines = run("--demo", "dark", "--drag")
    if status != 0 or lines[0] != "synthetic drag cg (390.0, 320.0) -> (830.0, 530.0)" \
            or lines[1] != "drag box (cocoa): (390.0, 370.0, 440.0, 210.0)" \
            or lines[2] != "recorded box: (390.0, 370.0, 440.0, 210.0)":
        fail(f"--demo --drag printed {lines} with status {status}")
    print("snap tests passed")


try:
    main()
except Timeout as error:
    fail(error)
