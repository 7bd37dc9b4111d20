#!/usr/bin/python3
"""The tray agent driven like a person in a KDE Plasma 5 session (KWin and
plasmashell, run by scripts/kde-session), one case a run:
  main         started as autostart would, Ctrl+Meta+T reaches it, a drag,
               the popup over exactly that box, Ctrl+C, Escape; no System
               Settings opened, the shortcut kept under one name from one
               start to the next; the region mode
  pointer      the pointer is neither in the frozen picture nor in the snap
  tray-late    the tray comes after the agent started, and goes and comes
               back: the agent's item is there each time
  no-pictures  a home without ~/Pictures (where KDE's screenshot portal
               saves): a snap works, or the message says what went wrong
Usage: agent_test.py outside KDE-SESSION-SCRIPT PATH-TO-ZELKO CASE
       (checks that this machine can run the session, 77 if not, and runs
       the session with this file inside it)
       agent_test.py inside PATH-TO-ZELKO CASE

It is longer than our usual limit because every case shares the fixtures
below (the agent, the stand-in server, the session's checks); a file per
case would repeat them.
"""
import base64
import glob
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import kde_support as kde  # noqa: E402
from desktop_support import (AgentHome, FakeServer, Timeout, icon_on_panel, keep_picture, stands_out,  # noqa: E402
                             wait_for)

THIS = os.path.abspath(__file__)
SKIP = 77
ENGLISH = "Dana: Hi, how are you?\nMe: Fine"
READY = "started, hotkey ready as the desktop's global shortcut"
SELECTION = "Zelko selection"
TRANSLATE = "Translate an area"
# The test window's flat colour, under everything the agent draws.
BACKGROUND = (255, 0, 255)
# A spot that no box or popup in these tests covers.
CORNER = (1200, 50)
# Session options of each case, beside those every case has.
SESSIONS = {"main": ["--tray", "yes"], "pointer": [], "tray-late": ["--tray", "late"],
            "no-pictures": ["--pictures", "no"]}


def fail(message):
    print("FAIL:", message, flush=True)
    # What a person would have seen, for whoever looks into the failure.
    keep = os.environ.get("ZELKO_KDE_FAILURE_PICTURE")
    if keep:
        try:
            kde.screen_picture(cursor=True).save(keep)
            print("the screen at the failure:", keep)
        except RuntimeError as error:
            print("no picture of the screen at the failure:", error)
    sys.exit(1)


def dimmed(colour):
    """The selection screen's shade over BACKGROUND."""
    red, green, blue = colour
    return 60 < red < 200 and green < 30 and 60 < blue < 200 and abs(red - blue) < 12


def near(colour, wanted, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


class Background:
    """The test window: a flat colour filling the screen, so that what the
    agent draws over it can be told apart."""

    def __init__(self):
        self.process = subprocess.Popen([os.environ["ZELKO_TEST_WINDOW"]], stdout=subprocess.PIPE, text=True)
        if not self.process.stdout.readline().startswith("ready wayland"):
            fail("the test window did not start")
        kde.wait_for_window(self.process.pid, condition=lambda window: window["rect"] == (0, 0, 1280, 800))
        wait_for(lambda: kde.screen_picture().pixel(*CORNER) == BACKGROUND, what="the test window on the screen")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Agent:
    """One agent started plainly, as autostart starts it, in a home of its
    own."""

    def __init__(self, server, arguments=()):
        self.home = AgentHome(server.port)
        self.process = subprocess.Popen([ZELKO, *arguments], env=self.home.environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def log_lines(self):
        return self.home.log_lines()

    def start_line(self):
        """The log's "started ..." line, once there is one."""
        started = []

        def seen():
            started[:] = [line for line in self.log_lines() if line.startswith("started")]
            return bool(started)

        wait_for(seen, seconds=30, what=lambda: f"the agent to start, log: {self.log_lines()}")
        return started[0]

    def stages(self):
        return kde.windows_of(self.pid, SELECTION)

    def selecting(self):
        """The selection screen full size, focused and drawn: keys go to the
        focused window, and KWin lists a window before its first frame is
        on the screen."""
        shown = self.stages()
        return len(shown) == 1 and shown[0]["rect"] == (0, 0, 1280, 800) and shown[0]["focused"] \
            and dimmed(kde.screen_picture().pixel(*CORNER))

    def gone(self):
        return not kde.windows_of(self.pid)

    def snap(self):
        done = subprocess.run([ZELKO, "--snap"], env=self.home.environment, capture_output=True, timeout=20)
        if done.returncode != 0:
            fail(f"zelko --snap ended with status {done.returncode}")

    def stop(self):
        """Ends the agent and removes its home."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.home.remove()


def tray_item(agent, seconds):
    """The agent's item on the tray, once the watcher lists it."""
    wait_for(lambda: kde.items_of(agent.pid), seconds, what="the agent's item on the tray")
    return kde.items_of(agent.pid)[0]


def menu_entry(item, prefix):
    """The label of the item's menu entry that starts with prefix (the
    translate entry carries its keys after the words)."""
    labels = [label for _, label, _ in item.menu()]
    found = [label for label in labels if label.startswith(prefix)]
    if not found:
        fail(f"the tray's menu has no {prefix!r}: it reads {labels}")
    return found[0]


def shortcut_names():
    """The components that hold a shortcut described as TRANSLATE."""
    return [component["name"] for component in kde.shortcut_components()
            if any(friendly == TRANSLATE for _, friendly, _ in component["shortcuts"])]


def check_hotkey(agent):
    """The start line claims the desktop's shortcut, one component of
    kglobalaccel holds Ctrl+Meta+T for the agent, and no settings window
    opened for it. Returns that component's name."""
    line = agent.start_line()
    if not line.startswith(READY):
        fail(f"the start line reads {line!r}")
    holders = kde.holders_of(kde.CTRL_META_T)
    if len(holders) != 1 or not holders[0]["active"]:
        fail(f"Ctrl+Meta+T is held by {holders}")
    opened = kde.settings_opened()
    if opened:
        fail(f"System Settings was opened at the start: {opened}")
    return holders[0]["name"]


def check_main():
    background = Background()
    server = FakeServer()
    received = server.received
    agent = Agent(server)
    try:
        name = check_hotkey(agent)

        # Ctrl+Meta+T, a drag, the popup over exactly the box on the stage.
        kde.press_keys("ctrl+meta+t")
        wait_for(agent.selecting, what="the selection screen after Ctrl+Meta+T")
        kde.drag((200, 200), (640, 420))
        wait_for(lambda: len(received) == 1, what="the snap to reach the server")
        wait_for(lambda: not glob.glob(os.path.join(agent.home.temporary, "orvane-*")), what="the snap file to go")
        if received[0][1] != "/api/zelko":
            fail(f"server request to {received[0][1]}")
        time.sleep(0.5)
        picture = kde.screen_picture()
        # The popup fills the box's width from its top edge; below it the
        # box shows the screen as it was, around it the stage is dimmed.
        edges = {"left": ((203, 300), (196, 300)), "right": ((636, 300), (644, 300)), "top": ((420, 203), (420, 196))}
        for side, (inside, outside) in edges.items():
            if picture.pixel(*inside) == BACKGROUND or dimmed(picture.pixel(*inside)) \
                    or not dimmed(picture.pixel(*outside)):
                fail(f"the popup's {side} edge is not the box's: {picture.pixel(*inside)} inside, "
                     f"{picture.pixel(*outside)} outside")
        if picture.pixel(630, 412) != BACKGROUND or not dimmed(picture.pixel(100, 100)):
            fail(f"the box is not clear on a dimmed stage: {picture.pixel(630, 412)} in it, "
                 f"{picture.pixel(100, 100)} outside")
        if len(agent.stages()) != 1:
            fail("the stage went with the popup still open")
        kde.press_keys("ctrl+c")
        wait_for(lambda: kde.clipboard() == ENGLISH, seconds=5, what=lambda: f"the English on the clipboard, "
                 f"which holds {kde.clipboard()!r}")
        kde.press_keys("Escape")
        wait_for(agent.gone, what="Escape to close the popup and its stage")
        opened = kde.settings_opened()
        if opened:
            fail(f"System Settings was opened: {opened}")

        # Quit from the tray's menu; a new agent keeps the shortcut's name.
        item = tray_item(agent, seconds=20)
        item.click(menu_entry(item, "Quit Zelko"))
        wait_for(lambda: agent.process.poll() is not None, what="the agent to quit from its menu")
        again = Agent(server)
        if check_hotkey(again) != name:
            fail(f"the second start holds the shortcut as {kde.holders_of(kde.CTRL_META_T)[0]['name']!r}, "
                 f"the first as {name!r}")
        if shortcut_names() != [name]:
            fail(f"kglobalaccel keeps the shortcut under several names: {shortcut_names()}")
        kde.press_keys("ctrl+meta+t")
        wait_for(again.selecting, what="the second agent's selection screen after Ctrl+Meta+T")
        kde.press_keys("Escape")
        wait_for(again.gone, what="Escape to close the selection screen")
        again.stop()
    finally:
        agent.stop()
        background.stop()

    # The region mode prints what the popup shows.
    region_home = AgentHome(server.port)
    try:
        done = subprocess.run([ZELKO, "--region", "100,100,400,200"], env=region_home.environment,
                              capture_output=True, text=True, timeout=60)
    finally:
        region_home.remove()
    lines = done.stdout.splitlines()
    if done.returncode != 0 or len(lines) != 5 or not lines[0].startswith("popup ready in ") \
            or lines[1] != "box (cocoa): (100.0, 500.0, 400.0, 200.0)" or not lines[2].startswith("popup: (100.0, ") \
            or lines[3:] != ENGLISH.split("\n"):
        fail(f"--region printed {lines} with status {done.returncode}")
    print("kde main: shortcut, popup, clipboard, second start and region work")


def check_pointer():
    background = Background()
    server = FakeServer()
    agent = Agent(server)
    spot = (640, 400)
    # Where the pointer's arrow would be drawn (its tip is the spot).
    around = (spot[0] - 8, spot[1] - 8, 48, 48)
    try:
        agent.start_line()
        kde.move((600, 380))
        kde.move(spot)
        # The pointer is on the screen, so a picture that took it in would
        # show it.
        wait_for(lambda: len(set(kde.screen_picture(cursor=True).region(*around))) > 1,
                 what="the pointer drawn on the screen")
        agent.snap()
        wait_for(agent.selecting, what="the selection screen after zelko --snap")
        # The live pointer goes away; the frozen picture stays.
        kde.move((1150, 720))
        frozen = kde.screen_picture()
        shade, colours = frozen.pixel(*CORNER), set(frozen.region(*around))
        if colours != {shade}:
            fail(f"the frozen picture shows the pointer: around {spot} it has {sorted(colours)[:8]}, not only {shade}")
        box = (500, 300, 300, 200)
        kde.drag(box[:2], (box[0] + box[2], box[1] + box[3]))
        wait_for(lambda: len(server.received) == 1, what="the snap to reach the server")
        snap = kde.decode_picture(base64.b64decode(json.loads(server.received[0][2])["image"]))
        scale = snap.width / box[2]
        inner = (round((around[0] - box[0]) * scale), round((around[1] - box[1]) * scale),
                 round(around[2] * scale), round(around[3] * scale))
        # JPEG blurs the flat colour a little, never into the pointer's grey.
        stray = [colour for colour in snap.region(*inner) if not near(colour, BACKGROUND, 40)]
        if stray:
            fail(f"the snap shows the pointer: {len(stray)} pixels around it such as {stray[:4]}")
        kde.press_keys("Escape")
        wait_for(agent.gone, what="Escape to close the popup")
    finally:
        agent.stop()
        background.stop()
    print("kde pointer: in neither the frozen picture nor the snap")


# The system tray's icons on the default panel, left of the clock.
TRAY_AREA = (1000, 760, 140, 40)


def settled(area):
    """The pixels of an area once plasmashell has stopped drawing there."""
    last = []

    def still():
        now = kde.screen_picture().region(*area)
        same = now == last
        last[:] = now
        return same and len(set(now)) > 1

    wait_for(still, seconds=30, pause=1.0, what="the panel to be drawn")
    return list(last)


def check_tray_late():
    server = FakeServer()
    agent = Agent(server)
    # A second start racing the first at login, before any panel: one of
    # the two hands over to the other and ends.
    racing = subprocess.Popen([ZELKO], env=agent.home.environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    background = None
    try:
        # The session starts plasmashell three seconds after this test, and
        # its watcher comes seconds later still.
        if kde.has_owner(kde.WATCHER):
            fail("the tray's watcher was there before the agent started")
        agent.start_line()
        # Either start may become the agent: whichever takes the lock first
        # stays, and the other hands over to it and ends.
        wait_for(lambda: (racing.poll() is None) != (agent.process.poll() is None), seconds=30,
                 what=lambda: f"one of two starts at once to end, the other to stay: ended with "
                              f"{agent.process.poll()} and {racing.poll()}")
        if racing.poll() is None:
            agent.process, racing = racing, agent.process
            agent.pid = agent.process.pid
        if racing.returncode != 0:
            fail(f"two starts at once: the one that handed over ended with {racing.returncode}")
        # The agent greets the second start, with no tray yet in its window
        # of actions; Escape closes it.
        wait_for(lambda: kde.windows_of(agent.pid), seconds=20, what="the greeting of the second start")
        kde.press_keys("Escape")
        wait_for(agent.gone, what="Escape to close the greeting")
        background = Background()
        wait_for(lambda: kde.has_owner(kde.WATCHER), seconds=120, what="plasmashell's tray to come")
        item = tray_item(agent, seconds=20)
        zelkos = [entry for entry in kde.tray_items() if entry.property("Id") == "zelko"]
        if len(zelkos) != 1:
            fail(f"{len(zelkos)} Zelko items on the tray after two starts")
        item.click(menu_entry(item, TRANSLATE))
        wait_for(agent.selecting, what="the selection screen from the tray's menu")
        kde.press_keys("Escape")
        wait_for(agent.gone, what="Escape to close the selection screen")
        background.stop()
        background = None

        # The shell goes, with its watcher, and comes back.
        kde.stop_tray()
        kde.start_tray()
        wait_for(lambda: kde.has_owner(kde.WATCHER), seconds=120, what="plasmashell's tray to come back")
        item = tray_item(agent, seconds=20)
        menu_entry(item, TRANSLATE)
        # Plasma recolours a symbolic icon it is given by name for its panel:
        # the item names the theme's icon, and says where the theme is.
        theme = item.property("IconThemePath")
        if item.property("IconName") != "zelko-symbolic" or \
                not os.path.exists(os.path.join(theme, "hicolor", "scalable", "apps", "zelko-symbolic.svg")):
            fail(f"the item gives Plasma the icon {item.property('IconName')!r} in {theme!r}")
        # And a person sees it: the panel's tray changes when it goes, and
        # what went stands out on the panel.
        shown = settled(TRAY_AREA)
        agent.stop()
        wait_for(lambda: kde.screen_picture().region(*TRAY_AREA) != shown, what="the tray to lose the agent's icon")
        left = settled(TRAY_AREA)
        panel = max(set(left), key=left.count)
        width, height = TRAY_AREA[2:]
        icon = [colour if colour != before else panel for colour, before in zip(shown, left)]
        measure = icon_on_panel(width, height, lambda x, y: icon[y * width + x], panel)
        kept = keep_picture("plasma-tray.ppm", f"P6 {width} {height} 255\n".encode() +
                            bytes(channel for colour in shown for channel in colour))
        problem = stands_out(measure)
        if problem:
            fail(f"on Plasma's panel {problem} (picture: {kept})")
    finally:
        agent.stop()
        if background:
            background.stop()
    print("kde tray-late: the item is on the tray that came late, and on the one that came back")


def check_no_pictures():
    if os.path.exists(os.path.join(os.environ["HOME"], "Pictures")):
        fail("the session's home has a Pictures folder")
    background = Background()
    server = FakeServer()
    agent = Agent(server)
    try:
        agent.start_line()
        agent.snap()
        failures = []

        def answered():
            failures[:] = [line for line in agent.log_lines() if line.startswith("screen capture failed: ")]
            return failures or agent.selecting()

        wait_for(answered, seconds=20, what=lambda: f"a selection screen or a failure, log: {agent.log_lines()}")
        if failures:
            if "did not let Zelko see the screen" in failures[0]:
                fail(f"the desktop is blamed for a missing folder: {failures[0]!r}")
            print(f"kde no-pictures: told: {failures[0]!r}")
        else:
            kde.press_keys("Escape")
            wait_for(agent.gone, what="Escape to close the selection screen")
            print("kde no-pictures: the snap works")
    finally:
        agent.stop()
        background.stop()


CHECKS = {"main": check_main, "pointer": check_pointer, "tray-late": check_tray_late,
          "no-pictures": check_no_pictures}


def outside(script, zelko, case):
    """Runs the case in a session of its own, when this machine can."""
    if os.geteuid() != 0:
        print("skipped: the KDE session runs as a user made for the tests, which needs root")
        return SKIP
    needed = ["kwin_wayland"] + (["plasmashell"] if "--tray" in SESSIONS[case] else [])
    missing = [program for program in needed if not shutil.which(program)]
    if missing:
        print(f"skipped: {', '.join(missing)} missing (scripts/install-deps)")
        return SKIP
    if not os.environ.get("ZELKO_TEST_INPUT"):
        print("skipped: no KWin input program (zelko-test-kwin-input is built where plasma-wayland-protocols is)")
        return SKIP
    command = [script, "--app", zelko, "--input", os.environ["ZELKO_TEST_INPUT"], "--timeout", "240",
               *SESSIONS[case], "--", "/usr/bin/python3", THIS, "inside", zelko, case]
    return subprocess.run(command, stdin=subprocess.DEVNULL).returncode


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "outside" and sys.argv[4] in CHECKS:
        sys.exit(outside(*sys.argv[2:]))
    if len(sys.argv) != 4 or sys.argv[1] != "inside" or sys.argv[3] not in CHECKS:
        sys.exit(__doc__)
    ZELKO = sys.argv[2]
    try:
        CHECKS[sys.argv[3]]()
    except Timeout as error:
        fail(error)
