#!/usr/bin/python3
"""What the agent shows on a tiling compositor, checked in sway's tree (run
inside scripts/wayland-session):
  dialogs   (no tray, a portal that refuses) the window with the menu's
            actions and a message float at their own size;
  welcome   (a tray) the first start's welcome alert and the key dialog
            opened from the tray's menu do too;
  slow      (a portal that keeps Zelko waiting) a note that Zelko waits comes
            after about a second, floating, and goes when the wait ends
            without an answer, and when the portal answers at last;
  outputs   (two outputs) the selection screen dims both at once, not only
            the one under the pointer.
Usage: windows_test.py PATH-TO-ZELKO dialogs|welcome|slow|outputs"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wayland_support as wl  # noqa: E402
from desktop_support import AgentHome, FakeServer, Timeout, wait_for  # noqa: E402

ZELKO = sys.argv[1]
UNBOUND = "started, no global hotkey on this desktop: bind zelko --snap to a key"
SELECTION = "Zelko selection"
# Where the pictures looked at are kept (the session's folder goes at its end).
PICTURES = os.environ.get("ZELKO_TEST_PICTURES", "")


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def start(home, *arguments):
    return subprocess.Popen([ZELKO, *arguments], env=home.environment, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def stop(agent):
    agent.kill()
    agent.wait()


def keep_picture(name):
    """The screen as it is now, kept as NAME.png in $ZELKO_TEST_PICTURES when
    that is set, for a person to look at."""
    if PICTURES:
        subprocess.run(["grim", os.path.join(PICTURES, name + ".png")], check=True, timeout=10)


def new_window(pid, known, title="Zelko"):
    """The agent's window with this title that is not among known (sway's
    ids), once there is one."""
    return wl.wait_for_window(pid, title, condition=lambda window: window["id"] not in known)


def check_own_size(window, what):
    """A dialog floats at the size its contents ask for: well inside half the
    1280 x 800 output that a tile would give it."""
    width, height = window["rect"][2:]
    if not window["floating"] or width > 640 or height > 600 or width < 150 or height < 60:
        fail(f"{what} is {'floating' if window['floating'] else 'tiled'} at {width} x {height}")
    print(f"{what}: floating at {width} x {height}")


def check_dialogs():
    home = AgentHome(FakeServer().port, first_start=True)
    agent = start(home)
    try:
        wait_for(lambda: UNBOUND in home.log_lines(), seconds=20, what=lambda: f"the start, log: {home.log_lines()}")
        actions = wl.wait_for_window(agent.pid, "Zelko", condition=lambda window: window["focused"])
        check_own_size(actions, "the actions window")
        keep_picture("actions-window")
        # A snap the desktop refuses is told in a message.
        subprocess.run([ZELKO, "--snap"], env=home.environment, capture_output=True, timeout=10)
        check_own_size(new_window(agent.pid, {actions["id"]}), "the message")
        keep_picture("message")
    finally:
        stop(agent)


def check_welcome():
    home = AgentHome(FakeServer().port, first_start=True)
    agent = start(home)
    try:
        welcome = wl.wait_for_window(agent.pid, "Zelko", seconds=20)
        check_own_size(welcome, "the welcome alert")
        keep_picture("welcome")
        # The tray's menu opens the key dialog.
        wait_for(lambda: [item for item in wl.tray_items() if item.pid() == agent.pid], what="the tray icon")
        item = [item for item in wl.tray_items() if item.pid() == agent.pid][0]
        item.click("Use your own OpenAI key…")
        check_own_size(new_window(agent.pid, {welcome["id"]}), "the key dialog")
        keep_picture("key-dialog")
    finally:
        stop(agent)


def check_slow():
    home = AgentHome(FakeServer().port)
    failed = "screen capture failed: The desktop's screenshot portal did not answer within 10 seconds."

    # The portal never answers: the note comes while Zelko still waits, and
    # gives way to the message when Zelko stops waiting.
    agent = start(home, "--snap")
    try:
        note = wl.wait_for_window(agent.pid, "Zelko", seconds=20)
        if any(line.startswith(failed) for line in home.log_lines()):
            fail("the note came only with the failure")
        check_own_size(note, "the note while the portal is slow")
        keep_picture("slow-note")
        wait_for(lambda: any(line.startswith(failed) for line in home.log_lines()), seconds=20,
                 what=lambda: f"the wait to end, log: {home.log_lines()}")
        message = new_window(agent.pid, {note["id"]})
        if note["id"] in [window["id"] for window in wl.windows_of(agent.pid)]:
            fail(f"the note stayed after the wait ended, besides the message {message}")
    finally:
        stop(agent)

    # The portal answers at last: the note goes, and the selection screen
    # comes over a picture taken again once the note was off the screen.
    agent = start(home, "--snap")
    try:
        note = wl.wait_for_window(agent.pid, "Zelko", seconds=20)
        calls = wl.screenshot_calls()
        wl.release_screenshots(0)
        wl.wait_for_window(agent.pid, SELECTION)
        if wl.windows_of(agent.pid, "Zelko"):
            fail("the note stayed with the selection screen")
        if wl.screenshot_calls() != calls + 1:
            fail(f"{wl.screenshot_calls() - calls} more calls to the portal; one more takes the picture without "
                 "the note")
        wl.press_keys("Escape")
        wait_for(lambda: not wl.windows_of(agent.pid, SELECTION), what="Escape to end the selection")
    finally:
        stop(agent)
    print("slow portal: the note came and went")


def check_outputs():
    # A bright backdrop, so that a dimmed picture of it cannot be mistaken for
    # it.
    wl.sway_command("output * bg #ff0000 solid_color")
    screens = wl.outputs()
    if len(screens) != 2:
        fail(f"the session has {len(screens)} outputs, not two")
    home = AgentHome(FakeServer().port)
    first = screens[0]["rect"]
    wl.pointer().move((first[0] + first[2] // 2, first[1] + first[3] // 2))
    agent = start(home, "--snap")
    try:
        wait_for(lambda: len(wl.windows_of(agent.pid, SELECTION)) == 2, seconds=20,
                 what=lambda: f"a selection screen on each output, windows: {wl.windows_of(agent.pid)}")

        def corners():
            picture = wl.screen_pixels()
            return [wl.pixel(picture, rect[0] + 40, rect[1] + 40) for rect in (screen["rect"] for screen in screens)]

        def all_dimmed():
            return all(60 < red < 200 and green < 30 and blue < 30 for red, green, blue in corners())

        # Drawn at once: the pointer never leaves the first output.
        wait_for(all_dimmed, seconds=3, what=lambda: f"both outputs dimmed, corners: {corners()}")
        keep_picture("two-outputs")
        wl.press_keys("Escape")
        wait_for(lambda: not wl.windows_of(agent.pid, SELECTION), what="Escape to end the selection")
    finally:
        stop(agent)
    print("two outputs: both dimmed at once")


try:
    {"dialogs": check_dialogs, "welcome": check_welcome, "slow": check_slow, "outputs": check_outputs}[sys.argv[2]]()
except Timeout as error:
    fail(error)
print("windows test passed")
