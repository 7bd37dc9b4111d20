#!/usr/bin/python3
"""Zelko's tray item as a tray host sees it through the bus, with a panel
(waybar) that starts only after Zelko, as at login, then quits and comes
back. Run inside scripts/wayland-session --tray late, which leaves starting
waybar to this test ($ZELKO_START_TRAY).

Checked: the item registers once the watcher appears; its icon is pixels
(no theme name) that waybar draws on the bar, and that stand out on a dark
bar without a preference and on a light bar with the dark preference (the
bar's shade is the bar's own, whatever the preference); a left click means the menu
(Activate refuses, so that Plasma opens it) and a request to show the menu
brings the actions window; its menu reads right, its check mark follows a
click and a click sent through the bus starts a snap; while the panel is
away a second start of zelko shows the window with the menu's actions, and
once it is back the item is registered again and a second start greets
instead.
Usage: tray_test.py PATH-TO-ZELKO"""
import os
import signal
import subprocess
import sys
import tempfile

import dbus

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wayland_support as wl  # noqa: E402
from desktop_support import (AgentHome, FakeServer, Timeout, icon_on_panel, keep_picture, stands_out,  # noqa: E402
                             wait_for)

ZELKO = sys.argv[1]
STARTED = "started, no global hotkey on this desktop: bind zelko --snap to a key"
LABELS = ["Translate an area", "Use your own OpenAI key…", "Open at login", "Quit Zelko"]
# waybar's bar, as the session configures it: 26 pixels at the bottom of the
# 1280 x 800 output, in this colour; and the light colour a test gives it.
BAR_TOP, BAR_COLOUR, LIGHT_BAR = 800 - 26, (0x30, 0x30, 0x30), (0xf0, 0xf0, 0xf0)


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def start_tray(colour=BAR_COLOUR):
    """Starts waybar with a bar of this colour; its process id, once its
    watcher is on the bus."""
    done = subprocess.run([os.environ["ZELKO_START_TRAY"], "#%02x%02x%02x" % colour], capture_output=True,
                          text=True, timeout=30)
    if done.returncode != 0:
        fail(f"the tray did not start: {done.stderr}")
    return int(done.stdout.strip())


def item_of(pid):
    """The registered item of this process, or None."""
    found = [item for item in wl.tray_items() if item.pid() == pid]
    return found[0] if found else None


def bar_pixels():
    """The bar as grim sees it: a list of (r, g, b), row after row."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as file:
        subprocess.run(["grim", "-t", "ppm", "-g", f"0,{BAR_TOP} 1280x26", file.name], check=True, timeout=10)
        data = open(file.name, "rb").read()
    body = data.split(maxsplit=4)[4]
    return [tuple(body[at:at + 3]) for at in range(0, len(body), 3)]


def icon_on_bar(colour=BAR_COLOUR):
    """Whether the bar is on the screen with something drawn on it: its
    only module is the tray, so that is the icon."""
    pixels = bar_pixels()
    bar = pixels.count(colour)
    return len(pixels) / 2 < bar < len(pixels)


def check_contrast(colour, what):
    """The icon as waybar draws it stands out on the bar; the bar's picture
    is kept for a person to look at."""
    pixels = bar_pixels()
    measure = icon_on_panel(1280, 26, lambda x, y: pixels[y * 1280 + x], colour)
    keep = keep_picture(f"waybar-{what}.ppm", b"P6 1280 26 255\n" + bytes(channel for pixel in pixels
                                                                          for channel in pixel))
    problem = stands_out(measure)
    if problem:
        fail(f"on the {what} bar {problem} (picture: {keep})")
    print(f"{what} bar: the icon stands out, contrast up to {measure[3]:.1f}" + (f" ({keep})" if keep else ""))


def set_dark_preference(dark):
    """The desktop's preference, as the settings portal's GTK backend reads
    it from GSettings."""
    subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                    "prefer-dark" if dark else "default"], check=True, timeout=10)


def check_icon(item):
    """Pixmaps only, each ARGB32 in network byte order: opaque inside the
    bubble, clear in its corner, so that a host reading them the protocol's
    way sees the shape rather than noise."""
    if item.property("IconName") != "":
        fail(f"the item names a theme icon: {item.property('IconName')!r}")
    pixmaps = item.property("IconPixmap")
    if not pixmaps:
        fail("the item has no pixmaps")
    for width, height, pixels in pixmaps:
        if width <= 0 or height != width or len(pixels) != width * height * 4:
            fail(f"a pixmap of {width} x {height} carries {len(pixels)} bytes")
        alpha = lambda x, y: pixels[(y * width + x) * 4]  # noqa: E731
        # The bubble's left edge, halfway down its body, is filled whatever
        # the size; the top left corner is outside it.
        if alpha(width // 8, height * 4 // 9) != 255 or pixels[0:4] != [0, 0, 0, 0]:
            fail(f"the {width} x {height} pixmap is not ARGB32 in network byte order")
    properties = {name: item.property(name) for name in ("Id", "Category", "Status", "Title", "ItemIsMenu")}
    if properties != {"Id": "zelko", "Category": "ApplicationStatus", "Status": "Active", "Title": "Zelko",
                      "ItemIsMenu": True}:
        fail(f"the item's properties: {properties}")


def check_clicks(item, agent):
    """A left click means the menu: Activate answers with an error, on which
    Plasma opens the menu at the icon. A host that asks Zelko to show the
    menu itself gets the actions window, since Wayland lets no program place
    a menu at the icon."""
    try:
        item.activate()
        fail("Activate answered without an error: Plasma would open no menu on a left click")
    except dbus.DBusException as error:
        if error.get_dbus_name() != "org.freedesktop.DBus.Error.NotSupported":
            fail(f"Activate answered {error.get_dbus_name()}: {error}")
    item.context_menu(1270, 790)
    window = wl.wait_for_window(agent.pid, "Zelko", condition=lambda window: window["focused"])
    if kind_of(window) != "actions window":
        fail(f"ContextMenu showed the {kind_of(window)}")
    wl.press_keys("Escape")
    wait_for(lambda: not wl.windows_of(agent.pid, "Zelko"), what="Escape to close the actions window")


def login_entry(item):
    return next(properties for _, properties in item.layout() if properties.get("label") == "Open at login")


def check_menu(item, agent, home):
    """The labels, the separator, the check mark that follows its setting
    (with LayoutUpdated telling hosts to read it again), and a click that
    starts a snap."""
    labels = [label for _, label, _ in item.menu()]
    if labels != LABELS:
        fail(f"the tray's menu reads {labels}")
    types = [properties.get("type", "standard") for _, properties in item.layout()]
    if types != ["standard", "separator", "standard", "standard", "standard"]:
        fail(f"the menu's entries are of the types {types}")
    autostart = os.path.join(home.home, ".config", "autostart", "zelko.desktop")
    for checked in (not os.path.exists(autostart), os.path.exists(autostart)):
        updates = item.layout_updates()
        item.click("Open at login")
        wait_for(lambda: wl.pump_signals() or updates, what="LayoutUpdated after the check mark changed")
        entry = login_entry(item)
        if entry.get("toggle-type") != "checkmark" or entry.get("toggle-state") != int(checked) \
                or os.path.exists(autostart) != checked:
            fail(f"after a click, Open at login reads {entry}, the autostart entry exists: {os.path.exists(autostart)}")
    item.click("Translate an area")
    stages = lambda: wl.windows_of(agent.pid, "Zelko selection")  # noqa: E731
    wait_for(stages, what="the selection screen from the tray's menu")
    wl.press_keys("Escape")
    wait_for(lambda: not stages(), what="Escape to end it")


def kind_of(window):
    """Both windows are titled Zelko and float at their own size. The actions
    window stacks one button per action under its text (237 px high here);
    the welcome alert is a few lines over one row of buttons (175 px)."""
    return "actions window" if window["rect"][3] > 205 else "welcome alert"


def second_start(home, agent, expected):
    """Starts zelko again; the running agent shows the welcome alert where a
    tray holds the menu and the window with the menu's actions where none
    does."""
    done = subprocess.run([ZELKO], env=home.environment, capture_output=True, timeout=10)
    if done.returncode != 0:
        fail(f"a second zelko ended with status {done.returncode}")
    wl.wait_for_window(agent.pid, "Zelko", condition=lambda window: window["focused"])
    shown = wl.windows_of(agent.pid, "Zelko")
    if len(shown) != 1 or kind_of(shown[0]) != expected:
        fail(f"a second start showed {[kind_of(window) for window in shown]}, not the {expected}")
    wl.press_keys("Escape")
    wait_for(lambda: not wl.windows_of(agent.pid, "Zelko"), what="Escape to close it")


def main():
    server = FakeServer()
    home = AgentHome(server.port)
    if wl.has_owner(wl.WATCHER):
        fail("a tray is on the bus already: run under wayland-session --tray late")
    agent = subprocess.Popen([ZELKO], env=home.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: STARTED in home.log_lines(), seconds=20, what=lambda: f"the start, log: {home.log_lines()}")
        if wl.has_owner(wl.WATCHER):
            fail("the tray was there before zelko had started")
        second_start(home, agent, "actions window")

        waybar = start_tray()
        wait_for(lambda: item_of(agent.pid), what="the item to register with a tray that came later")
        item = item_of(agent.pid)
        check_icon(item)
        check_clicks(item, agent)
        wait_for(icon_on_bar, what="waybar to draw the icon")
        check_contrast(BAR_COLOUR, "dark")
        check_menu(item, agent, home)
        second_start(home, agent, "welcome alert")

        # The panel quits: no tray, so a second start shows the actions.
        os.kill(waybar, signal.SIGTERM)
        wait_for(lambda: not wl.has_owner(wl.WATCHER), what="waybar to quit")
        second_start(home, agent, "actions window")

        # And comes back, light, while the desktop prefers dark: a new
        # watcher, which the item registers with again.
        pixmaps = item.property("IconPixmap")
        set_dark_preference(True)
        wait_for(lambda: item.property("IconPixmap") != pixmaps, what="the icon to follow the dark preference")
        start_tray(LIGHT_BAR)
        wait_for(lambda: item_of(agent.pid), what="the item to register again with the new watcher")
        wait_for(lambda: icon_on_bar(LIGHT_BAR), what="waybar to draw the icon on the light bar")
        check_contrast(LIGHT_BAR, "light")
        check_menu(item_of(agent.pid), agent, home)
        second_start(home, agent, "welcome alert")
    finally:
        agent.kill()
        agent.wait()
    print("tray tests passed")


try:
    main()
except Timeout as error:
    fail(error)
