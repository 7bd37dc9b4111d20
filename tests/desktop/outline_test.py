#!/usr/bin/env python3
"""The selection screen on the test session's X server, as a person sees
it: the window a click would take is shown clear in a light outline as the
pointer moves over it, and nothing is over the bare desktop; with two
monitors, both are frozen and dimmed at once, wherever the pointer is.
Pictures of the screen go to $ZELKO_TEST_PICTURES when it is set.
Usage: outline_test.py PATH-TO-ZELKO"""
import os
import re
import subprocess
import sys

# Importing the shared module would leave a bytecode folder in the source tree.
sys.dont_write_bytecode = True
from desktop_support import (READY_LINE, AgentHome, FakeServer, ScreenPicture, Timeout, selecting,  # noqa: E402
                             wait_for, xdotool)

ZELKO = sys.argv[1]
PICTURES = os.environ.get("ZELKO_TEST_PICTURES", "")
# The desktop's colour: neither white like the outline nor black, which
# dimming would leave alone.
DESKTOP = "#3060a0"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def picture(name=None):
    return ScreenPicture(os.path.join(PICTURES, name + ".bmp") if PICTURES and name else None)


def xwininfo(*args):
    return subprocess.run(["xwininfo", *args], capture_output=True, text=True, timeout=10).stdout


def frame_of(window):
    """The window manager's frame around a client window, as the root's child:
    (x, y, width, height) in pixels, its border included."""
    while True:
        tree = xwininfo("-tree", "-id", window)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
        if parent == root:
            break
        window = parent
    info = xwininfo("-id", window)

    def value(name):
        return int(re.search(name + r":\s+(-?\d+)", info).group(1))
    border = value("Border width")
    return (value("Relative upper-left X"), value("Relative upper-left Y"), value("Width") + 2 * border,
            value("Height") + 2 * border)


def darker(now, before):
    """Whether a pixel shows the frozen picture dimmed."""
    return sum(before) > 60 and sum(now) < 0.8 * sum(before)


def light(colour):
    return all(channel >= 200 for channel in colour)


def check_outline(agent, target):
    x, y, width, height = frame_of(target)
    inside = [(x + width // 2, y + height // 2), (x + 3, y + 3), (x + width - 4, y + height - 4)]
    # Where a 1-point outline just outside the frame may fall, per side.
    edges = {"left": [(x + offset, y + height // 2) for offset in (-2, -1, 0)],
             "right": [(x + width - 1 + offset, y + height // 2) for offset in (0, 1, 2)],
             "top": [(x + width // 2, y + offset) for offset in (-2, -1, 0)],
             "bottom": [(x + width // 2, y + height - 1 + offset) for offset in (0, 1, 2)]}
    xdotool("mousemove", "60", "850")
    before = picture("outline-before")
    xdotool("key", "ctrl+super+t")
    wait_for(lambda: len(selecting(agent.pid)) == 1, what="the selection screen")

    # Over the bare desktop the window is dimmed like everything else.
    wait_for(lambda: all(darker(picture().pixel(*spot), before.pixel(*spot)) for spot in inside),
             what="the window dimmed while the pointer is on the bare desktop")
    # Moved over the window, the pointer brings its outline.
    xdotool("mousemove", str(x + width // 2), str(y + height // 2))
    state = {}

    def outlined():
        shot = state["shot"] = picture()
        state["clear"] = [shot.pixel(*spot) == before.pixel(*spot) for spot in inside]
        state["edges"] = {side: any(light(shot.pixel(*spot)) and not light(before.pixel(*spot)) for spot in spots)
                          for side, spots in edges.items()}
        return all(state["clear"]) and all(state["edges"].values())

    wait_for(outlined, what=lambda: f"the frame {(x, y, width, height)} clear and outlined: clear {state['clear']}, "
                                    f"outlined sides {state['edges']}")
    picture("outline-over-window")
    outside = (x - 30, y + height // 2)
    if not darker(state["shot"].pixel(*outside), before.pixel(*outside)):
        fail(f"beside the outlined window the desktop is not dimmed: {state['shot'].pixel(*outside)}")
    # Back on the bare desktop, the outline goes.
    xdotool("mousemove", "60", "850")
    wait_for(lambda: all(darker(picture().pixel(*spot), before.pixel(*spot)) for spot in inside),
             what="the outline to go with the pointer")
    xdotool("key", "Escape")
    wait_for(lambda: not selecting(agent.pid), what="Escape to end the selection")
    print(f"outline: the frame {(x, y, width, height)} under the pointer is outlined")


def check_two_monitors(home):
    def xrandr(*args):
        subprocess.run(["xrandr", *args], check=True, capture_output=True, timeout=10)
    xrandr("--setmonitor", "zelko-left", "720/190x900/238+0+0", "screen")
    xrandr("--setmonitor", "zelko-right", "720/190x900/238+720+0", "none")
    agent = subprocess.Popen([ZELKO], env=home.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: READY_LINE in home.log_lines(), what="the agent on two monitors to start")
        xdotool("mousemove", "100", "100")
        before = picture()
        spots = [(300, 600), (1100, 600)]
        xdotool("key", "ctrl+super+t")
        wait_for(lambda: len(selecting(agent.pid)) == 2, what="a selection window on each monitor")
        wait_for(lambda: all(darker(picture().pixel(*spot), before.pixel(*spot)) for spot in spots),
                 what="both monitors dimmed with the pointer on the left one")
        picture("two-monitors")
        xdotool("key", "Escape")
        wait_for(lambda: not selecting(agent.pid), what="Escape to end the selection on both")
    finally:
        agent.kill()
        agent.wait()
        xrandr("--delmonitor", "zelko-left")
        xrandr("--delmonitor", "zelko-right")
    print("two monitors: both dimmed at once")


def main():
    subprocess.run(["xsetroot", "-solid", DESKTOP], check=True, timeout=10)
    server = FakeServer()
    home = AgentHome(server.port)
    card = subprocess.Popen(["xmessage", "-geometry", "+600+400", "-name", "zelko-target", "target window"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    agent = None
    try:
        wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "zelko-target").strip(), what="xmessage")
        target = xdotool("search", "--onlyvisible", "--name", "zelko-target").split()[0]
        agent = subprocess.Popen([ZELKO], env=home.environment, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        wait_for(lambda: READY_LINE in home.log_lines(), what="the agent to start")
        check_outline(agent, target)
    finally:
        if agent:
            agent.kill()
            agent.wait()
        card.kill()
        card.wait()
    os.remove(home.log_path)
    check_two_monitors(home)
    print("outline tests passed")


try:
    main()
except Timeout as error:
    fail(error)
