"""Helpers for desktop tests that run inside scripts/gnome-session: the
pointer and keys through Mutter's remote desktop interface, the clipboard
read the same way, a picture of the screen from the shell, the windows and
the shell's own dialogs (from the session's shell extension), the overview,
the stored screenshot permission, a keybinding made in GNOME's keyboard
settings, and GNOME's "Allow Applications to Take Screenshots?" dialog.

They need Debian's python3-dbus and python3-gi, which the session's
/usr/bin/python3 has; they import them only when called, so that a test's
outer part may run on any Python.

This file is longer than our usual limit because it is the one place that
knows this desktop's tools; split, its parts would always change together.
"""
import atexit
import json
import os
import shlex
import subprocess
import tempfile
import time

import desktop_support  # noqa: E402
from desktop_support import Timeout, wait_for  # noqa: F401  (Timeout: for the tests' convenience)
from wayland_support import plain

SCREEN = (1280, 800)
PERMISSION_STORE = "org.freedesktop.impl.portal.PermissionStore"
PERMISSION_STORE_PATH = "/org/freedesktop/impl/portal/PermissionStore"
SHELL = "org.gnome.Shell"
SHELL_PATH = "/org/gnome/Shell"
MEDIA_KEYS = "org.gnome.SettingsDaemon.MediaKeys"
MEDIA_KEYS_SCHEMA = "org.gnome.settings-daemon.plugins.media-keys"
CUSTOM_BINDINGS_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"


def _dbus():
    import dbus
    import dbus.mainloop.glib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    return dbus


def _bus():
    return _dbus().SessionBus()


def _call(name, path, interface, method, *arguments, signature=None, bus=None):
    return (bus or _bus()).call_blocking(name, path, interface, method, signature, arguments, timeout=10)


def has_owner(name):
    return bool(_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", name))


def _pump():
    """Handles what has come in on this process's connections (signals)."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


# ----- input -----------------------------------------------------------------

# X keysyms of the keys the tests press by name; any single character is
# its own keysym (Latin-1 as is, the rest as Unicode keysyms).
KEYSYMS = {
    "escape": 0xFF1B, "tab": 0xFF09, "return": 0xFF0D, "enter": 0xFF0D, "space": 0x20, "backspace": 0xFF08,
    "delete": 0xFFFF, "left": 0xFF51, "up": 0xFF52, "right": 0xFF53, "down": 0xFF54, "home": 0xFF50,
    "end": 0xFF57, "ctrl": 0xFFE3, "control": 0xFFE3, "shift": 0xFFE1, "alt": 0xFFE9, "super": 0xFFEB,
    "logo": 0xFFEB, "meta": 0xFFEB,
}
BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}  # evdev BTN_LEFT, BTN_RIGHT, BTN_MIDDLE


def keysym(name):
    if name.lower() in KEYSYMS:
        return KEYSYMS[name.lower()]
    if len(name) == 1:
        code = ord(name)
        return code if code < 0x100 else 0x01000000 + code
    raise KeyError(f"no keysym for {name!r}")


class Input:
    """A remote desktop session of Mutter's: a pointer moved to absolute
    places on the monitor, buttons and keys, and the clipboard. The session
    lasts as long as this object's bus connection. Absolute motion needs a
    screen cast stream of the monitor, and counts only once the stream is
    on PipeWire. Every request returns once the compositor has taken it."""

    def __init__(self):
        dbus = _dbus()
        self.bus = dbus.SessionBus(private=True)
        desktop = self.bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self.session = dbus.Interface(self.bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        session_id = self.session.get_dbus_method("Get", "org.freedesktop.DBus.Properties")(
            "org.gnome.Mutter.RemoteDesktop.Session", "SessionId")
        screen_cast = self.bus.get_object("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast")
        cast_path = screen_cast.CreateSession({"remote-desktop-session-id": session_id},
                                              dbus_interface="org.gnome.Mutter.ScreenCast")
        cast = self.bus.get_object("org.gnome.Mutter.ScreenCast", cast_path)
        # The stream leaves the cursor out: no test looks at the stream.
        self.stream = str(cast.RecordMonitor("Meta-0", {"cursor-mode": dbus.UInt32(0)},
                                             dbus_interface="org.gnome.Mutter.ScreenCast.Session"))
        added = []
        match = self.bus.add_signal_receiver(lambda node: added.append(int(node)), "PipeWireStreamAdded",
                                             "org.gnome.Mutter.ScreenCast.Stream", None, self.stream)
        self.session.Start()
        wait_for(lambda: _pump() or added, 10, what="the screen cast stream that absolute motion needs")
        match.remove()
        self.clipboard_enabled = False
        # The first key of a new session is lost: a Shift tap takes its place.
        self.press_keys("shift")

    def move(self, at):
        x, y = (float(value) for value in at)
        self.session.NotifyPointerMotionAbsolute(self.stream, x, y)

    def button(self, pressed, button="left"):
        self.session.NotifyPointerButton(BUTTONS[button], pressed)

    def down(self, button="left"):
        self.button(True, button)

    def up(self, button="left"):
        self.button(False, button)

    def click(self, at, button="left", pause=0.05):
        self.move(at)
        time.sleep(pause)
        self.down(button)
        self.up(button)

    def drag(self, start, end, steps=20, pause=0.015, release=True):
        """Press at start, move in steps to end with the button held, and
        release there. The pauses only pace the events as a hand would."""
        self.move(start)
        time.sleep(0.05)
        self.down()
        for step in range(1, steps + 1):
            time.sleep(pause)
            self.move((start[0] + (end[0] - start[0]) * step / steps, start[1] + (end[1] - start[1]) * step / steps))
        if release:
            time.sleep(pause)
            self.up()

    def key(self, name, pressed):
        self.session.NotifyKeyboardKeysym(keysym(name), pressed)

    def press_keys(self, combination):
        """Presses a combination such as "ctrl+super+t", "ctrl+c", "Escape"
        or "super" (a tap of the key alone): modifiers first, then the key,
        then all of them up in the other order."""
        keys = combination.split("+") if combination != "+" else ["+"]
        for key in keys:
            self.key(key, True)
            time.sleep(0.01)
        for key in reversed(keys):
            self.key(key, False)
            time.sleep(0.01)

    def type_text(self, text):
        for character in text:
            self.press_keys(character)

    def clipboard(self):
        """The clipboard's text, or "" when it holds none."""
        dbus = _dbus()
        if not self.clipboard_enabled:
            self.session.EnableClipboard(dbus.Dictionary({}, signature="sv"))
            self.clipboard_enabled = True
        for mime_type in ("text/plain;charset=utf-8", "UTF8_STRING", "text/plain"):
            try:
                handle = self.session.SelectionRead(mime_type)
            except dbus.DBusException:
                # Nobody owns the clipboard, or not with this type.
                continue
            descriptor = handle.take()
            # Mutter hands over a non-blocking pipe; the owner writes into
            # it at its own pace.
            os.set_blocking(descriptor, True)
            with os.fdopen(descriptor, "rb") as pipe:
                return pipe.read().decode("utf-8", "replace")
        return ""

    def close(self):
        # Mutter ends the session with the connection that made it.
        self.bus.close()


_input = None


def device():
    """The test's shared remote desktop session, made on first use."""
    global _input
    if _input is None:
        _input = Input()
        atexit.register(_input.close)
    return _input


def move(at):
    device().move(at)


def click(at, button="left"):
    device().click(at, button)


def right_click(at):
    device().click(at, "right")


def drag(start, end, steps=20):
    device().drag(start, end, steps)


def press_keys(combination):
    device().press_keys(combination)


def type_text(text):
    device().type_text(text)


def clipboard():
    return device().clipboard()


# ----- the screen -------------------------------------------------------------

class Picture:
    """A picture of the whole screen as the shell draws it: its size and the
    colour (r, g, b) of each pixel."""

    def __init__(self, path):
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf
        self.pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        self.width, self.height = self.pixbuf.get_width(), self.pixbuf.get_height()
        self.stride, self.channels = self.pixbuf.get_rowstride(), self.pixbuf.get_n_channels()
        self.data = self.pixbuf.get_pixels()

    def pixel(self, x, y):
        at = y * self.stride + x * self.channels
        return tuple(self.data[at:at + 3])

    def save(self, path):
        self.pixbuf.savev(path, "png", [], [])


_screenshot_bus = None


def screen_picture():
    """The screen now, without the pointer. The shell hands pictures only to
    a few programs of GNOME's own, gnome-screenshot among them, known by
    their bus names; this process takes gnome-screenshot's name on a
    connection of its own (0.1 s a picture where gnome-screenshot takes
    about 1 s to start)."""
    global _screenshot_bus
    dbus = _dbus()
    if _screenshot_bus is None:
        _screenshot_bus = dbus.SessionBus(private=True)
        if _screenshot_bus.request_name("org.gnome.Screenshot", dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != 1:
            raise RuntimeError("org.gnome.Screenshot belongs to another program")
    folder = os.environ.get("ZELKO_SCRATCH") or tempfile.gettempdir()
    handle, path = tempfile.mkstemp(suffix=".png", dir=folder)
    os.close(handle)
    try:
        done, written = _call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                              "Screenshot", False, False, path, signature="bbs", bus=_screenshot_bus)
        if not done:
            raise RuntimeError("the shell took no picture")
        return Picture(str(written))
    finally:
        os.remove(path)


# ----- the shell --------------------------------------------------------------

def _shell_property(name):
    return _call(SHELL, SHELL_PATH, "org.freedesktop.DBus.Properties", "Get", SHELL, name, signature="ss")


def overview_active():
    """Whether the Activities overview is open (or still closing)."""
    return bool(_shell_property("OverviewActive"))


def set_overview(active):
    """Opens or closes the overview, as the Activities button would, and
    returns once the shell says so: opening counts from the animation's
    start, closing from its end."""
    dbus = _dbus()
    _call(SHELL, SHELL_PATH, "org.freedesktop.DBus.Properties", "Set", SHELL, "OverviewActive",
          dbus.Boolean(active, variant_level=1), signature="ssv")
    wait_for(lambda: overview_active() == active, what=f"the overview to {'open' if active else 'close'}")


def set_background(colour):
    """Makes the desktop's background one flat colour (r, g, b)."""
    from gi.repository import Gio
    settings = Gio.Settings.new("org.gnome.desktop.background")
    for key in ("picture-uri", "picture-uri-dark"):
        settings.set_string(key, "")
    settings.set_string("color-shading-type", "solid")
    settings.set_string("primary-color", "#%02x%02x%02x" % tuple(colour))
    Gio.Settings.sync()


# ----- the portal's answers -----------------------------------------------------

class PortalAnswers:
    """Every answer (org.freedesktop.portal.Request.Response) the desktop
    portal sends to any program from now on, seen on the session bus: a list
    of (receiver's unique name, request path, response, results). The bus of
    the test session lets any connection listen in."""

    def __init__(self):
        dbus = _dbus()
        self.bus = dbus.SessionBus(private=True)
        self.seen = []
        rule = "type='signal',interface='org.freedesktop.portal.Request',member='Response',eavesdrop='true'"
        self.bus.add_match_string(rule)

        def heard(connection, message):
            if message.get_member() == "Response" and message.get_interface() == "org.freedesktop.portal.Request":
                response, results = message.get_args_list()
                self.seen.append((str(message.get_destination()), str(message.get_path()), int(response),
                                  plain(results)))
        self.bus.add_message_filter(heard)

    def answers(self):
        _pump()
        return list(self.seen)

    def close(self):
        self.bus.close()


# ----- the stored screenshot permission ----------------------------------------

def stored_permission():
    """GNOME's stored answer for screenshots by programs outside a sandbox
    (app id ""): ["yes"], ["no"], or None when none is stored."""
    dbus = _dbus()
    try:
        entries, _ = _call(PERMISSION_STORE, PERMISSION_STORE_PATH, PERMISSION_STORE, "Lookup", "screenshot",
                           "screenshot", signature="ss")
    except dbus.DBusException as error:
        if error.get_dbus_name() == "org.freedesktop.portal.Error.NotFound":
            return None
        raise
    answer = entries.get("")
    return None if answer is None else [str(word) for word in answer]


def store_permission(answer):
    """Stores "yes" or "no" as GNOME's answer, as the dialog does."""
    dbus = _dbus()
    _call(PERMISSION_STORE, PERMISSION_STORE_PATH, PERMISSION_STORE, "SetPermission", "screenshot", True,
          "screenshot", "", dbus.Array([answer], signature="s"), signature="sbssas")


def forget_permission():
    """Deletes the stored answer, so that the next shot asks again."""
    dbus = _dbus()
    try:
        _call(PERMISSION_STORE, PERMISSION_STORE_PATH, PERMISSION_STORE, "DeletePermission", "screenshot",
              "screenshot", "", signature="sss")
    except dbus.DBusException as error:
        if error.get_dbus_name() != "org.freedesktop.portal.Error.NotFound":
            raise


# ----- windows and the shell's dialogs ----------------------------------------

INSPECTOR = "org.zelko.test.Shell"
INSPECTOR_PATH = "/org/zelko/test/Shell"


def _inspect(method):
    return json.loads(str(_call(INSPECTOR, INSPECTOR_PATH, INSPECTOR, method)))


def windows():
    """Every window the shell has, as the session's shell extension tells:
    id, title, appId (the Wayland app id), pid, rect (x, y, width, height of
    its frame), type (Meta's window type: 0 normal, 3 dialog, 4 modal
    dialog, 7 utility, 9 dropdown menu, 10 popup menu, 11 tooltip, ...), and
    whether it is fullscreen,
    focused, hidden and shown (mapped, with no opening animation left)."""
    found = _inspect("Windows")
    for window in found:
        window["rect"] = tuple(window["rect"])
    return found


def windows_of(pid=None, title=None):
    return desktop_support.windows_of(windows(), pid, title)


def wait_for_window(pid=None, title=None, condition=lambda window: True, seconds=10.0):
    """The first window of pid and title for which condition holds, once
    there is one."""
    return desktop_support.wait_for_window(windows, pid, title, condition, seconds)


def dialogs():
    """The shell's own modal dialogs on the stage: state (0 open, 2 opening,
    3 closing), shown, texts (its labels in order, the title first) and
    buttons (label, rect, focused)."""
    return _inspect("Dialogs")


# ----- widgets inside a program's windows ------------------------------------

# Qt offers its widgets to assistive technology (AT-SPI, on the session's
# accessibility bus, which the shell starts) only when asked; a program
# started with these variables does. Nothing else about it changes.
ACCESSIBLE = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


def _atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def _accessible_windows(pid, window_title=None):
    Atspi = _atspi()
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_process_id() != pid:
            continue
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            if window is not None and window_title in (None, window.get_name()):
                yield window


def widgets(pid, window_title=None):
    """The widgets of a program's windows (the program must have been
    started with ACCESSIBLE), or of its windows with this title: role (as
    AT-SPI names it: "push button", "label", ...), name (a button's or
    label's text), window (its window's title) and rect within the window's
    content, in the order a reader meets them."""
    Atspi = _atspi()
    found = []

    def walk(node, window):
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is None:
                continue
            extents = child.get_extents(Atspi.CoordType.WINDOW)
            found.append({"role": child.get_role_name(), "name": child.get_name() or "", "window": window,
                          "rect": (extents.x, extents.y, extents.width, extents.height)})
            walk(child, window)

    for window in _accessible_windows(pid, window_title):
        walk(window, window.get_name())
    return found


def buttons(pid, window_title=None):
    """The labels of the push buttons in a program's windows."""
    return [widget["name"] for widget in widgets(pid, window_title) if widget["role"] == "push button"]


def click_button(pid, label, window_title):
    """Clicks the program's button with this label in its window with this
    title, with the pointer, where the shell shows it. The widget's place
    is within the window's content; the shell places the window's frame,
    which around a Qt window on GNOME holds Qt's own title bar and border:
    its width is split evenly between the sides, and the bottom border is as
    thick as a side."""
    Atspi = _atspi()
    found = [widget for widget in widgets(pid, window_title)
             if widget["role"] == "push button" and widget["name"] == label]
    if not found:
        raise KeyError(f"no button {label!r}; the window shows {buttons(pid, window_title)}")
    content = next(_accessible_windows(pid, window_title)).get_extents(Atspi.CoordType.WINDOW)
    frames = [window for window in windows_of(pid, window_title) if window["shown"]]
    if len(frames) != 1:
        raise KeyError(f"not one window of {pid} titled {window_title!r} on the screen: {windows_of(pid)}")
    x, y, width, height = frames[0]["rect"]
    side = (width - content.width) // 2
    top = height - content.height - side
    bx, by, bwidth, bheight = found[0]["rect"]
    click((x + side + bx + bwidth / 2, y + top + by + bheight / 2))


# ----- GNOME's dialog "Allow Applications to Take Screenshots?" ----------------

ACCESS_TITLE = "Allow Applications to Take Screenshots?"


def access_dialog():
    """GNOME's screenshot dialog while it is open on the screen, else None.
    (The shell keeps it on the screen even after the portal stopped waiting
    for it, 25 s after it opened.)"""
    for dialog in dialogs():
        if dialog["texts"][:1] == [ACCESS_TITLE] and dialog["state"] == 0 and dialog["shown"]:
            return dialog
    return None


def access_dialog_gone():
    """Whether no screenshot dialog is on the stage at all, closing or not."""
    return not any(dialog["texts"][:1] == [ACCESS_TITLE] for dialog in dialogs())


def wait_for_access_dialog(seconds=10.0):
    """GNOME's dialog, once it is open and drawn, as a person sees it."""
    found = []

    def seen():
        dialog = access_dialog()
        found[:] = [dialog] if dialog else []
        return bool(found)

    wait_for(seen, seconds, what=lambda: f"GNOME's screenshot dialog; the shell shows {dialogs()}")
    return found[0]


def answer_access_dialog(allow, keyboard=False):
    """Presses Allow or Deny in GNOME's dialog, and returns once the dialog
    is gone. With the pointer it clicks the button where the shell drew it;
    with the keyboard, Deny has the focus when the dialog opens, Tab moves it
    to Allow and Return presses the focused button. Both were seen to work
    every time."""
    dialog = wait_for_access_dialog()
    label = "Allow" if allow else "Deny"
    button = [button for button in dialog["buttons"] if button["label"] == label][0]
    if keyboard:
        if not button["focused"]:
            press_keys("Tab")
            wait_for(lambda: [entry for entry in (access_dialog() or {"buttons": []})["buttons"]
                              if entry["label"] == label and entry["focused"]], what=f"the focus on {label}")
        press_keys("Return")
    else:
        x, y, width, height = button["rect"]
        click((x + width / 2, y + height / 2))
    wait_for(access_dialog_gone, what="GNOME's dialog to close")


# ----- a keybinding of GNOME's keyboard settings -------------------------------

class KeyBinding:
    """A custom shortcut as GNOME's keyboard settings make one: a path
    under the media-keys plugin's custom-keybindings with a name, a command
    and a binding. GNOME's settings daemon (gsd-media-keys) grabs it from the
    shell and runs the command when the shell reports the keys. The command
    is a script of this object's, so that the binding can be checked with a
    harmless command first and then given the real one without being
    grabbed again."""

    def __init__(self, binding, name="zelko-test"):
        from gi.repository import Gio
        self.binding = binding
        folder = os.environ.get("ZELKO_SCRATCH") or tempfile.gettempdir()
        self.script = os.path.join(folder, f"keybinding-{name}.sh")
        self.fired = os.path.join(folder, f"keybinding-{name}.fired")
        self._write("")
        path = f"{CUSTOM_BINDINGS_PATH}{name}/"
        custom = Gio.Settings.new_with_path(f"{MEDIA_KEYS_SCHEMA}.custom-keybinding", path)
        custom.set_string("name", "Zelko test")
        custom.set_string("command", f"/bin/sh {shlex.quote(self.script)}")
        custom.set_string("binding", binding)
        plugin = Gio.Settings.new(MEDIA_KEYS_SCHEMA)
        paths = [entry for entry in plugin.get_strv("custom-keybindings") if entry != path]
        plugin.set_strv("custom-keybindings", paths + [path])
        Gio.Settings.sync()
        if not has_owner(MEDIA_KEYS):
            # It runs until the session ends, as in a desktop session.
            subprocess.Popen(["/usr/libexec/gsd-media-keys"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: has_owner(MEDIA_KEYS), 20, what="gsd-media-keys on the bus")
        # The daemon asks the shell for the keys once it is on the bus, and
        # nothing says when the shell has granted them: the keys are pressed,
        # once a second, until the harmless command has run.
        deadline = time.monotonic() + 20
        pressed = None
        while not os.path.exists(self.fired):
            now = time.monotonic()
            if now > deadline:
                raise Timeout(f"the keybinding {binding} never ran its command")
            if pressed is None or now - pressed > 1:
                self.press()
                pressed = now
            time.sleep(0.05)

    def _key_names(self):
        names, rest = [], self.binding
        for modifier, name in (("<Control>", "ctrl"), ("<Primary>", "ctrl"), ("<Super>", "super"), ("<Alt>", "alt"),
                               ("<Shift>", "shift")):
            if modifier in rest:
                names.append(name)
                rest = rest.replace(modifier, "")
        return names + [rest]

    def _write(self, command):
        # Every run leaves a mark first: the tests see that the keys fired.
        with open(self.script + ".new", "w") as file:
            file.write(f"echo fired >> {shlex.quote(self.fired)}\n{command}\n")
        os.replace(self.script + ".new", self.script)

    def set_command(self, arguments, environment=None):
        """Makes the binding run this command (a list of arguments) with
        these environment variables besides the settings daemon's own."""
        prefix = ["env"] + [f"{name}={value}" for name, value in (environment or {}).items()]
        self._write("exec " + " ".join(shlex.quote(word) for word in prefix + list(arguments)))

    def runs(self):
        """How many times the keys ran the command, the check included."""
        try:
            with open(self.fired) as file:
                return len(file.read().split())
        except OSError:
            return 0

    def press(self):
        press_keys("+".join(self._key_names()))
