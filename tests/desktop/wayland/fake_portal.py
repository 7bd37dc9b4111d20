#!/usr/bin/python3
"""Stand-ins for two backends of the desktop portal, started by the session
bus of scripts/wayland-session. The real portal front end talks to them as to
any backend, so a program under test sees the real front end's behaviour.

  fake_portal.py screenshot --answer 2|1|none
      org.freedesktop.impl.portal.Screenshot whose every call is answered
      with that response (2: refused, 1: cancelled) or never answered.
      org.zelko.test.Screenshot.Calls() on /org/zelko/test counts the calls
      that reached it; Release(u answer) answers every call still waiting
      with that response, and every later call at once (0 with a file://
      address of a plain picture of the whole 1280 x 800 desktop).

  fake_portal.py shortcuts
      org.freedesktop.impl.portal.GlobalShortcuts that accepts every session
      and binding. A test presses a shortcut through /org/zelko/test,
      interface org.zelko.test.Shortcuts:
        Press(s id) -> u             Activated, then Deactivated, for that
                                     shortcut id in every session bound to it
        PressTrigger(s trigger) -> u the same for every shortcut whose
                                     preferred trigger is this one
                                     ("CTRL+LOGO+t"; case and the order of
                                     the modifiers do not matter)
        Bound() -> a(sss)            (session, id, preferred trigger) of each
                                     binding
      Each press answers how many shortcuts it pressed.

Runs with Debian's python3-dbus and python3-gi."""
import argparse
import os
import struct
import sys
import tempfile
import time
import zlib

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IMPL_PATH = "/org/freedesktop/portal/desktop"
TEST_PATH = "/org/zelko/test"
PROPERTIES = "org.freedesktop.DBus.Properties"
SCREENSHOT = "org.freedesktop.impl.portal.Screenshot"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"


def say(*words):
    # The bus passes a service's output on to the session's log.
    print("fake_portal:", *words, file=sys.stderr, flush=True)


def empty_results():
    return dbus.Dictionary({}, signature="sv")


class Versioned(dbus.service.Object):
    """An object with a read-only version property, which the front end reads
    from every backend."""

    interface = ""
    version = 1

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == self.interface and name == "version":
            return dbus.UInt32(self.version)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == self.interface:
            return dbus.Dictionary({"version": dbus.UInt32(self.version)}, signature="sv")
        return empty_results()


class Screenshot(Versioned):
    interface = SCREENSHOT
    # Version 1, as the wlr backend: from version 2 on, the front end first
    # asks the user through the Access backend's dialog before a
    # non-interactive shot, and nobody answers it here.
    version = 1

    def __init__(self, bus, answer):
        super().__init__(bus, IMPL_PATH)
        self.answer = answer
        self.calls = 0
        # Unanswered calls are kept, so that their callers stay waiting.
        self.unanswered = []

    def respond(self, what, reply, error):
        self.calls += 1
        say(what, "call", self.calls, "answer", self.answer)
        if self.answer is None:
            self.unanswered.append(reply)
        else:
            self.answer_with(reply)

    def answer_with(self, reply):
        if self.answer != 0:
            return reply(dbus.UInt32(self.answer), empty_results())
        uri = "file://" + write_picture()
        reply(dbus.UInt32(0), dbus.Dictionary({"uri": dbus.String(uri)}, signature="sv"))

    def release(self, answer):
        self.answer = answer
        waiting, self.unanswered = self.unanswered, []
        for reply in waiting:
            self.answer_with(reply)
        say("released", len(waiting), "calls with", answer)
        return len(waiting)

    @dbus.service.method(SCREENSHOT, in_signature="ossa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def Screenshot(self, handle, app_id, parent_window, options, reply, error):
        self.respond("Screenshot", reply, error)

    @dbus.service.method(SCREENSHOT, in_signature="ossa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def PickColor(self, handle, app_id, parent_window, options, reply, error):
        self.respond("PickColor", reply, error)


class ScreenshotTest(dbus.service.Object):
    def __init__(self, bus, backend):
        super().__init__(bus, TEST_PATH)
        self.backend = backend

    @dbus.service.method("org.zelko.test.Screenshot", in_signature="", out_signature="u")
    def Calls(self):
        return dbus.UInt32(self.backend.calls)

    @dbus.service.method("org.zelko.test.Screenshot", in_signature="u", out_signature="u")
    def Release(self, answer):
        return dbus.UInt32(self.backend.release(int(answer)))


# The colour of the pictures it gives: the desktop tests' own background.
PICTURE_COLOUR = (255, 0, 0)


def write_picture(width=1280, height=800):
    """A PNG of one colour in a new file of the session's runtime folder (the
    caller removes it, as with the real backend's; one left for a withdrawn
    request goes with the session); returns its path."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    row = b"\0" + bytes(PICTURE_COLOUR) * width
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b"")
    descriptor, path = tempfile.mkstemp(prefix="fake-portal-", suffix=".png", dir=os.environ.get("XDG_RUNTIME_DIR"))
    with os.fdopen(descriptor, "wb") as file:
        file.write(data)
    return path


def normal_trigger(trigger):
    """A trigger as a set of lower-case parts, with the usual other names of
    the modifiers mapped onto the portal's own."""
    aliases = {"control": "ctrl", "super": "logo", "meta": "logo", "mod4": "logo"}
    return frozenset(aliases.get(part, part) for part in str(trigger).strip().lower().split("+") if part)


class Session(dbus.service.Object):
    def __init__(self, bus, path, on_close):
        super().__init__(bus, path)
        self.on_close = on_close

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.on_close()
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass


class GlobalShortcuts(Versioned):
    interface = SHORTCUTS
    version = 1

    def __init__(self, bus):
        super().__init__(bus, IMPL_PATH)
        self.bus = bus
        # session handle -> {shortcut id: its properties}
        self.sessions = {}
        self.session_objects = {}

    def described(self, shortcuts):
        return dbus.Array([dbus.Struct((name, dbus.Dictionary({
            "description": dbus.String(properties.get("description", "")),
            "trigger_description": dbus.String(properties.get("preferred_trigger", "")),
        }, signature="sv"))) for name, properties in shortcuts.items()], signature="(sa{sv})")

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        session_handle = str(session_handle)
        say("CreateSession", session_handle, "for", repr(str(app_id)))
        self.sessions[session_handle] = {}

        def closed():
            say("session closed", session_handle)
            self.sessions.pop(session_handle, None)
            self.session_objects.pop(session_handle, None)

        self.session_objects[session_handle] = Session(self.bus, session_handle, closed)
        return dbus.UInt32(0), dbus.Dictionary({"session_handle": dbus.String(session_handle)}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        session_handle = str(session_handle)
        if session_handle not in self.sessions:
            say("BindShortcuts for an unknown session", session_handle)
            return dbus.UInt32(2), empty_results()
        bound = {str(name): {str(key): str(value) for key, value in properties.items()}
                 for name, properties in shortcuts}
        self.sessions[session_handle] = bound
        say("BindShortcuts", session_handle, bound)
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": self.described(bound)}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        bound = self.sessions.get(str(session_handle))
        if bound is None:
            return dbus.UInt32(2), empty_results()
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": self.described(bound)}, signature="sv")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    def press(self, wanted):
        """Presses and releases every bound shortcut for which wanted(id,
        properties) holds; answers how many."""
        pressed = 0
        for session_handle, bound in list(self.sessions.items()):
            for name, properties in bound.items():
                if not wanted(name, properties):
                    continue
                stamp = dbus.UInt64(int(time.monotonic() * 1000))
                self.Activated(dbus.ObjectPath(session_handle), name, stamp, empty_results())
                self.Deactivated(dbus.ObjectPath(session_handle), name, stamp, empty_results())
                pressed += 1
        say("pressed", pressed)
        return dbus.UInt32(pressed)


class ShortcutsTest(dbus.service.Object):
    def __init__(self, bus, backend):
        super().__init__(bus, TEST_PATH)
        self.backend = backend

    @dbus.service.method("org.zelko.test.Shortcuts", in_signature="s", out_signature="u")
    def Press(self, shortcut_id):
        return self.backend.press(lambda name, properties: name == shortcut_id)

    @dbus.service.method("org.zelko.test.Shortcuts", in_signature="s", out_signature="u")
    def PressTrigger(self, trigger):
        wanted = normal_trigger(trigger)
        return self.backend.press(
            lambda name, properties: normal_trigger(properties.get("preferred_trigger", "")) == wanted)

    @dbus.service.method("org.zelko.test.Shortcuts", in_signature="", out_signature="a(sss)")
    def Bound(self):
        return dbus.Array([dbus.Struct((session, name, properties.get("preferred_trigger", "")))
                           for session, bound in self.backend.sessions.items()
                           for name, properties in bound.items()], signature="(sss)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("role", choices=["screenshot", "shortcuts"])
    parser.add_argument("--answer", choices=["1", "2", "none"], default="2")
    arguments = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    if arguments.role == "screenshot":
        backend = Screenshot(bus, None if arguments.answer == "none" else int(arguments.answer))
        keep = ScreenshotTest(bus, backend)
        name = dbus.service.BusName("org.zelko.test.Screenshot", bus)
    else:
        backend = GlobalShortcuts(bus)
        keep = ShortcutsTest(bus, backend)
        name = dbus.service.BusName("org.zelko.test.GlobalShortcuts", bus)
    say(arguments.role, "ready")
    # The bus ends the session, and this process with it.
    GLib.MainLoop().run()
    del keep, name


if __name__ == "__main__":
    main()
