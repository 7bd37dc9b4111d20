#!/usr/bin/python3
"""The tray agent driven like a person in a Wayland session (run inside
scripts/wayland-session): the global shortcut or `zelko --snap`, a drag on the
selection screen, the popup with the server's reading over exactly that box
on the screen's stage, Ctrl+C, Escape; a cancelled snap; a click that sends
nothing; a click beside the popup; two snaps in a row; the region and
demonstration modes. With a portal mode as second argument (refuse, cancel,
silent, absent) it checks instead that a snap the portal does not serve tells
the user why; with "tray", the menu on the session's tray; with "no-tray",
the window that stands in for the tray's menu.
Usage: agent_test.py PATH-TO-ZELKO [PORTAL-MODE | tray | no-tray]"""
import glob
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wayland_support as wl  # noqa: E402
from desktop_support import AgentHome, FakeServer, Timeout, keep_picture, wait_for, write_png  # noqa: E402

ZELKO = sys.argv[1]
ENGLISH = "Dana: Hi, how are you?\nMe: Fine"
READY = "started, hotkey ready as the desktop's global shortcut"
SELECTION = "Zelko selection"
# The desktop's background, so that the stage's dimming can be told apart.
BACKGROUND = (255, 0, 0)
# A spot that no box or popup in these tests covers.
CORNER = (1200, 50)
# Where the stripes go, under the popup of the opacity check.
STRIPES = (150, 150, 700, 500)

MESSAGES = {
    "refuse": "The desktop did not let Zelko see the screen.",
    "cancel": "The desktop did not let Zelko see the screen.",
    "silent": "The desktop's screenshot portal did not answer within 10 seconds.",
    "absent": "Zelko needs xdg-desktop-portal to see the screen on Wayland. Install xdg-desktop-portal and your "
              "desktop's portal backend.",
}


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def write_stripes(path):
    """The desktop's background with black and white stripes, two pixels
    wide, in STRIPES (left, top, right, bottom): what a translucent popup
    over them would let through."""
    left, top, right, bottom = STRIPES
    red = bytes(BACKGROUND)
    plain = red * 1280
    striped = red * left + b"".join(bytes((255 if (x // 2) % 2 else 0,) * 3) for x in range(left, right)) \
        + red * (1280 - right)
    write_png(path, 1280, 800, lambda y: striped if top <= y < bottom else plain)


def flat(picture, points):
    """Whether the pixels are one colour (within what rounding leaves), and
    their colours."""
    colours = [wl.pixel(picture, x, y) for x, y in points]
    return all(max(channel) - min(channel) <= 3 for channel in zip(*colours)), colours


def dimmed(colour):
    return colour[0] < 200 and colour[0] > 60 and colour[1] < 30 and colour[2] < 30


def stages(pid):
    return wl.windows_of(pid, SELECTION)


def check_portal_failure(mode):
    server = FakeServer()
    home = AgentHome(server.port)
    agent = subprocess.Popen([ZELKO, "--snap"], env=home.environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        expected = MESSAGES[mode]
        wait_for(lambda: any(line.startswith("screen capture failed: " + expected) for line in home.log_lines()),
                 seconds=20, what=lambda: f"the failure in the log: {home.log_lines()}")
        # The user reads it in a message of its own, and no stage is left.
        wait_for(lambda: wl.windows_of(agent.pid, "Zelko"), what="the message window")
        if stages(agent.pid) or server.received:
            fail(f"a failed freeze left a selection screen or sent a snap ({mode})")
    finally:
        agent.kill()
        agent.wait()
    print(f"portal {mode}: told")


UNBOUND = "started, no global hotkey on this desktop: bind zelko --snap to a key"


def check_tray():
    """No global shortcut here: the log says so, the tray's menu names no
    keys, and its first item starts a snap."""
    server = FakeServer()
    home = AgentHome(server.port)
    agent = subprocess.Popen([ZELKO], env=home.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: UNBOUND in home.log_lines(), seconds=20, what=lambda: f"the start, log: {home.log_lines()}")
        wait_for(lambda: [item for item in wl.tray_items() if item.pid() == agent.pid], what="the tray icon")
        item = [item for item in wl.tray_items() if item.pid() == agent.pid][0]
        labels = [label for _, label, _ in item.menu()]
        if labels != ["Translate an area", "Use your own OpenAI key…", "Open at login", "Quit Zelko"]:
            fail(f"the tray's menu reads {labels}")
        item.click("Translate an area")
        wait_for(lambda: stages(agent.pid), what="the selection screen from the tray's menu")
        wl.press_keys("Escape")
        wait_for(lambda: not stages(agent.pid), what="Escape to end it")
    finally:
        agent.kill()
        agent.wait()
    print("tray: menu works")


def set_dark_preference(dark):
    """The desktop's preference, as the settings portal's GTK backend reads
    it from GSettings."""
    subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                    "prefer-dark" if dark else "default"], check=True, timeout=10)


def background_of(window):
    """The colour a few points inside the window's bottom right corner,
    where its background shows."""
    x, y, width, height = window["rect"]
    return wl.pixel(wl.screen_pixels(), x + width - 4, y + height - 4)


def check_without_tray():
    """No tray host (GNOME without its extension): the first start and every
    later start of zelko show the window with the menu's actions, which
    follows the desktop's dark preference while it is open."""
    server = FakeServer()
    home = AgentHome(server.port, first_start=True)
    agent = subprocess.Popen([ZELKO], env=home.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: UNBOUND in home.log_lines(), seconds=20, what=lambda: f"the start, log: {home.log_lines()}")
        window = wl.wait_for_window(agent.pid, "Zelko", condition=lambda window: window["focused"])
        for dark in (True, False):
            set_dark_preference(dark)
            wait_for(lambda: (sum(background_of(window)) < 3 * 128) == dark,
                     what=lambda: f"the actions window's background to follow the preference (dark: {dark}), it "
                                  f"reads {background_of(window)}")
        time.sleep(0.3)
        wl.press_keys("Escape")
        wait_for(lambda: not wl.windows_of(agent.pid, "Zelko"), what="Escape to close the actions window")
        again = subprocess.run([ZELKO], env=home.environment, capture_output=True, timeout=10)
        if again.returncode != 0:
            fail(f"a second zelko ended with status {again.returncode}")
        wait_for(lambda: wl.windows_of(agent.pid, "Zelko"), what="the actions window on a second start")
    finally:
        agent.kill()
        agent.wait()
    print("no tray: actions window shown")


def main():
    wl.sway_command("output * bg #%02x%02x%02x solid_color" % BACKGROUND)
    server = FakeServer()
    received = server.received
    home = AgentHome(server.port)
    log_lines = home.log_lines
    errors = os.path.join(home.home, "errors")
    agent = subprocess.Popen([ZELKO], env=home.environment, stdout=subprocess.DEVNULL, stderr=open(errors, "w"))
    try:
        wait_for(lambda: any(line.startswith(READY) for line in log_lines()), seconds=20,
                 what=lambda: f"the agent to start, log: {log_lines()}")
        frozen = lambda: len(stages(agent.pid)) == 1  # noqa: E731
        gone = lambda: not stages(agent.pid)  # noqa: E731
        # Full size, focused and drawn before a drag or a key, as a person
        # sees it: the first paint comes smaller, keys go to the focused
        # window, and sway lists the window at full size a few frames before
        # that frame is on the screen. A selection screen ended before then
        # can still be on the screen when the next snap freezes it.
        def full(besides=()):
            shown = stages(agent.pid)
            return len(shown) == 1 and shown[0]["rect"][2:] == (1280, 800) and shown[0]["focused"] \
                and shown[0]["id"] not in besides and dimmed(wl.pixel(wl.screen_pixels(), *CORNER))

        # `zelko --snap` hands the snap to the running agent; Escape cancels.
        handed = subprocess.run([ZELKO, "--snap"], env=home.environment, capture_output=True, timeout=10)
        if handed.returncode != 0:
            fail(f"zelko --snap ended with status {handed.returncode}")
        wait_for(full, what="the selection screen after zelko --snap")
        wl.press_keys("Escape")
        wait_for(gone, what="Escape to close the selection screen")
        wait_for(lambda: log_lines()[-1:] == ["cancelled"], what="the cancelled line")

        # The shortcut again while selecting gives the snap up.
        wl.press_keys("ctrl+super+t")
        wait_for(full, what="the selection screen after the shortcut")
        wl.press_keys("ctrl+super+t")
        wait_for(gone, what="the shortcut again to close the selection screen")

        # Shortcut, drag, popup over the box on the stage, Ctrl+C, Escape.
        wl.press_keys("ctrl+super+t")
        wait_for(full, what="the selection screen")
        wl.drag((200, 200), (640, 420))
        wait_for(lambda: len(received) == 1, what="the snap to reach the server")
        wait_for(lambda: not glob.glob(os.path.join(home.temporary, "orvane-*")), what="the snap file to go")
        if received[0][1] != "/api/zelko":
            fail(f"server request to {received[0][1]}")
        time.sleep(0.5)
        picture = wl.screen_pixels()
        popup, inside, outside = wl.pixel(picture, 210, 210), wl.pixel(picture, 630, 410), wl.pixel(picture, 100, 100)
        if popup == BACKGROUND or dimmed(popup):
            fail(f"no popup at the box's corner: {popup}")
        if inside != BACKGROUND or not dimmed(outside):
            fail(f"the box is not clear on a dimmed stage: inside {inside}, outside {outside}")
        if not frozen():
            fail("the stage went with the popup still open")
        wl.press_keys("ctrl+c")
        wait_for(lambda: wl.clipboard() == ENGLISH, seconds=5, what="the English on the clipboard")
        wl.press_keys("Escape")
        wait_for(gone, what="Escape to close the popup and its stage")

        # A click, or a 3 x 3 drag, picks no window on Wayland: nothing is sent.
        for start, end in (((500, 500), (500, 500)), ((500, 500), (503, 503))):
            wl.press_keys("ctrl+super+t")
            wait_for(full, what="the selection screen")
            wl.drag(start, end, steps=2)
            wait_for(gone, what="a click to end the selection")
            wait_for(lambda: log_lines()[-1:] == ["cancelled"], what="the cancelled line")
        time.sleep(0.3)
        if len(received) != 1:
            fail("a click on the selection screen sent a snap")

        # A click beside the popup ends it and its stage.
        wl.press_keys("ctrl+super+t")
        wait_for(full, what="the selection screen")
        wl.drag((300, 300), (700, 500))
        wait_for(lambda: len(received) == 2, what="the second snap")
        time.sleep(0.3)
        wl.click((100, 700))
        wait_for(gone, what="a click beside the popup to close it")

        # Two snaps in a row leave one stage and no snap files.
        for start, end in (((100, 100), (500, 300)), ((300, 400), (800, 600))):
            # The last snap's stage goes as the new selection screen comes.
            last = {window["id"] for window in stages(agent.pid)}
            wl.press_keys("ctrl+super+t")
            wait_for(lambda: full(besides=last), what="a new selection screen")
            # Dimmed once: the new picture was taken after the last stage went.
            corner = wl.pixel(wl.screen_pixels(), *CORNER)
            if corner[0] < 120:
                fail(f"the new selection screen shows the last snap's stage: {corner}")
            time.sleep(0.3)
            wl.drag(start, end)
            count = len(received)
            wait_for(lambda: len(received) == count + 1, what="the reading of a snap in a row")
        wait_for(lambda: not glob.glob(os.path.join(home.temporary, "orvane-*")), what="the snap files to go")
        time.sleep(0.5)
        if len(stages(agent.pid)) != 1:
            fail(f"{len(stages(agent.pid))} stages after two snaps")
        wl.press_keys("Escape")
        wait_for(gone, what="Escape to close the last popup")

        # The popup is opaque: over black and white stripes, its margins
        # inside the rounded card are one flat colour, with no trace of the
        # stripes, which the stage shows clear inside the box.
        stripes = os.path.join(os.environ.get("ZELKO_SCRATCH", home.home), "stripes.png")
        write_stripes(stripes)
        wl.sway_command(f"output * bg {stripes} stretch")
        wait_for(lambda: wl.pixel(wl.screen_pixels(), 300, 300) != wl.pixel(wl.screen_pixels(), 302, 300),
                 what="the stripes on the desktop")
        wl.press_keys("ctrl+super+t")
        wait_for(full, what="the selection screen over the stripes")
        count = len(received)
        wl.drag((200, 200), (640, 420))
        wait_for(lambda: len(received) == count + 1, what="the reading of the snap over the stripes")
        # The card's top margin and left margin, inside its border.
        margins = [(x, 206) for x in range(216, 560)] + [(206, y) for y in range(216, 290)]
        seen = []

        def popup_drawn():
            # The bare stripes are pure black and white; the card over them,
            # opaque or not, is neither.
            seen[:] = [wl.screen_pixels()]
            return all(wl.pixel(seen[0], x, y) not in ((0, 0, 0), (255, 255, 255)) for x, y in margins)

        wait_for(popup_drawn, what="the popup over the stripes")
        is_flat, colours = flat(seen[0], margins)
        shot = keep_picture("popup-over-stripes.png", subprocess.run(["grim", "-"], capture_output=True, check=True,
                                                                      timeout=10).stdout)
        if not is_flat:
            fail(f"the stripes show through the popup: its margin reads {sorted(set(colours))[:8]} ({shot})")
        print(f"opaque popup: its margins are {colours[0]} throughout" + (f" ({shot})" if shot else ""))
        wl.press_keys("Escape")
        wait_for(gone, what="Escape to close the popup over the stripes")
        wl.sway_command("output * bg #%02x%02x%02x solid_color" % BACKGROUND)

        # Nothing of Qt's or ours went to standard error on the way.
        if open(errors).read():
            fail(f"the agent wrote to standard error: {open(errors).read()!r}")
    finally:
        agent.kill()
        agent.wait()

    # The region and demonstration modes print what the popup shows.
    def run(*args):
        result = subprocess.run([ZELKO, *args], env=home.environment, capture_output=True, text=True, timeout=60)
        return result.returncode, result.stdout.splitlines()

    status, lines = run("--region", "100,100,400,200")
    if status != 0 or len(lines) != 5 or not lines[0].startswith("popup ready in ") \
            or lines[1] != "box (cocoa): (100.0, 500.0, 400.0, 200.0)" or not lines[2].startswith("popup: (100.0, ") \
            or lines[3:] != ENGLISH.split("\n"):
        fail(f"--region printed {lines} with status {status}")
    status, lines = run("--demo", "dark", "--drag")
    if status != 0 or lines[1:4] != ["drag box (cocoa): (390.0, 370.0, 440.0, 210.0)",
                                     "recorded box: (390.0, 370.0, 440.0, 210.0)", lines[3]] \
            or lines[-2:] != ENGLISH.split("\n"):
        fail(f"--demo --drag printed {lines} with status {status}")
    print("wayland agent tests passed")


try:
    if len(sys.argv) > 2 and sys.argv[2] == "tray":
        check_tray()
    elif len(sys.argv) > 2 and sys.argv[2] == "no-tray":
        check_without_tray()
    elif len(sys.argv) > 2:
        check_portal_failure(sys.argv[2])
    else:
        main()
except Timeout as error:
    fail(error)
