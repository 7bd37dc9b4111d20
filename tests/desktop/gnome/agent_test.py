#!/usr/bin/python3
"""The tray agent driven like a person in a GNOME Shell 43 session (run
inside scripts/gnome-session), one case per run:
  main        `zelko --snap` and a keyboard shortcut made in GNOME's settings
              bring the selection screen; a drag gives the popup with the
              server's English over exactly that box, on a dimmed stage that
              is clear inside the box; Ctrl+C copies it; Escape closes it;
              `zelko --region` prints the reading.
  first-snap  (session --permission ask) GNOME's own dialog asks first: the
              agent waits for it as long as it takes, says in a note of its
              own what to do, and snaps once allowed; a snap given up while
              the dialog waits leaves no picture behind.
  denied      (session --permission no) the snap fails at once with a message
              whose "Ask Again" forgets GNOME's stored no, so GNOME asks
              again.
  overview    (session --overview yes) a snap taken while the Activities
              overview is open freezes the desktop, not the overview, and
              covers the whole screen.
Usage: agent_test.py PATH-TO-ZELKO CASE

It is longer than our usual limit because every case shares the fixtures
below (the agent, the stand-in server, the session's checks); a file per
case would repeat them.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import gnome_support as gnome  # noqa: E402
from desktop_support import AgentHome, FakeServer, Timeout, wait_for  # noqa: E402

ZELKO = sys.argv[1]
ENGLISH = "Dana: Hi, how are you?\nMe: Fine"
STARTED = "started"
SELECTION = "Zelko selection"
APP_ID = "com.orvane.Zelko"
NOTE = "Allow Zelko to take screenshots in the dialog that GNOME shows."
WAITING = "screen capture: waiting for"
# The desktop's background, so that the stage's dimming can be told apart.
BACKGROUND = (255, 0, 0)
# A spot that no box or popup in these tests covers, below the top bar.
CORNER = (1200, 60)
# The box every case drags, and its popup's corner.
BOX_START, BOX_END = (200, 200), (640, 420)


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def dimmed(colour):
    return 60 < colour[0] < 200 and colour[1] < 30 and colour[2] < 30


def stages(pid):
    return gnome.windows_of(pid, SELECTION)


def gone(pid):
    return lambda: not stages(pid)


def full(pid):
    """The selection screen is over the whole screen, focused, done with its
    opening animation and drawn: keys go to the focused window, and the
    shell lists a window a few frames before they are on the screen."""
    def check():
        shown = stages(pid)
        return len(shown) == 1 and shown[0]["rect"] == (0, 0, 1280, 800) and shown[0]["focused"] \
            and shown[0]["shown"] and dimmed(gnome.screen_picture().pixel(*CORNER))
    return check


def stage_state(pid, what):
    """A description of the selection screen for a failure, with a picture
    of the screen kept where it outlives the session."""
    def describe():
        picture = gnome.screen_picture()
        handle, path = tempfile.mkstemp(prefix="zelko-gnome-failure-", suffix=".png", dir="/tmp")
        os.close(handle)
        picture.save(path)
        return (f"{what}; the agent's selection windows: {stages(pid)}, overview open: {gnome.overview_active()}, "
                f"colour at {CORNER}: {picture.pixel(*CORNER)} (screen in {path})")
    return describe


def home_shots():
    """Pictures the portal left in the session's home folder, where GNOME's
    backend writes every shot."""
    return glob.glob(os.path.join(os.environ["HOME"], "Screenshot*.png"))


class Agent:
    """The agent in a home of its own, with its widgets open to the tests."""

    def __init__(self):
        self.server = FakeServer()
        self.home = AgentHome(self.server.port)
        self.environment = dict(self.home.environment, **gnome.ACCESSIBLE)
        self.process = subprocess.Popen([ZELKO], env=self.environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        wait_for(lambda: any(line.startswith(STARTED) for line in self.log()), seconds=20,
                 what=lambda: f"the agent to start, log: {self.log()}")

    def log(self):
        return self.home.log_lines()

    def logged(self, prefix):
        return [line for line in self.log() if line.startswith(prefix)]

    def snap(self):
        """`zelko --snap`, which hands the snap to the running agent."""
        handed = subprocess.run([ZELKO, "--snap"], env=self.environment, capture_output=True, timeout=10)
        if handed.returncode != 0:
            fail(f"zelko --snap ended with status {handed.returncode}")

    def environment_for_commands(self):
        """What a command run by the desktop needs to reach this agent."""
        names = ("HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                 "ZELKO_ENDPOINT", "ZELKO_TRANSLATE_BASE_URL", "OV_TEST_FRESH_MAC", *gnome.ACCESSIBLE)
        return {name: self.environment[name] for name in names if name in self.environment}

    def stop(self):
        self.process.kill()
        self.process.wait()

    def remove(self):
        self.server.stop()
        self.home.remove()


def check_popup_over_box(agent, picture):
    """The popup sits over exactly the box, from its top left corner and as
    wide as it, on a stage dimmed around the box and clear inside it."""
    inside = gnome.widgets(agent.pid, SELECTION)
    popups = [widget for widget in inside
              if widget["rect"][:3] == (*BOX_START, BOX_END[0] - BOX_START[0]) and widget["rect"][3] > 20]
    if not popups or "Copy" not in gnome.buttons(agent.pid, SELECTION):
        fail(f"no popup over the box {BOX_START}-{BOX_END}: {[(w['role'], w['name'], w['rect']) for w in inside]}")
    popup = popups[0]["rect"]
    samples = [("the popup at the box's corner", (BOX_START[0] + 10, BOX_START[1] + 10),
                lambda colour: colour != BACKGROUND and not dimmed(colour)),
               ("dimmed left of the box", (BOX_START[0] - 3, 300), dimmed),
               ("dimmed right of the box", (BOX_END[0] + 3, 300), dimmed),
               ("dimmed above the box", (400, BOX_START[1] - 3), dimmed),
               ("dimmed under the box", (400, BOX_END[1] + 3), dimmed),
               ("dimmed far away", CORNER, dimmed)]
    if popup[1] + popup[3] + 5 < BOX_END[1]:
        samples.append(("clear inside the box, below the popup", (BOX_END[0] - 5, BOX_END[1] - 5),
                        lambda colour: colour == BACKGROUND))
    for what, at, wanted in samples:
        if not wanted(picture.pixel(*at)):
            fail(f"not {what}: {picture.pixel(*at)} at {at} (the popup is at {popup})")


def translate_box(agent):
    """Drags the box on the selection screen and checks the popup; returns
    once the English is on the clipboard and Escape has closed it all."""
    sent = len(agent.server.received)
    gnome.drag(BOX_START, BOX_END)
    wait_for(lambda: len(agent.server.received) == sent + 1, what="the snap to reach the server")
    if agent.server.received[-1][1] != "/api/zelko":
        fail(f"server request to {agent.server.received[-1][1]}")
    wait_for(lambda: not glob.glob(os.path.join(agent.home.temporary, "orvane-*")), what="the snap file to go")
    wait_for(lambda: "Copy" in gnome.buttons(agent.pid, SELECTION), what="the popup's buttons")
    check_popup_over_box(agent, gnome.screen_picture())
    if len(stages(agent.pid)) != 1:
        fail("the stage went with the popup still open")
    gnome.press_keys("ctrl+c")
    wait_for(lambda: gnome.clipboard() == ENGLISH, seconds=5, what=lambda: f"the English on the clipboard: "
                                                                            f"{gnome.clipboard()!r}")
    gnome.press_keys("Escape")
    wait_for(gone(agent.pid), what="Escape to close the popup and its stage")


def paint_background():
    gnome.set_background(BACKGROUND)
    # The overview shows the background too, smaller.
    spot = (640, 400) if gnome.overview_active() else CORNER
    wait_for(lambda: gnome.screen_picture().pixel(*spot) == BACKGROUND, what="the red background")


def check_main():
    paint_background()
    agent = Agent()
    try:
        # `zelko --snap` freezes the whole screen under a selection screen of
        # the agent's own app id; Escape cancels.
        agent.snap()
        wait_for(full(agent.pid), what=stage_state(agent.pid, "the selection screen after zelko --snap"))
        stage = stages(agent.pid)[0]
        if stage["appId"] != APP_ID or not stage["fullscreen"]:
            fail(f"the selection screen: {stage}")
        gnome.press_keys("Escape")
        wait_for(gone(agent.pid), what="Escape to close the selection screen")
        wait_for(lambda: agent.log()[-1:] == ["cancelled"], what=lambda: f"the cancelled line: {agent.log()}")

        # Ctrl+Super+T bound to `zelko --snap` in GNOME's keyboard settings;
        # the keys again while selecting give the snap up.
        binding = gnome.KeyBinding("<Control><Super>t")
        binding.set_command([ZELKO, "--snap"], agent.environment_for_commands())
        runs = binding.runs()
        gnome.press_keys("ctrl+super+t")
        wait_for(full(agent.pid), what=stage_state(agent.pid, "the selection screen after Ctrl+Super+T"))
        if binding.runs() != runs + 1:
            fail(f"the selection screen came, but the keys ran the command {binding.runs() - runs} times")
        gnome.press_keys("ctrl+super+t")
        wait_for(gone(agent.pid), what="Ctrl+Super+T again to close the selection screen")

        gnome.press_keys("ctrl+super+t")
        wait_for(full(agent.pid), what=stage_state(agent.pid, "the selection screen"))
        translate_box(agent)
        if home_shots():
            fail(f"shots left in the home folder: {home_shots()}")
    finally:
        agent.stop()

    # The region mode prints what the popup shows.
    result = subprocess.run([ZELKO, "--region", "100,100,400,200"], env=agent.environment, capture_output=True,
                            text=True, timeout=60)
    lines = result.stdout.splitlines()
    if result.returncode != 0 or len(lines) != 5 or not lines[0].startswith("popup ready in ") \
            or lines[1] != "box (cocoa): (100.0, 500.0, 400.0, 200.0)" or not lines[2].startswith("popup: (100.0, ") \
            or lines[3:] != ENGLISH.split("\n"):
        fail(f"--region printed {lines} with status {result.returncode}")
    agent.remove()
    print("gnome main: passed")


def wait_for_note(agent):
    """The agent's note beside GNOME's dialog, and its log line."""
    wait_for(lambda: agent.logged(WAITING), what=lambda: f"the waiting line, log: {agent.log()}")
    wait_for(lambda: NOTE in [widget["name"] for widget in gnome.widgets(agent.pid, "Zelko")],
             what=lambda: f"the note {NOTE!r}; the agent shows {[(w['window'], w['name']) for w in gnome.widgets(agent.pid)]}")


def check_first_snap():
    if gnome.stored_permission() is not None:
        fail(f"the session stored an answer already: {gnome.stored_permission()}")
    paint_background()
    agent = Agent()
    answers = gnome.PortalAnswers()
    try:
        # GNOME asks first and waits for the person; the agent waits too,
        # with a note saying why.
        agent.snap()
        gnome.wait_for_access_dialog()
        asked = time.monotonic()
        wait_for_note(agent)
        # A person reads the dialog and answers after a while; well past the
        # ten seconds the agent once gave up after, but before the portal's
        # own limit of 25 s.
        time.sleep(max(0.0, 13 - (time.monotonic() - asked)))
        if agent.logged("screen capture failed") or agent.logged("cancelled") or not gnome.access_dialog():
            fail(f"the agent gave up while GNOME's dialog waited: {agent.log()}")
        gnome.answer_access_dialog(True)
        wait_for(full(agent.pid), what=stage_state(agent.pid, "the selection screen once allowed"))
        if home_shots():
            fail(f"the portal's picture was left in the home folder: {home_shots()}")
        wait_for(lambda: not gnome.windows_of(agent.pid, "Zelko"), what="the note to go")
        if gnome.stored_permission() != ["yes"]:
            fail(f"GNOME stored {gnome.stored_permission()} after Allow")
        translate_box(agent)
        print("gnome first snap: waited for Allow")

        # A snap given up while GNOME's dialog waits (`zelko --snap` again)
        # ends the agent's wait; GNOME 43 keeps its dialog on the screen
        # regardless, and if the person then allows, the picture the portal
        # takes must not be left behind, nor start a snap.
        gnome.forget_permission()
        agent.snap()
        gnome.wait_for_access_dialog()
        wait_for_note(agent)
        heard = len(answers.answers())
        agent.snap()
        wait_for(lambda: agent.log()[-1:] == ["cancelled"], what=lambda: f"the cancelled line, log: {agent.log()}")
        wait_for(lambda: not gnome.windows_of(agent.pid, "Zelko"), what="the note to go")
        if gnome.access_dialog():
            gnome.answer_access_dialog(True)
            wait_for(lambda: len(answers.answers()) > heard, what="the portal's answer after Allow")
            _, _, response, results = answers.answers()[heard]
            print(f"GNOME's dialog stayed; after Allow the portal answered {response} {results}", flush=True)
            wait_for(lambda: not home_shots(), seconds=5, what=lambda: f"the late picture to go: {home_shots()}")
            time.sleep(0.5)
            if stages(agent.pid) or len(agent.server.received) != 1:
                fail("a snap given up came back after Allow")
        else:
            wait_for(gnome.access_dialog_gone, what="GNOME's dialog to go")
        if home_shots():
            fail(f"shots left in the home folder: {home_shots()}")
        print("gnome first snap: given up cleanly")
    finally:
        answers.close()
        agent.stop()
        agent.remove()


def check_denied():
    if gnome.stored_permission() != ["no"]:
        fail(f"the session stored {gnome.stored_permission()}, not no")
    paint_background()
    agent = Agent()
    try:
        agent.snap()
        # GNOME answers a stored no at once; the agent says so in a message
        # of its own, with a way out.
        wait_for(lambda: agent.logged("screen capture failed: "), what=lambda: f"the failure, log: {agent.log()}")
        failure = agent.logged("screen capture failed: ")[0]
        if not failure.startswith("screen capture failed: GNOME"):
            fail(f"the failure does not say that GNOME denies screenshots: {failure}")
        window = gnome.wait_for_window(agent.pid, "Zelko", lambda found: found["shown"])
        if window["appId"] != APP_ID:
            fail(f"the message's app id: {window}")
        wait_for(lambda: "Ask Again" in gnome.buttons(agent.pid, "Zelko"),
                 what=lambda: f"the button Ask Again; the message has {gnome.buttons(agent.pid, 'Zelko')}")
        if stages(agent.pid) or agent.server.received or gnome.access_dialog():
            fail("a denied snap left a selection screen, sent a snap or brought GNOME's dialog")
        # Ask Again forgets the stored no, and GNOME asks again.
        gnome.click_button(agent.pid, "Ask Again", "Zelko")
        wait_for(lambda: gnome.stored_permission() != ["no"], what="the stored no to go")
        gnome.wait_for_access_dialog()
        gnome.answer_access_dialog(True)
        wait_for(full(agent.pid), what=stage_state(agent.pid, "the selection screen once allowed"))
        gnome.press_keys("Escape")
        wait_for(gone(agent.pid), what="Escape to close the selection screen")
        if home_shots():
            fail(f"shots left in the home folder: {home_shots()}")
    finally:
        agent.stop()
        agent.remove()
    print("gnome denied: asked again")


def check_overview():
    if not gnome.overview_active():
        fail("the session did not keep the overview open")
    paint_background()
    picture = gnome.screen_picture()
    overview_colour = picture.pixel(20, 400)
    if overview_colour == BACKGROUND or dimmed(overview_colour):
        fail(f"the overview is not on the screen: {overview_colour}")
    agent = Agent()
    try:
        agent.snap()
        wait_for(full(agent.pid), what=stage_state(agent.pid, "the selection screen over the overview"))
        picture = gnome.screen_picture()
        # Dimmed desktop everywhere below the top bar: the whole screen is
        # covered, and what was frozen is the desktop, not the overview's
        # grey with the desktop as a small picture inside it.
        points = [(x, y) for x in (2, 20, 640, 1260, 1277) for y in (40, 400, 700, 797)]
        wrong = {point: picture.pixel(*point) for point in points if not dimmed(picture.pixel(*point))}
        if wrong:
            fail(f"the selection screen over the overview is not the dimmed desktop at {wrong}")
        translate_box(agent)
    finally:
        agent.stop()
        agent.remove()
    print("gnome overview: the desktop was frozen")


def check_unanswered():
    """GNOME's portal stops waiting for its dialog after 25 s and never
    answers; the agent stops too, a little later, and says why, instead of
    waiting with its note for ever."""
    if gnome.stored_permission() is not None:
        fail(f"the session stored an answer already: {gnome.stored_permission()}")
    agent = Agent()
    try:
        agent.snap()
        gnome.wait_for_access_dialog()
        wait_for_note(agent)
        wait_for(lambda: agent.logged("screen capture failed: "), seconds=45,
                 what=lambda: f"the agent to give up, log: {agent.log()}")
        failure = agent.logged("screen capture failed: ")[0]
        if "not answered within 25 seconds" not in failure:
            fail(f"the agent's failure does not say the dialog went unanswered: {failure}")
        wait_for(lambda: NOTE not in [widget["name"] for widget in gnome.widgets(agent.pid, "Zelko")],
                 what="the note to go")
        if stages(agent.pid) or agent.server.received:
            fail("an unanswered dialog left a selection screen or sent a snap")
        # The dialog GNOME left behind takes no answer any more.
        if gnome.access_dialog():
            gnome.answer_access_dialog(True)
        time.sleep(1)
        if home_shots():
            fail(f"shots left in the home folder: {home_shots()}")
    finally:
        agent.stop()
        agent.remove()
    print("gnome unanswered: the agent gave up and said why")


CASES = {"main": check_main, "first-snap": check_first_snap, "denied": check_denied, "overview": check_overview,
         "unanswered": check_unanswered}

try:
    CASES[sys.argv[2]]()
except Timeout as error:
    fail(error)
