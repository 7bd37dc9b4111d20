"""Helpers for desktop tests that run inside scripts/kde-session: the pointer
and keys through KWin's fake input (the project's own client of it), the
clipboard through wl-paste, a picture of the screen from KWin's ScreenShot2,
KWin's windows (told by a KWin script), the global shortcuts kglobalaccel
holds, the tray (plasmashell with its StatusNotifierWatcher), and what the
desktop's services asked to open (System Settings among them).

The D-Bus helpers need Debian's python3-dbus and python3-gi, which the
session's /usr/bin/python3 has; they import them only when called, so that a
test's outer part may run on any Python. Run as a program
(kde_support.py capture) it serves pictures of the screen; screen_picture
runs it so, under the session's copy of Python that KWin lets take
screenshots.

This file is longer than our usual limit because it is the one place that
knows this desktop's tools; split, its parts would always change together.
"""
import atexit
import itertools
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

import wayland_support as wl
import desktop_support  # noqa: E402
from desktop_support import Timeout, wait_for  # noqa: F401  (Timeout: for the tests' convenience)

SCREEN = (1280, 800)
KWIN = "org.kde.KWin"
GLOBAL_ACCEL = "org.kde.kglobalaccel"
WATCHER = wl.WATCHER
# kglobalaccel stores keys as Qt key codes with the modifiers' bits.
QT_CTRL, QT_META = 0x04000000, 0x10000000
CTRL_META_T = QT_CTRL | QT_META | ord("T")


def in_session():
    """Whether this process runs inside the KDE test session."""
    return bool(os.environ.get("WAYLAND_DISPLAY") and os.environ.get("ZELKO_KDE_SESSION"))


def session_path(*parts):
    return os.path.join(os.environ["ZELKO_KDE_SESSION"], *parts)


def _dbus():
    import dbus
    import dbus.mainloop.glib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    return dbus


_call = wl._call
has_owner = wl.has_owner
plain = wl.plain


def owner_pid(name):
    """The process that owns a bus name."""
    return int(_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", name, signature="s"))


# ----- the pointer and keys ------------------------------------------------------

# Linux input event codes (linux/input-event-codes.h) of the keys the tests
# press, on the US layout the session uses.
KEY_CODES = {
    "escape": 1, "tab": 15, "return": 28, "enter": 28, "space": 57, "backspace": 14,
    "ctrl": 29, "control": 29, "shift": 42, "alt": 56, "meta": 125, "super": 125, "logo": 125,
    **dict(zip("qwertyuiop", range(16, 26))), **dict(zip("asdfghjkl", range(30, 39))),
    **dict(zip("zxcvbnm", range(44, 51))), **dict(zip("1234567890", range(2, 12))),
}


class Input(wl.Pointer):
    """One fake input device of KWin's, kept for as long as this object
    lives: a drag, or a key held with its modifiers, is one device's events.
    KWin shows the pointer only while some pointing device exists, so the
    pointer is seen on the screen (and in the portal's screenshots) for as
    long as this lives. program is the zelko-test-kwin-input binary (default:
    $ZELKO_TEST_INPUT); every request returns once KWin has handled it."""

    def __init__(self, program=None):
        program = program or os.environ.get("ZELKO_TEST_INPUT")
        if not program:
            raise wl.PointerError("no input program: pass it or set ZELKO_TEST_INPUT")
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        bufsize=1)
        self.position = None

    def key(self, name, down):
        code = KEY_CODES[name.lower()]
        self.send(f"key {code} {'down' if down else 'up'}")

    def press_keys(self, combination):
        """Presses a combination such as "ctrl+meta+t", "ctrl+c" or
        "Escape": the modifiers down in order, the key down and up, the
        modifiers up in the reverse order."""
        *modifiers, key = combination.split("+")
        for modifier in modifiers:
            self.key(modifier, True)
        self.key(key, True)
        self.key(key, False)
        for modifier in reversed(modifiers):
            self.key(modifier, False)


_device = None


def device():
    """The test's shared input device, made on first use."""
    global _device
    if _device is None or _device.process.poll() is not None:
        _device = Input()
        atexit.register(_device.close)
    return _device


def move(at):
    device().move(at)


def click(at):
    device().click(at)


def right_click(at):
    device().right_click(at)


def drag(start, end, steps=20):
    device().drag(start, end, steps)


def press_keys(combination):
    device().press_keys(combination)


clipboard = wl.clipboard
set_clipboard = wl.set_clipboard


# ----- the screen ---------------------------------------------------------------

class Picture:
    """A picture: its size and the colour (r, g, b) of each pixel. data holds
    rows of stride bytes, channels bytes a pixel, in the order red, green,
    blue unless bgr (KWin's pictures are 32-bit ARGB words, stored blue
    first)."""

    def __init__(self, width, height, stride, data, channels=4, bgr=False):
        self.width, self.height, self.stride, self.data = width, height, stride, data
        self.channels, self.bgr = channels, bgr

    def pixel(self, x, y):
        at = y * self.stride + x * self.channels
        colour = tuple(self.data[at:at + 3])
        return colour[::-1] if self.bgr else colour

    def region(self, left, top, width, height):
        """The colours of a rectangle's pixels, row by row."""
        return [self.pixel(x, y) for y in range(top, top + height) for x in range(left, left + width)]

    def save(self, path):
        """Writes the picture as a PNG, for a person to look at."""
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, GLib
        rgba = bytearray(self.width * self.height * 4)
        for y in range(self.height):
            row = self.data[y * self.stride:y * self.stride + self.width * self.channels]
            out = memoryview(rgba)[y * self.width * 4:(y + 1) * self.width * 4]
            order = (2, 1, 0) if self.bgr else (0, 1, 2)
            for channel, source in enumerate(order):
                out[channel::4] = row[source::self.channels]
            out[3::4] = b"\xff" * self.width
        pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgba)), GdkPixbuf.Colorspace.RGB, True, 8,
                                                 self.width, self.height, self.width * 4)
        pixbuf.savev(path, "png", [], [])


def decode_picture(data):
    """A PNG or JPEG file's bytes as a Picture."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    loader = GdkPixbuf.PixbufLoader()
    loader.write(data)
    loader.close()
    pixbuf = loader.get_pixbuf()
    return Picture(pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride(), pixbuf.get_pixels(),
                   pixbuf.get_n_channels())


class _Camera:
    """The session's copy of Python that KWin lets take screenshots, running
    this file as a program for as long as the test runs: a picture costs a
    line on its input, without a new interpreter each time."""

    def __init__(self):
        python = session_path("bin", "python3-screenshot")
        self.process = subprocess.Popen([python, os.path.abspath(__file__), "capture"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)

    def take(self, cursor):
        if self.process.poll() is not None:
            raise RuntimeError(f"the screenshot program ended with status {self.process.returncode}")
        self.process.stdin.write(b"cursor\n" if cursor else b"plain\n")
        self.process.stdin.flush()
        header = json.loads(self.process.stdout.readline() or b"null")
        if not header or "error" in header:
            raise RuntimeError(f"no picture of the screen: {header and header['error']}")
        data = self.process.stdout.read(header["stride"] * header["height"])
        return Picture(header["width"], header["height"], header["stride"], data, bgr=True)

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)


_camera = None


def screen_picture(cursor=False):
    """The whole screen now, as KWin composes it, a pixel a layout point
    (a screen with a scale is drawn at its logical size), with the pointer
    drawn in only if cursor. KWin's ScreenShot2 serves only programs whose
    desktop entry asks for it: the session's copy of Python has one."""
    global _camera
    if _camera is None or _camera.process.poll() is not None:
        _camera = _Camera()
        atexit.register(_camera.close)
    return _camera.take(cursor)


def _capture(bus, cursor):
    """Asks KWin for the workspace: the answer's description and the pixels."""
    import dbus
    readable, writable = os.pipe()
    handed = dbus.types.UnixFd(writable)
    os.close(writable)
    chunks = []

    # KWin writes the picture while (or after) it answers; reading at once
    # keeps a full pipe from stalling it.
    def read():
        while True:
            chunk = os.read(readable, 1 << 20)
            if not chunk:
                return
            chunks.append(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    options = dbus.Dictionary({"include-cursor": dbus.Boolean(cursor), "native-resolution": dbus.Boolean(False)},
                              signature="sv")
    try:
        results = bus.call_blocking(KWIN, "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                    "CaptureWorkspace", "a{sv}h", (options, handed), timeout=10)
    finally:
        # The pipe ends only when every copy of its writing end is closed.
        os.close(handed.take())
        reader.join(timeout=10)
        os.close(readable)
    results = plain(results)
    data = b"".join(chunks)
    if results.get("type") != "raw" or len(data) != results.get("stride", 0) * results.get("height", 0):
        raise RuntimeError(f"KWin sent {len(data)} bytes described as {results}")
    return results, data


def _serve_pictures():
    """The screenshot program's loop: a line in ("plain" or "cursor"), a
    line of JSON out (the picture's size, or an error) and the pixels."""
    dbus = _dbus()
    bus = dbus.SessionBus()
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        try:
            results, data = _capture(bus, line.strip() == b"cursor")
        except Exception as error:  # the test gets it on its side
            out.write(json.dumps({"error": str(error)}).encode() + b"\n")
        else:
            out.write(json.dumps(results).encode() + b"\n" + data)
        out.flush()


# ----- KWin's windows -----------------------------------------------------------

_WINDOWS_SCRIPT = """
const found = workspace.clientList().map(function (window) {
    const frame = window.frameGeometry;
    return {id: String(window.internalId), title: window.caption, app_id: window.desktopFileName,
            resource_class: String(window.resourceClass), pid: window.pid,
            rect: [frame.x, frame.y, frame.width, frame.height], fullscreen: window.fullScreen,
            focused: window.active, minimized: window.minimized, popup: window.popupWindow,
            keep_above: window.keepAbove};
});
callDBus(%s, "/Windows", "org.zelko.test.Windows", "Report", JSON.stringify(found));
"""
_scripts = itertools.count(1)
_receiver = None


def _windows_receiver():
    """A private connection with an object that KWin scripts report to."""
    global _receiver
    if _receiver is None:
        dbus = _dbus()
        import dbus.service

        class Receiver(dbus.service.Object):
            def __init__(self, bus):
                super().__init__(bus, "/Windows")
                self.reports = {}

            @dbus.service.method("org.zelko.test.Windows", in_signature="s", out_signature="")
            def Report(self, text):
                self.reports[self.expected] = str(text)

        _receiver = Receiver(dbus.SessionBus(private=True))
    return _receiver


def windows():
    """Every window KWin manages: id, title, app_id (the Wayland app id),
    resource_class, pid, rect (x, y, width, height of its frame), and whether
    it is fullscreen, focused, minimized, a popup, kept above. A KWin script
    gathers them and calls back on D-Bus; KWin scripting has no other way to
    give an answer."""
    from gi.repository import GLib
    receiver = _windows_receiver()
    bus = receiver.connection
    name = f"zelko_windows_{os.getpid()}_{next(_scripts)}"
    receiver.expected = name
    folder = os.environ.get("ZELKO_SCRATCH") or tempfile.gettempdir()
    handle, path = tempfile.mkstemp(suffix=".js", dir=folder)
    with os.fdopen(handle, "w") as file:
        file.write(_WINDOWS_SCRIPT % json.dumps(bus.get_unique_name()))
    try:
        number = bus.call_blocking(KWIN, "/Scripting", "org.kde.kwin.Scripting", "loadScript", "ss", (path, name))
        if number < 0:
            raise RuntimeError("KWin did not load the windows script")
        try:
            bus.call_blocking(KWIN, f"/{number}", "org.kde.kwin.Script", "run", "", ())
            context = GLib.MainContext.default()
            deadline = time.time() + 5
            while name not in receiver.reports and time.time() < deadline:
                context.iteration(False) or time.sleep(0.005)
        finally:
            bus.call_blocking(KWIN, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", "s", (name,))
    finally:
        os.remove(path)
    if name not in receiver.reports:
        raise RuntimeError("the windows script did not report")
    found = json.loads(receiver.reports.pop(name))
    for window in found:
        window["rect"] = tuple(window["rect"])
    return found


def windows_of(pid=None, title=None):
    return desktop_support.windows_of(windows(), pid, title)


def wait_for_window(pid=None, title=None, condition=lambda window: True, seconds=10.0):
    """The first window of pid and title for which condition holds, once
    there is one."""
    return desktop_support.wait_for_window(windows, pid, title, condition, seconds)


# ----- global shortcuts ---------------------------------------------------------

def shortcut_components():
    """Every component kglobalaccel knows (each program's or portal session's
    set of global shortcuts): name (its unique name), friendly_name, active
    (whether a program holds it now) and shortcuts, a list of (id, friendly
    name, keys as Qt key codes)."""
    found = []
    for path in _call(GLOBAL_ACCEL, "/kglobalaccel", "org.kde.KGlobalAccel", "allComponents"):
        def get(prop, path=path):
            return plain(_call(GLOBAL_ACCEL, path, "org.freedesktop.DBus.Properties", "Get",
                               "org.kde.kglobalaccel.Component", prop, signature="ss"))

        infos = _call(GLOBAL_ACCEL, path, "org.kde.kglobalaccel.Component", "allShortcutInfos")
        found.append({
            "path": str(path),
            "name": get("uniqueName"),
            "friendly_name": get("friendlyName"),
            "active": bool(_call(GLOBAL_ACCEL, path, "org.kde.kglobalaccel.Component", "isActive")),
            # Each info is (id, friendly name, component, component's
            # friendly name, context, context's friendly name, keys,
            # default keys).
            "shortcuts": [(str(info[0]), str(info[1]), [int(key) for key in info[6]]) for info in infos],
        })
    return found


def holders_of(key):
    """The components with a shortcut on this key (a Qt key code such as
    CTRL_META_T)."""
    return [component for component in shortcut_components()
            if any(key in keys for _, _, keys in component["shortcuts"])]


# ----- what the desktop opened ----------------------------------------------------

def opened():
    """What the desktop's services asked xdg-open to open, a line each (the
    session's stand-in records them)."""
    try:
        with open(session_path("state", "opened"), encoding="utf-8") as file:
            return file.read().splitlines()
    except FileNotFoundError:
        return []


def settings_opened():
    """Signs that System Settings was opened: URLs of its own given to
    xdg-open, and running processes of System Settings or its modules."""
    signs = [line for line in opened() if "systemsettings" in line or "kcm" in line]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm", encoding="utf-8") as file:
                name = file.read().strip()
        except OSError:
            continue
        if name.startswith(("systemsettings", "kcmshell")):
            signs.append(f"process {entry} {name}")
    return signs


# ----- the tray -------------------------------------------------------------------

tray_items = wl.tray_items
TrayItem = wl.TrayItem


def items_of(pid):
    """The tray items that pid registered with the StatusNotifierWatcher; none
    while there is no watcher."""
    if not has_owner(WATCHER):
        return []
    return [item for item in tray_items() if item.pid() == pid]


_trays = itertools.count(1)


def start_tray():
    """Starts plasmashell, as a session does at login; its tray brings the
    StatusNotifierWatcher (KDE's kded5 serves it, started on the tray's
    demand)."""
    environment = dict(os.environ, QT_QPA_PLATFORM="wayland", QT_QUICK_BACKEND="software", LIBGL_ALWAYS_SOFTWARE="1",
                       PATH=session_path("opener") + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    log = open(session_path("state", f"plasmashell-{os.getpid()}-{next(_trays)}.log"), "w")
    return subprocess.Popen(["plasmashell"], env=environment, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)


def stop_tray(seconds=20.0):
    """Ends plasmashell and the StatusNotifierWatcher's service, as when the
    shell goes down, and waits until both names are gone from the bus."""
    names = [name for name in ("org.kde.plasmashell", WATCHER) if has_owner(name)]
    for name in names:
        os.kill(owner_pid(name), signal.SIGTERM)
    wait_for(lambda: not any(has_owner(name) for name in names), seconds, what="plasmashell and the tray's watcher to end")


if __name__ == "__main__" and sys.argv[1:] == ["capture"]:
    _serve_pictures()
