#!/usr/bin/env python3
"""What starts of the program show, on the test session's X server with and
without a tray: a first start through `zelko --snap` greets once its snap is
over, cancelled or read; starts while the agent runs bring its one window
(the welcome alert, or the actions window without a tray) to the front with
the keyboard, and never stack another.
Usage: welcome_test.py PATH-TO-ZELKO"""
import os
import subprocess
import sys

# Importing the shared module would leave a bytecode folder in the source tree.
sys.dont_write_bytecode = True
from desktop_support import (AgentHome, FakeServer, Timeout, drag, popups, selecting,  # noqa: E402
                             wait_for, xdotool)

ZELKO = sys.argv[1]
OTHER_TITLE = "zelko-test-other"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def windows(pid):
    """The agent's windows besides the selection screen and its icon in an
    XEmbed tray (a window no larger than an icon)."""
    def icon(window):
        size = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split()
                    if "=" in line)
        return int(size.get("WIDTH", 0)) <= 64 and int(size.get("HEIGHT", 0)) <= 64
    return [window for window in popups(pid) if not icon(window)]


def focused():
    return xdotool("getwindowfocus").strip()


def start_again(home, *args):
    """A start while the agent runs: it hands over and ends with status 0."""
    result = subprocess.run([ZELKO, *args], env=home.environment, capture_output=True, timeout=30)
    if result.returncode != 0:
        fail(f"zelko {' '.join(args)} while the agent runs ended with status {result.returncode}")


def settled(home, agent):
    """Waits until the agent has served every start before this one: a
    `zelko --snap` is served after them, and its selection screen is then
    closed."""
    start_again(home, "--snap")
    wait_for(lambda: selecting(agent.pid), what="the selection screen of a handed-over snap")
    xdotool("key", "Escape")
    wait_for(lambda: not selecting(agent.pid), what="Escape to close the selection screen")


def other_program():
    """Another program's window, which takes the keyboard."""
    other = subprocess.Popen(["xmessage", "-title", OTHER_TITLE, "another program"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = []

    def shown():
        found[:] = xdotool("search", "--onlyvisible", "--name", OTHER_TITLE).split()
        return bool(found)
    wait_for(shown, what="the other program's window")
    xdotool("windowactivate", "--sync", found[0])
    wait_for(lambda: focused() == found[0], what="the other program to take the keyboard")
    return other


def one_window_with_the_keyboard(home, agent, what):
    """Three more starts leave the agent's one window; a start after another
    program took the keyboard gives it back to that window."""
    wait_for(lambda: windows(agent.pid), what=f"the {what} on a start")
    for _ in range(3):
        start_again(home)
    settled(home, agent)
    shown = windows(agent.pid)
    if len(shown) != 1:
        fail(f"four starts left {len(shown)} windows of the agent: {shown}")
    other = other_program()
    try:
        start_again(home)
        wait_for(lambda: windows(agent.pid) == shown, what=lambda: f"the same {what} again, not {windows(agent.pid)}")
        wait_for(lambda: focused() == shown[0],
                 what=lambda: f"the {what} {shown[0]} to take the keyboard from {focused()}")
    finally:
        other.kill()
        other.wait()


def first_snap_greets(server, finish, what):
    """A fresh home's first start is `zelko --snap`: nothing but the
    selection screen until the snap is over, then the greeting."""
    home = AgentHome(server.port, first_start=True)
    agent = subprocess.Popen([ZELKO, "--snap"], env=home.environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: len(selecting(agent.pid)) == 1, what="the selection screen of a first zelko --snap")
        if windows(agent.pid):
            fail("the first start greeted over its snap")
        popup = []
        if finish:
            count = len(server.received)
            drag(200, 200, 600, 400)
            wait_for(lambda: len(server.received) == count + 1 and windows(agent.pid), what="the snap's popup")
            popup = windows(agent.pid)
        xdotool("key", "Escape")
        wait_for(lambda: not selecting(agent.pid) and len(windows(agent.pid)) == 1 and windows(agent.pid) != popup,
                 what=lambda: f"the {what} once the first snap was over: {windows(agent.pid)}")
        if not os.path.exists(os.path.join(home.home, ".config", "autostart", "zelko.desktop")):
            fail("the first start did not turn on Open at login")
        one_window_with_the_keyboard(home, agent, what)
    finally:
        agent.kill()
        agent.wait()
        home.remove()


def main():
    server = FakeServer()
    # Bare X: the actions window stands in for the tray.
    first_snap_greets(server, finish=False, what="actions window")

    # With an XEmbed tray on a panel: the welcome alert.
    tray = subprocess.Popen(["trayer", "--edge", "bottom", "--SetDockType", "true"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "trayer").split(),
                 what="the tray's panel")
        first_snap_greets(server, finish=True, what="welcome alert")
    finally:
        tray.kill()
        tray.wait()
    print("welcome tests passed")


try:
    main()
except Timeout as error:
    fail(error)
