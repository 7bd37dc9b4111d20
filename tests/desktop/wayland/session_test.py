#!/usr/bin/python3
"""The Wayland test session itself, checked from the outside and the inside:
the command's environment, exit status and clean-up; the pointer's drags and
clicks and wtype's keys reaching a Qt window at the right places; the
clipboard; the Screenshot portal in each of its modes; the stand-in global
shortcuts through the real portal front end; the tray.

Usage (as root, or as a user who may run sway):
  session_test.py WAYLAND-SESSION-SCRIPT POINTER-PROGRAM WINDOW-PROGRAM
It runs the session script several times, each time with this file's
inside part (session_test.py inside CHECK) as the command."""
import os
import struct
import subprocess
import sys
import threading
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wayland_support as wl  # noqa: E402
from desktop_support import wait_for  # noqa: E402

THIS = os.path.abspath(__file__)
TITLE = "Zelko session check"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ----- outside -----------------------------------------------------------------

def leftovers(folder):
    """Live processes that still carry the session's mark."""
    mark = f"ZELKO_WAYLAND_SESSION={folder}".encode()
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


def run_session(script, options, check_name, expected_status=0, command=None):
    command = command or ["/usr/bin/python3", THIS, "inside", check_name]
    environment = dict(os.environ, ZELKO_PASSED="through", NOT_PASSED="1")
    print(f"== {check_name}: wayland-session {' '.join(options)}", flush=True)
    # The script's own time-out comes first, so that it can still clear up.
    done = subprocess.run([script, "--timeout", "120", *options, "--", *command], env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    sys.stdout.write(done.stdout + done.stderr)
    check(done.returncode == expected_status,
          f"{check_name}: the session ended with status {done.returncode}, not {expected_status}")
    folders = [line.split(" ", 1)[1] for line in done.stdout.splitlines() if line.startswith("session-folder ")]
    for folder in folders:
        check(not os.path.exists(folder), f"{check_name}: the session's folder {folder} is still there")
        # Processes that were told to stop may take a moment to go.
        try:
            wait_for(lambda: not leftovers(folder), 5, what="the session's processes to end")
        except wl.Timeout:
            raise Failure(f"{check_name}: processes left behind: {leftovers(folder)}")
    return folders


def outside(script):
    # The environment, the command's status, and the clean-up of what the
    # command left running.
    folders = run_session(script, ["--keyring", "no"], "environment", expected_status=3)
    check(folders, "the command inside did not report its session")
    # A command that outlives its time is stopped, and so is the session.
    run_session(script, ["--timeout", "3"], "timeout", expected_status=124, command=["sleep", "600"])
    run_session(script, ["--tray", "yes", "--shortcuts", "yes"], "desktop")
    run_session(script, ["--outputs", "2", "--screenshot", "refuse"], "refuse")
    run_session(script, ["--screenshot", "cancel"], "cancel")
    run_session(script, ["--screenshot", "silent"], "silent")
    run_session(script, ["--screenshot", "absent"], "absent")


# ----- inside ------------------------------------------------------------------

class Window:
    """The test window, with the lines it reports."""

    def __init__(self, arguments):
        program = os.environ["ZELKO_TEST_WINDOW"]
        self.process = subprocess.Popen([program, *arguments], stdout=subprocess.PIPE, text=True, bufsize=1)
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


def start_window(arguments=(), output_rect=(0, 0, 1280, 800)):
    window = Window(arguments)
    ready = window.wait(lambda line: line.startswith("ready "))
    check(ready.split()[1] == "wayland", f"Qt chose another platform: {ready}")
    wl.wait_for_window(window.process.pid, TITLE,
                       lambda found: found["fullscreen"] and found["rect"] == output_rect)
    return window


def png_first_row_pixel(data, x):
    """The (r, g, b) of pixel x in a PNG's first row (8-bit RGB or RGBA)."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the shot is no PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour = header[:4]
    check(depth == 8 and colour in (2, 6), f"unexpected PNG format {header}")
    size = 3 if colour == 2 else 4
    raw = zlib.decompressobj().decompress(b"".join(chunks), 1 + width * size)
    kind, row = raw[0], bytearray(raw[1:1 + width * size])
    # The first row has no row above it: Up is no filter, Average and Paeth
    # depend on the left neighbour alone.
    if kind in (1, 3, 4):
        for i in range(size, len(row)):
            left = row[i - size]
            row[i] = (row[i] + (left // 2 if kind == 3 else left)) & 0xFF
    return (width, height), tuple(row[x * size:x * size + 3])


def check_environment():
    folder = os.environ["ZELKO_WAYLAND_SESSION"]
    print("session-folder", folder, flush=True)
    check(os.getuid() != 0, "the command runs as root")
    check(os.environ["HOME"].startswith(folder + "/"), "HOME is not the session's")
    check(os.environ.get("XDG_SESSION_TYPE") == "wayland" and os.environ.get("XDG_CURRENT_DESKTOP") == "sway",
          "the session's type is not given")
    check(os.environ.get("ZELKO_PASSED") == "through" and "NOT_PASSED" not in os.environ,
          "the caller's ZELKO_ variables are not passed through, or others are")
    with open(os.path.join(os.environ["ZELKO_SCRATCH"], "probe"), "w") as file:
        file.write("ok")
    check(wl.outputs() == [{"name": "HEADLESS-1", "rect": (0, 0, 1280, 800)}], f"outputs: {wl.outputs()}")
    # Left running on purpose, in a session of its own: the session must
    # stop it all the same.
    subprocess.Popen(["sleep", "600"], start_new_session=True)
    sys.exit(3)


def check_input(window):
    mark = len(window.lines)
    wl.drag((200, 150), (600, 450), steps=10)
    window.wait(lambda line: line.startswith("release "), mark)
    events = [line for line in window.lines[mark:] if not line.startswith("move ") or line.endswith(" left")]
    check(events[0] == "press 200 150 left", f"the drag's press: {events}")
    check(events[-1] == "release 600 450 left", f"the drag's release: {events}")
    held = [tuple(float(value) for value in line.split()[1:3]) for line in events[1:-1]]
    check(held and all(line.startswith("move ") for line in events[1:-1]), f"the drag's moves: {events}")
    check(any(200 < x < 600 and 150 < y < 450 for x, y in held), f"no move on the way: {events}")

    mark = len(window.lines)
    wl.right_click((50, 60))
    window.wait(lambda line: line.startswith("release "), mark)
    clicks = [line for line in window.lines[mark:] if not line.startswith("move ")]
    check(clicks == ["press 50 60 right", "release 50 60 right"], f"the right click: {clicks}")

    mark = len(window.lines)
    wl.type_text("aש")
    wl.press_keys("Escape")
    window.wait(lambda line: line == "key Esc", mark)
    keys = [line for line in window.lines[mark:] if line.startswith("key ")]
    check(keys == ["key a", "key ש", "key Esc"], f"the keys: {keys}")

    wl.set_clipboard("שלום zelko")
    check(wl.clipboard() == "שלום zelko", f"the clipboard holds {wl.clipboard()!r}")


def check_real_screenshot():
    answer = wl.portal_screenshot()
    check(answer is not None and answer.response == 0 and answer.path, f"the portal's answer: {answer}")
    size, pixel = png_first_row_pixel(answer.take_file(), 640)
    check(size == (1280, 800), f"the shot is {size}")
    # The full-screen window is magenta: the shot is of this session.
    check(pixel == (255, 0, 255), f"the shot shows {pixel} where the window is")


def check_shortcuts():
    import dbus
    from gi.repository import GLib

    bus = dbus.SessionBus()
    interface = "org.freedesktop.portal.GlobalShortcuts"
    created = wl.portal_request(interface, "CreateSession", "a{sv}", [],
                                {"session_handle_token": wl.new_token()}, bus=bus)
    check(created and created.response == 0, f"CreateSession: {created}")
    session = created.results["session_handle"]
    activated = []
    bus.add_signal_receiver(lambda handle, name, stamp, options: activated.append((str(handle), str(name))),
                            "Activated", interface, wl.PORTAL, wl.PORTAL_PATH)
    shortcut = dbus.Struct(("translate", dbus.Dictionary(
        {"description": "Translate an area", "preferred_trigger": "CTRL+LOGO+t"}, signature="sv")))
    bound = wl.portal_request(interface, "BindShortcuts", "oa(sa{sv})sa{sv}",
                              [dbus.ObjectPath(session), dbus.Array([shortcut], signature="(sa{sv})"), ""], {}, bus=bus)
    check(bound and bound.response == 0 and [entry[0] for entry in bound.results.get("shortcuts", [])] == ["translate"],
          f"BindShortcuts: {bound}")
    check(wl.bound_shortcuts() == [(session, "translate", "CTRL+LOGO+t")], f"bound: {wl.bound_shortcuts()}")

    def until(count):
        context = GLib.MainContext.default()

        def enough():
            while context.iteration(False):
                pass
            return len(activated) >= count

        wait_for(enough, 10, what=lambda: f"Activated; seen {activated}")

    check(wl.press_shortcut("translate") == 1, "the stand-in pressed nothing")
    until(1)
    # The key itself, bound in sway to the stand-in's trigger.
    wl.press_keys("ctrl+super+t")
    until(2)
    check(activated == [(session, "translate")] * 2, f"Activated: {activated}")


def check_tray(window):
    items = [item for item in wl.tray_items() if item.pid() == window.process.pid]
    check(len(items) == 1, f"the window's tray items: {[(item.bus_name, item.path) for item in wl.tray_items()]}")
    item = items[0]
    check([label for _, label, _ in item.menu()] == ["Smoke"], f"the tray menu: {item.menu()}")
    mark = len(window.lines)
    item.click("Smoke")
    window.wait(lambda line: line == "menu Smoke", mark)
    item.activate()
    window.wait(lambda line: line == "tray activated", mark)


def inside(name):
    if name == "environment":
        check_environment()
    print("session-folder", os.environ["ZELKO_WAYLAND_SESSION"], flush=True)
    if name == "desktop":
        window = start_window(["--tray"])
        check_input(window)
        check_real_screenshot()
        check_shortcuts()
        check_tray(window)
        window.stop()
    elif name == "refuse":
        check(wl.outputs() == [{"name": "HEADLESS-1", "rect": (0, 0, 1280, 800)},
                               {"name": "HEADLESS-2", "rect": (1280, 0, 1280, 800)}], f"outputs: {wl.outputs()}")
        # The pointer spans both outputs: a click on the second one lands
        # in a window there.
        window = start_window(["--screen", "HEADLESS-2"], output_rect=(1280, 0, 1280, 800))
        mark = len(window.lines)
        wl.click((1500, 100))
        press = window.wait(lambda line: line.startswith("press "), mark)
        check(press == "press 220 100 left", f"the click on the second output: {press}")
        window.stop()
        answer = wl.portal_screenshot()
        check(answer is not None and answer.response == 2, f"refused: {answer}")
        check(wl.screenshot_calls() == 1, "the stand-in was not asked")
    elif name == "cancel":
        answer = wl.portal_screenshot()
        check(answer is not None and answer.response == 1, f"cancelled: {answer}")
    elif name == "silent":
        check(wl.portal_screenshot(timeout=3) is None, "the silent portal answered")
        check(wl.screenshot_calls() == 1, "the stand-in was not asked")
    elif name == "absent":
        check(not wl.has_owner(wl.PORTAL) and not wl.activatable(wl.PORTAL), "a portal is on the bus")
        try:
            answer = wl.portal_screenshot()
        except wl.NoPortal:
            pass
        else:
            raise Failure(f"a missing portal answered: {answer}")


def main():
    try:
        if sys.argv[1] == "inside":
            inside(sys.argv[2])
        else:
            script, pointer, window = sys.argv[1:4]
            os.environ["ZELKO_TEST_POINTER"] = pointer
            os.environ["ZELKO_TEST_WINDOW"] = window
            outside(script)
    except (Failure, wl.Timeout) as failure:
        print("FAIL:", failure, flush=True)
        sys.exit(1)
    print("ok", flush=True)


if __name__ == "__main__":
    main()
