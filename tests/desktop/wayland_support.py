"""Helpers for desktop tests that run inside scripts/wayland-session: the
pointer (the project's own virtual-pointer client), keys through wtype, the
clipboard through wl-paste, sway's windows and outputs, the Screenshot
portal called as a program would call it, the stand-in global shortcuts and
the tray.

The D-Bus helpers need Debian's python3-dbus and python3-gi, which the
session's /usr/bin/python3 has; they import them only when called, so that a
test's outer part may run on any Python.

This file is longer than our usual limit because it is the one place that
knows this desktop's tools; split, its parts would always change together.
"""
import atexit
import itertools
import json
import os
import subprocess
import tempfile
import time
import urllib.parse
import uuid

import desktop_support  # noqa: E402
from desktop_support import Timeout, wait_for  # noqa: F401  (Timeout: for the tests' convenience)

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
TEST_SHORTCUTS = "org.zelko.test.GlobalShortcuts"
TEST_SCREENSHOT = "org.zelko.test.Screenshot"
TEST_PATH = "/org/zelko/test"


def in_session():
    """Whether this process runs inside the Wayland test session."""
    return bool(os.environ.get("WAYLAND_DISPLAY") and os.environ.get("SWAYSOCK"))


# ----- the pointer -----------------------------------------------------------

class PointerError(Exception):
    pass


class Pointer:
    """One virtual pointer, kept for as long as this object lives, so that a
    press, the moves with the button held and the release are one device's
    events, as with a mouse. program is the zelko-test-pointer binary
    (default: $ZELKO_TEST_POINTER); extent, as (width, height), is the
    layout's size when the program should not learn it from the outputs.
    Every request returns once the compositor has handled it."""

    def __init__(self, program=None, extent=None):
        program = program or os.environ.get("ZELKO_TEST_POINTER")
        if not program:
            raise PointerError("no pointer program: pass it or set ZELKO_TEST_POINTER")
        command = [program] + (["--extent", f"{extent[0]}x{extent[1]}"] if extent else [])
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.position = None

    def send(self, line):
        if self.process.poll() is not None:
            raise PointerError(f"the pointer program ended with status {self.process.returncode}")
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "ok":
            raise PointerError(f"{line!r}: {answer or 'the pointer program ended'}")

    def move(self, at):
        x, y = (int(round(value)) for value in at)
        self.send(f"move {x} {y}")
        self.position = (x, y)

    def down(self):
        self.send("down")

    def up(self):
        self.send("up")

    def right_down(self):
        self.send("right-down")

    def right_up(self):
        self.send("right-up")

    def click(self, at, pause=0.05):
        self.move(at)
        time.sleep(pause)
        self.down()
        self.up()

    def right_click(self, at, pause=0.05):
        self.move(at)
        time.sleep(pause)
        self.right_down()
        self.right_up()

    def drag(self, start, end, steps=20, pause=0.015, release=True):
        """Press at start, move in steps to end with the button held, and
        release there (unless release is false, for a test that times the
        release itself). The pauses only pace the events as a hand would;
        nothing depends on their length."""
        self.move(start)
        time.sleep(0.05)
        self.down()
        for step in range(1, steps + 1):
            time.sleep(pause)
            self.move((start[0] + (end[0] - start[0]) * step / steps, start[1] + (end[1] - start[1]) * step / steps))
        if release:
            time.sleep(pause)
            self.up()

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


_pointer = None


def pointer():
    """The test's shared pointer, made on first use."""
    global _pointer
    if _pointer is None or _pointer.process.poll() is not None:
        _pointer = Pointer()
        atexit.register(_pointer.close)
    return _pointer


def drag(start, end, steps=20):
    pointer().drag(start, end, steps)


def click(at):
    pointer().click(at)


def right_click(at):
    pointer().right_click(at)


# ----- keys and the clipboard ------------------------------------------------

def _wtype(*arguments):
    # Without a delay in front, the first key of each call is lost.
    subprocess.run(["wtype", "-s", "30", *arguments], check=True, timeout=10)


def type_text(text):
    """Types text, Hebrew included."""
    _wtype("--", text)


MODIFIERS = {"ctrl": "ctrl", "control": "ctrl", "shift": "shift", "alt": "alt", "super": "logo", "logo": "logo",
             "meta": "logo", "win": "logo", "altgr": "altgr"}


def press_keys(combination):
    """Presses a combination such as "ctrl+super+t", "ctrl+c" or "Escape":
    modifiers first, then the key by its XKB name."""
    *modifiers, key = combination.split("+")
    held = [MODIFIERS[modifier.lower()] for modifier in modifiers]
    arguments = [word for modifier in held for word in ("-M", modifier)] + ["-k", key]
    arguments += [word for modifier in reversed(held) for word in ("-m", modifier)]
    _wtype(*arguments)


def clipboard(primary=False):
    """The clipboard's text, or "" when it holds none."""
    command = ["wl-paste", "--no-newline"] + (["--primary"] if primary else [])
    return subprocess.run(command, capture_output=True, timeout=10).stdout.decode("utf-8", "replace")


def set_clipboard(text):
    """Puts text on the clipboard; wl-copy stays behind to serve it, and ends
    with the session."""
    subprocess.run(["wl-copy", "--", text], check=True, timeout=10)


# ----- sway ------------------------------------------------------------------

def swaymsg(*arguments):
    """sway's answer to an IPC request, as parsed JSON."""
    done = subprocess.run(["swaymsg", "-r", *arguments], capture_output=True, text=True, timeout=10)
    try:
        return json.loads(done.stdout)
    except ValueError:
        raise RuntimeError(f"swaymsg {' '.join(arguments)}: {done.stdout}{done.stderr}")


def sway_command(command):
    """Runs a sway command (as in its configuration); raises if it failed."""
    answers = swaymsg("--", command)
    failed = [answer.get("error", "failed") for answer in answers if not answer.get("success")]
    if failed:
        raise RuntimeError(f"sway: {command}: {'; '.join(failed)}")


def screen_pixels():
    """The whole desktop as grim sees it: (width, height, rows of RGB bytes)."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as file:
        subprocess.run(["grim", "-t", "ppm", file.name], check=True, timeout=10)
        data = open(file.name, "rb").read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4]


def pixel(picture, x, y):
    width, _, body = picture
    at = (y * width + x) * 3
    return tuple(body[at:at + 3])


def outputs():
    """The active outputs: name and (x, y, width, height) in layout points."""
    return [{"name": output["name"], "rect": tuple(output["rect"][k] for k in ("x", "y", "width", "height"))}
            for output in swaymsg("-t", "get_outputs") if output.get("active")]


def windows():
    """Every toplevel window: sway's id, title, app_id, pid, its content's
    (x, y, width, height) in layout points, output, and whether it is
    fullscreen, focused, visible and floating (sway floats dialogs of a fixed
    size and tiles other windows)."""
    found = []

    def walk(node, output):
        if node.get("type") == "output":
            output = node.get("name")
        if node.get("type") in ("con", "floating_con") and "app_id" in node and node.get("pid"):
            outer, inner = node["rect"], node["window_rect"]
            found.append({
                "id": node.get("id"),
                "title": node.get("name") or "",
                "app_id": node.get("app_id") or "",
                "pid": node["pid"],
                "rect": (outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]),
                "output": output,
                "fullscreen": bool(node.get("fullscreen_mode")),
                "focused": bool(node.get("focused")),
                "visible": bool(node.get("visible")),
                "floating": node.get("type") == "floating_con",
            })
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child, output)

    walk(swaymsg("-t", "get_tree"), None)
    return found


def windows_of(pid=None, title=None):
    return desktop_support.windows_of(windows(), pid, title)


def wait_for_window(pid=None, title=None, condition=lambda window: True, seconds=10.0):
    """The first window of pid and title for which condition holds, once
    there is one."""
    return desktop_support.wait_for_window(windows, pid, title, condition, seconds)


def bind_command(keys, command):
    """Binds keys (sway's names, e.g. "Ctrl+Mod4+t") to a command, as a user
    would in the desktop's settings. sway splits commands at ';' and ','."""
    sway_command(f"bindsym {keys} exec {command}")


def unbind(keys):
    sway_command(f"unbindsym {keys}")


# ----- D-Bus -----------------------------------------------------------------

def _dbus():
    import dbus
    import dbus.mainloop.glib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    return dbus


def _call(name, path, interface, method, *arguments, signature=None):
    dbus = _dbus()
    bus = dbus.SessionBus()
    return bus.call_blocking(name, path, interface, method, signature, arguments, timeout=10)


def has_owner(name):
    return bool(_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", name))


def activatable(name):
    """Whether the bus would start a service for this name."""
    return name in _call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListActivatableNames")


def plain(value):
    """A D-Bus value as plain Python: str, int, float, bool, list, dict."""
    dbus = _dbus()
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, dict):
        return {plain(key): plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value


class NoPortal(Exception):
    """The bus has no portal, or the portal has no Screenshot."""


class PortalAnswer:
    def __init__(self, response, results):
        self.response = response
        self.results = results
        uri = results.get("uri", "")
        self.path = urllib.parse.unquote(urllib.parse.urlparse(uri).path) if uri.startswith("file://") else None

    def take_file(self):
        """The shot's bytes; the file is removed, since the wlr backend writes
        every user's shots to the same place."""
        with open(self.path, "rb") as file:
            data = file.read()
        os.remove(self.path)
        return data

    def __repr__(self):
        return f"PortalAnswer({self.response}, {self.results})"


_tokens = itertools.count(1)


def new_token():
    """A handle token no other request of this process has used."""
    return f"zelko_{os.getpid()}_{next(_tokens)}_{uuid.uuid4().hex[:8]}"


def portal_request(interface, method, signature, arguments, options, timeout=10.0, bus=None):
    """Calls a portal method that answers through a Request (signature is
    the whole call's; its last argument is the options, given here apart
    from the others) and returns
    the PortalAnswer, or None when no Response came within timeout seconds.
    Raises NoPortal when the bus has no portal or the portal lacks the
    interface. The Response is subscribed to before the call, since a
    backend may answer before the call returns; the handle token is new for
    every call. A bus passed in is used (sessions belong to the connection
    that made them), else a private connection that is closed afterwards."""
    dbus = _dbus()
    from gi.repository import GLib

    own = bus is None
    if own:
        bus = dbus.SessionBus(private=True)
    try:
        token = new_token()
        sender = bus.get_unique_name()[1:].replace(".", "_")
        request_path = f"{PORTAL_PATH}/request/{sender}/{token}"
        loop = GLib.MainLoop()
        outcome = {}

        def answered(response, results):
            outcome["answer"] = PortalAnswer(int(response), plain(results))
            loop.quit()

        def failed(error):
            outcome["error"] = error
            loop.quit()

        def timed_out():
            outcome["timed out"] = True
            loop.quit()
            return False

        match = bus.add_signal_receiver(answered, "Response", "org.freedesktop.portal.Request", PORTAL, request_path)
        options = dbus.Dictionary(dict(options, handle_token=dbus.String(token)), signature="sv")
        bus.call_async(PORTAL, PORTAL_PATH, interface, method, signature, (*arguments, options),
                       lambda handle: None, failed, timeout=timeout)
        timer = GLib.timeout_add(int(timeout * 1000), timed_out)
        loop.run()
        if "timed out" not in outcome:
            GLib.source_remove(timer)
        match.remove()
        if "error" in outcome:
            error = outcome["error"]
            name = error.get_dbus_name() if hasattr(error, "get_dbus_name") else ""
            if name in ("org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.UnknownMethod",
                        "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.UnknownObject"):
                raise NoPortal(f"{name}: {error}")
            raise error
        return outcome.get("answer")
    finally:
        if own:
            bus.close()


def portal_screenshot(interactive=False, timeout=10.0):
    """Asks the Screenshot portal for a shot as a program would: a
    PortalAnswer (response 0 with results["uri"], 1 cancelled, 2 refused),
    None when no answer came within timeout seconds, NoPortal raised when
    there is no portal service or it offers no Screenshot."""
    dbus = _dbus()
    return portal_request("org.freedesktop.portal.Screenshot", "Screenshot", "sa{sv}", [""],
                          {"interactive": dbus.Boolean(interactive)}, timeout)


def screenshot_calls():
    """How many calls the stand-in Screenshot backend received."""
    return int(_call(TEST_SCREENSHOT, TEST_PATH, "org.zelko.test.Screenshot", "Calls"))


def release_screenshots(answer):
    """Has the stand-in Screenshot backend answer every call it keeps waiting
    (--screenshot silent) with this response, and every later call at once
    (0: a picture of the whole desktop in red); returns how many it
    answered."""
    return int(_call(TEST_SCREENSHOT, TEST_PATH, "org.zelko.test.Screenshot", "Release", answer, signature="u"))


# ----- the stand-in global shortcuts ------------------------------------------

def bound_shortcuts():
    """(session, shortcut id, preferred trigger) of every binding the
    stand-in backend holds."""
    return [tuple(str(part) for part in entry)
            for entry in _call(TEST_SHORTCUTS, TEST_PATH, "org.zelko.test.Shortcuts", "Bound")]


def press_shortcut(shortcut_id):
    """Activates, then deactivates, the shortcut with this id in every session
    bound to it; returns how many were pressed."""
    return int(_call(TEST_SHORTCUTS, TEST_PATH, "org.zelko.test.Shortcuts", "Press", shortcut_id, signature="s"))


def press_trigger(trigger):
    """The same for every shortcut whose preferred trigger is this one (e.g.
    "CTRL+LOGO+t"). In the session, Ctrl+Super+T does this too."""
    return int(_call(TEST_SHORTCUTS, TEST_PATH, "org.zelko.test.Shortcuts", "PressTrigger", trigger, signature="s"))


# ----- the tray ---------------------------------------------------------------

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def _property(name, path, interface, prop):
    return _call(name, path, "org.freedesktop.DBus.Properties", "Get", interface, prop, signature="ss")


class TrayItem:
    """One StatusNotifierItem, as a tray host sees it."""

    def __init__(self, entry):
        # The watcher lists each item as its bus name followed by its path.
        slash = entry.find("/")
        self.bus_name, self.path = (entry, "/StatusNotifierItem") if slash < 0 else (entry[:slash], entry[slash:])

    def pid(self):
        return int(_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", self.bus_name, signature="s"))

    def property(self, name):
        return plain(_property(self.bus_name, self.path, ITEM, name))

    def activate(self, x=0, y=0):
        """A left click on the icon."""
        _call(self.bus_name, self.path, ITEM, "Activate", x, y, signature="ii")

    def context_menu(self, x=0, y=0):
        """Asks the program to show its menu itself, as a host that reads no
        menus over D-Bus does on a right click."""
        _call(self.bus_name, self.path, ITEM, "ContextMenu", x, y, signature="ii")

    def menu_path(self):
        return self.property("Menu")

    def menu(self):
        """The menu as a list of (id, label, children), labels without their
        '&' mnemonics; separators are left out."""
        path = self.menu_path()
        # Hosts announce the menu before showing it; the program may fill it
        # in then.
        _call(self.bus_name, path, MENU, "AboutToShow", 0, signature="i")
        _, layout = _call(self.bus_name, path, MENU, "GetLayout", 0, -1, [], signature="iias")

        def entries(node):
            found = []
            for child in node[2]:
                item_id, properties = int(child[0]), plain(child[1])
                if properties.get("type") == "separator" or properties.get("visible") is False:
                    continue
                label = properties.get("label", "").replace("&&", "\0").replace("&", "").replace("\0", "&")
                found.append((item_id, label, entries(child)))
            return found

        return entries(layout)

    def layout(self):
        """The menu's top entries as (id, properties), separators included,
        as the program states them now."""
        _, layout = _call(self.bus_name, self.menu_path(), MENU, "GetLayout", 0, 1, [], signature="iias")
        return [(int(child[0]), plain(child[1])) for child in layout[2]]

    def layout_updates(self):
        """A list to which each LayoutUpdated signal of the menu adds its
        revision, once pump_signals() has read it."""
        updates = []
        _dbus().SessionBus().add_signal_receiver(lambda revision, parent: updates.append(int(revision)),
                                                 "LayoutUpdated", MENU, self.bus_name, self.menu_path())
        return updates

    def click(self, label):
        """Clicks the menu entry with this label (searched at every depth)."""
        def find(entries):
            for item_id, text, children in entries:
                if text == label:
                    return item_id
                inner = find(children)
                if inner is not None:
                    return inner
            return None

        item_id = find(self.menu())
        if item_id is None:
            raise KeyError(f"no menu entry {label!r}")
        dbus = _dbus()
        _call(self.bus_name, self.menu_path(), MENU, "Event", item_id, "clicked", dbus.Int32(0, variant_level=1),
              dbus.UInt32(0), signature="isvu")


def pump_signals():
    """Hands the D-Bus signals that have arrived to their receivers."""
    from gi.repository import GLib
    while GLib.MainContext.default().iteration(False):
        pass


def tray_items():
    """The items registered with the tray (needs --tray yes, or late once
    started)."""
    entries = _property(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems")
    return [TrayItem(str(entry)) for entry in entries]
