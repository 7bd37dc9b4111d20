#!/usr/bin/python3
"""The GNOME test session itself, checked from the outside and the inside:
the command's environment, exit status and clean-up; drags, clicks and keys
through Mutter's remote desktop reaching a Qt window at the right places;
the clipboard; the windows and dialogs the shell extension reports; the
Screenshot portal with each stored answer, and GNOME's dialog when none is
stored; the overview as asked.

Usage (as root, or as a user who may run gnome-shell):
  session_test.py GNOME-SESSION-SCRIPT WINDOW-PROGRAM
It runs the session script a few times, each time with this file's inside
part (session_test.py inside CHECK) as the command."""
import glob
import os
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import gnome_support as gnome  # noqa: E402
import wayland_support as wayland  # noqa: E402  (the Screenshot portal, called as a program calls it)
from desktop_support import Timeout, wait_for  # noqa: E402

THIS = os.path.abspath(__file__)
TITLE = "Zelko session check"
MAGENTA = (255, 0, 255)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ----- outside -----------------------------------------------------------------

def leftovers(folder):
    """Live processes that still carry the session's mark."""
    mark = f"ZELKO_GNOME_SESSION={folder}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as file:
                if mark in file.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def run_session(script, options, check_name, expected_status, command=None):
    """Runs the session with this file's inside part for check_name, or
    with command; returns the session folders the inside part reported."""
    inside_part = command is None
    command = command or ["/usr/bin/python3", THIS, "inside", check_name]
    environment = dict(os.environ, ZELKO_PASSED="through", NOT_PASSED="1")
    print(f"== {check_name}: gnome-session {' '.join(options)}", flush=True)
    started = time.monotonic()
    # The script's own time-out comes first, so that it can still clear up.
    done = subprocess.run([script, "--timeout", "120", *options, "--", *command], env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    sys.stdout.write(done.stdout + done.stderr)
    print(f"   {time.monotonic() - started:.1f} s in all", flush=True)
    check(done.returncode == expected_status,
          f"{check_name}: the session ended with status {done.returncode}, not {expected_status}")
    check(not inside_part or "checked" in done.stdout.splitlines(), f"{check_name}: the checks inside did not all pass")
    folders = [line.split(" ", 1)[1] for line in done.stdout.splitlines() if line.startswith("session-folder ")]
    for folder in folders:
        check(not os.path.exists(folder), f"{check_name}: the session's folder {folder} is still there")
        # Processes that were told to stop may take a moment to go.
        try:
            wait_for(lambda: not leftovers(folder), 5, what="the session's processes to end")
        except Timeout:
            raise Failure(f"{check_name}: processes left behind: {leftovers(folder)}")
    return folders


def outside(script):
    # The desktop as the tests use it, the environment, the command's status
    # and the clean-up of what the command left running.
    folders = run_session(script, [], "desktop", 3)
    check(folders, "the command inside did not report its session")
    run_session(script, ["--permission", "no", "--overview", "yes", "--keyring", "no"], "denied", 0)
    # A command that outlives its time is stopped, and so is the session.
    run_session(script, ["--timeout", "1"], "timeout", 124, command=["sleep", "600"])


# ----- inside ------------------------------------------------------------------

class Window:
    """The test window, with the lines it reports."""

    def __init__(self):
        self.process = subprocess.Popen([os.environ["ZELKO_TEST_WINDOW"]], stdout=subprocess.PIPE, text=True,
                                        bufsize=1)
        self.lines = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait(self, wanted, since=0):
        """The first line from index since on that wanted(line) accepts."""
        found = []

        def seen():
            found[:] = [line for line in self.lines[since:] if wanted(line)]
            return bool(found)

        wait_for(seen, 10, what=lambda: f"the window to report it; it reported {self.lines[since:]}")
        return found[0]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def start_window():
    window = Window()
    ready = window.wait(lambda line: line.startswith("ready "))
    check(ready.split()[1] == "wayland", f"Qt chose another platform: {ready}")
    shown = gnome.wait_for_window(window.process.pid, TITLE, lambda found: found["shown"] and found["focused"])
    check(shown["fullscreen"] and shown["rect"] == (0, 0, 1280, 800) and shown["appId"] == "zelko-test-window",
          f"the window as the shell reports it: {shown}")
    return window


def check_environment():
    folder = os.environ["ZELKO_GNOME_SESSION"]
    check(os.getuid() != 0, "the command runs as root")
    check(os.environ["HOME"].startswith(folder + "/"), "HOME is not the session's")
    check(os.environ.get("XDG_SESSION_TYPE") == "wayland" and os.environ.get("XDG_CURRENT_DESKTOP") == "GNOME",
          "the session's type is not given")
    check(os.path.isabs(os.environ["WAYLAND_DISPLAY"]) and os.path.exists(os.environ["WAYLAND_DISPLAY"]),
          f"WAYLAND_DISPLAY is {os.environ['WAYLAND_DISPLAY']}")
    check(os.environ.get("ZELKO_PASSED") == "through" and "NOT_PASSED" not in os.environ,
          "the caller's ZELKO_ variables are not passed through, or others are")
    with open(os.path.join(os.environ["ZELKO_SCRATCH"], "probe"), "w") as file:
        file.write("ok")
    check(gnome.has_owner("org.freedesktop.portal.Desktop") and gnome.has_owner(
        "org.freedesktop.impl.portal.desktop.gnome"), "the portal and its GNOME backend are not running")
    check(gnome.has_owner("org.freedesktop.secrets"), "no keyring")


def check_input(window):
    mark = len(window.lines)
    gnome.drag((200, 150), (600, 450), steps=10)
    window.wait(lambda line: line.startswith("release "), mark)
    events = [line for line in window.lines[mark:] if not line.startswith("move ") or line.endswith(" left")]
    check(events[0] == "press 200 150 left", f"the drag's press: {events}")
    check(events[-1] == "release 600 450 left", f"the drag's release: {events}")
    held = [tuple(float(value) for value in line.split()[1:3]) for line in events[1:-1]]
    check(held and all(line.startswith("move ") for line in events[1:-1]), f"the drag's moves: {events}")
    check(any(200 < x < 600 and 150 < y < 450 for x, y in held), f"no move on the way: {events}")

    mark = len(window.lines)
    gnome.right_click((50, 60))
    window.wait(lambda line: line.startswith("release "), mark)
    clicks = [line for line in window.lines[mark:] if not line.startswith("move ")]
    check(clicks == ["press 50 60 right", "release 50 60 right"], f"the right click: {clicks}")

    mark = len(window.lines)
    gnome.type_text("a")
    for combination in ("Tab", "Return", "ctrl+c", "Escape"):
        gnome.press_keys(combination)
    window.wait(lambda line: line == "key Esc", mark)
    keys = [line for line in window.lines[mark:] if line.startswith("key ")]
    check(keys == ["key a", "key Tab", "key Return", "key Ctrl+C", "key Esc"], f"the keys: {keys}")


def check_clipboard():
    # wl-copy stays behind to serve the text, and ends with the session.
    subprocess.run(["wl-copy", "--", "שלום zelko"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=10)
    wait_for(lambda: gnome.clipboard() == "שלום zelko", 5, what=lambda: f"the clipboard; it holds {gnome.clipboard()!r}")


def portal_shot():
    answer = wayland.portal_screenshot(timeout=10)
    check(answer is not None, "the portal did not answer")
    return answer


def no_shots_left():
    return not glob.glob(os.path.join(os.environ["HOME"], "Screenshot*.png"))


def check_allowed_screenshot():
    check(gnome.stored_permission() == ["yes"], f"the stored answer: {gnome.stored_permission()}")
    answer = portal_shot()
    check(answer.response == 0 and answer.path, f"the portal's answer: {answer}")
    picture = gnome.Picture(answer.path)
    os.remove(answer.path)
    check((picture.width, picture.height) == gnome.SCREEN, f"the shot is {picture.width} x {picture.height}")
    # The full-screen window is magenta: the shot is of this session, and
    # the shell's own picture agrees.
    check(picture.pixel(640, 400) == MAGENTA, f"the shot shows {picture.pixel(640, 400)} where the window is")
    check(gnome.screen_picture().pixel(640, 400) == MAGENTA, "the shell's picture does not show the window")
    check(gnome.access_dialog() is None, "a dialog came with a stored yes")


def check_overview_keys():
    check(not gnome.overview_active(), "the overview is open")
    gnome.press_keys("super")
    wait_for(gnome.overview_active, 5, what="Super to open the overview")
    gnome.set_overview(False)


def check_denied():
    check(gnome.overview_active(), "the overview was closed although --overview yes")
    check(not gnome.has_owner("org.freedesktop.secrets"), "a keyring although --keyring no")
    check(gnome.stored_permission() == ["no"], f"the stored answer: {gnome.stored_permission()}")
    answer = portal_shot()
    check(answer.response == 2, f"a stored no: {answer}")
    check(gnome.access_dialog_gone(), "a dialog came with a stored no")
    # With nothing stored GNOME asks; Allow, by keys, stores yes.
    gnome.forget_permission()
    check(gnome.stored_permission() is None, f"the answer after deleting it: {gnome.stored_permission()}")
    outcome = []
    asker = threading.Thread(target=lambda: outcome.append(portal_shot()))
    asker.start()
    dialog = gnome.wait_for_access_dialog()
    check([button["label"] for button in dialog["buttons"]] == ["Deny", "Allow"] and dialog["buttons"][0]["focused"],
          f"the dialog: {dialog}")
    gnome.answer_access_dialog(True, keyboard=True)
    asker.join(15)
    check(outcome and outcome[0].response == 0, f"the answer after Allow: {outcome}")
    os.remove(outcome[0].path)
    check(gnome.stored_permission() == ["yes"], f"the stored answer after Allow: {gnome.stored_permission()}")


def inside(name):
    print("session-folder", os.environ["ZELKO_GNOME_SESSION"], flush=True)
    if name == "desktop":
        check_environment()
        window = start_window()
        check_input(window)
        check_clipboard()
        check_allowed_screenshot()
        window.stop()
        check_overview_keys()
        check(no_shots_left(), "a shot was left in the home folder")
        print("checked", flush=True)
        # Left running on purpose, in a session of its own: the session must
        # stop it all the same.
        subprocess.Popen(["sleep", "600"], start_new_session=True)
        sys.exit(3)
    elif name == "denied":
        check_denied()
        check(no_shots_left(), "a shot was left in the home folder")
        print("checked", flush=True)


def main():
    try:
        if sys.argv[1] == "inside":
            inside(sys.argv[2])
        else:
            if os.getuid() != 0 or not shutil.which("gnome-shell"):
                print("skipped: needs root (the session runs as a user made for the tests) and gnome-shell")
                sys.exit(77)
            script, window = sys.argv[1:3]
            os.environ["ZELKO_TEST_WINDOW"] = window
            outside(script)
    except (Failure, Timeout) as failure:
        print("FAIL:", failure, flush=True)
        sys.exit(1)
    print("ok", flush=True)


if __name__ == "__main__":
    main()
