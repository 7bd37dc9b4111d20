#!/usr/bin/env python3
"""The tray agent driven like a person, on the test session's X server:
the hotkey, a drag in the screenshot tool, the popup with the server's
reading, Ctrl+C, Escape; a cancelled snap; two snaps in a row; the region
and demonstration modes. Usage: snap_test.py PATH-TO-ZELKO"""
import glob
import os
import subprocess
import sys
import tempfile
import time

# Importing the shared module would leave a bytecode folder in the source tree.
sys.dont_write_bytecode = True
from desktop_support import READY_LINE, AgentHome, FakeServer, Timeout, drag, popups, wait_for, xdotool  # noqa: E402

ZELKO = sys.argv[1]
ENGLISH = "Dana: Hi, how are you?\nMe: Fine"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def tools_running():
    return len(subprocess.run(["pgrep", "-x", "maim"], capture_output=True, text=True).stdout.split())


def cancel_tool():
    """Escape in the screenshot tool. The tool polls the keyboard rather than
    waiting for key events, so a short press can pass unseen on a busy
    machine: the key is held for a while, and pressed again until the tool
    has gone."""
    def held_escape():
        if tools_running() == 0:
            return True
        xdotool("keydown", "Escape")
        time.sleep(0.15)
        xdotool("keyup", "Escape")
        time.sleep(0.5)
        return tools_running() == 0
    wait_for(held_escape, what="Escape to end the screenshot tool")


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5).stdout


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

        # `zelko --snap` hands a snap to the running agent and ends at once.
        handed = subprocess.run([ZELKO, "--snap"], env=environment, capture_output=True, timeout=10)
        if handed.returncode != 0:
            fail(f"zelko --snap ended with status {handed.returncode}")
        wait_for(lambda: tools_running() == 1, what="the screenshot tool after zelko --snap")
        cancel_tool()

        # A second press while the tool runs starts no second tool.
        xdotool("key", "ctrl+super+t")
        wait_for(lambda: tools_running() == 1, what="the screenshot tool")
        time.sleep(0.3)
        xdotool("key", "ctrl+super+t")
        time.sleep(0.5)
        if tools_running() > 1:
            fail("a second screenshot tool started")
        cancel_tool()

        # Hotkey, drag, popup with the server's reading, Ctrl+C, Escape.
        xdotool("key", "ctrl+super+t")
        wait_for(lambda: tools_running() == 1, what="the screenshot tool")
        time.sleep(0.3)
        drag(200, 200, 640, 420)
        wait_for(lambda: len(popups(agent.pid)) == 1, what="the popup")
        wait_for(lambda: not glob.glob(os.path.join(temporary, "orvane-*.png")), what="the snap file to go")
        if len(received) != 1 or received[0][1] != "/api/zelko":
            fail(f"server requests: {[path for _, path, _ in received]}")
        time.sleep(0.3)
        xdotool("key", "ctrl+c")
        wait_for(lambda: clipboard() == ENGLISH, seconds=5, what="the English on the clipboard")
        xdotool("key", "Escape")
        wait_for(lambda: not popups(agent.pid), what="Escape to close the popup")

        # Escape in the screenshot tool: nothing shown, nothing left.
        xdotool("key", "ctrl+super+t")
        wait_for(lambda: tools_running() == 1, what="the screenshot tool")
        time.sleep(0.3)
        cancel_tool()
        wait_for(lambda: log_lines()[-1:] == ["cancelled"], what=lambda: f"the cancelled line, log: {log_lines()}, tools: {tools_running()}")
        time.sleep(0.3)
        if popups(agent.pid):
            fail("a cancelled snap showed a popup")

        # Two snaps in a row leave one popup and no snap files.
        for box in ((100, 100, 500, 300), (300, 400, 800, 600)):
            xdotool("key", "ctrl+super+t")
            wait_for(lambda: tools_running() == 1, what="the screenshot tool")
            time.sleep(0.3)
            drag(*box)
            wait_for(lambda: tools_running() == 0, what="the screenshot tool to end")
        wait_for(lambda: len(received) == 3, what="the second and third readings")
        wait_for(lambda: not glob.glob(os.path.join(temporary, "orvane-*")), what="the snap files to go")
        time.sleep(0.5)
        if len(popups(agent.pid)) != 1:
            fail(f"{len(popups(agent.pid))} popups after two snaps")
    finally:
        agent.kill()
        agent.wait()

    # With no agent running, `zelko --snap` starts one and then the snap.
    os.remove(log_path)
    agent = subprocess.Popen([ZELKO, "--snap"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: tools_running() == 1, what="the screenshot tool of a starting zelko --snap")
        if READY_LINE not in log_lines():
            fail(f"zelko --snap with no agent started none: {log_lines()}")
        cancel_tool()
        if agent.poll() is not None:
            fail("the agent started by zelko --snap ended")
    finally:
        agent.kill()
        agent.wait()

    # Without the screenshot tool the hotkey logs why and shows nothing.
    bare = dict(environment, PATH="/nonexistent", XDG_RUNTIME_DIR=tempfile.mkdtemp())
    os.chmod(bare["XDG_RUNTIME_DIR"], 0o700)
    os.remove(log_path)
    agent = subprocess.Popen([ZELKO], env=bare, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: READY_LINE in log_lines(), what="the agent without a tool to start")
        xdotool("key", "ctrl+super+t")
        wait_for(lambda: any(line.startswith("screencapture failed: ") for line in log_lines()),
                 what=lambda: f"the screencapture line, log: {log_lines()}")
        time.sleep(0.3)
        if popups(agent.pid):
            fail("a snap without a screenshot tool showed a popup")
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
        if status != 1 or lines != ["bad region"]:
            fail(f"--region {text!r} printed {lines} with status {status}")

    shot = os.path.join(home.home, "demo.png")
    status, lines = run("--demo", "grey", "--shot", shot)
    if status != 0 or lines[1] != "box (cocoa): (390.0, 370.0, 440.0, 210.0)" or lines[3:] != ENGLISH.split("\n"):
        fail(f"--demo printed {lines} with status {status}")
    if not os.path.getsize(shot):
        fail("--demo wrote no screenshot")
    status, lines = run("--demo", "dark", "--drag")
    if status != 0 or lines[0] != "synthetic drag cg (390.0, 320.0) -> (830.0, 530.0)" \
            or lines[1] != "drag box (cocoa): (390.0, 370.0, 440.0, 210.0)" or not lines[2].startswith("recorded box: ("):
        fail(f"--demo --drag printed {lines} with status {status}")
    print("snap tests passed")


try:
    main()
except Timeout as error:
    fail(error)
