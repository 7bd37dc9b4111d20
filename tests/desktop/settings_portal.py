#!/usr/bin/python3
"""A stand-in for the desktop portal's Settings, for X11 desktops that have
no portal: it owns org.freedesktop.portal.Desktop on the session bus and
answers the appearance's color-scheme with the number it is given (0: no
preference, 1: dark, 2: light), as a variant inside a variant, as the portals
of Debian 12 do. Run it on a bus that starts no real portal (bare-bus.conf);
it prints "ready" once it owns the name.
Usage: settings_portal.py COLOR-SCHEME
Runs with Debian's python3-dbus and python3-gi."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE, COLOR_SCHEME = "org.freedesktop.appearance", "color-scheme"


class Settings(dbus.service.Object):
    def __init__(self, bus, scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, group, key):
        if (group, key) != (APPEARANCE, COLOR_SCHEME):
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.scheme, variant_level=2)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, groups):
        return {APPEARANCE: {COLOR_SCHEME: dbus.UInt32(self.scheme, variant_level=1)}}

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, group, key, value):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    settings = Settings(bus, int(sys.argv[1]))
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del settings, name


main()
