#!/usr/bin/env python3
"""The desktop package installed the way a user installs it, with the common
package it depends on, on the test session's X server: apt-get installs an
older build of both and then this one over it while the agent runs (the
autostart entry written at the first start keeps working); the installed
zelko answers --version, --help and --demo light; apt-get removes both while
an agent runs (the agent keeps working, and the autostart entry is one a
session skips without a word); no file of either is left.
Runs only as root, on a machine where no zelko package is installed yet (of
any version: another checkout's test may be using it): it installs and
removes those two packages and nothing else.
Usage: package_install.py BUILD-FOLDER PATH-TO-BUILT-ZELKO APPLICATION-ID"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from desktop_support import READY_LINE, AgentHome, FakeServer, drag, popups, selecting, visible_windows, wait_for, xdotool  # noqa: E402,E501
from package_support import (APT, apt, fail, field, installed, left_files, make_packages, run,  # noqa: E402
                             skip_unless_free_to_install, version)

BUILD, BUILT_ZELKO, APP_ID = sys.argv[1:4]
INSTALLED = "/usr/bin/zelko"
ENGLISH = ["Dana: Hi, how are you?", "Me: Fine"]
# The desktop program and the files it shares with the server.
INSTALLS = ("zelko", "zelko-common")


def older_package(package, scratch):
    """The same package under an older version, depending on the older
    common package: dpkg sees an upgrade of both, with their files replaced
    under a running agent."""
    name = field(package, "Package")
    tree = os.path.join(scratch, name)
    run("dpkg-deb", "-R", package, tree)
    control = os.path.join(tree, "DEBIAN", "control")
    current = field(package, "Version")
    text = open(control, encoding="utf-8").read()
    older_text = text.replace(f"Version: {current}\n", f"Version: {current}~old\n").replace(
        f"zelko-common (= {current})", f"zelko-common (= {current}~old)")
    if older_text.count("~old") != text.count("~old") + (2 if name == "zelko" else 1):
        fail(f"the control file of {name} does not have the version and relations expected:\n{text}")
    open(control, "w", encoding="utf-8").write(older_text)
    older = os.path.join(scratch, f"{name}_{current}~old.deb")
    run("dpkg-deb", "--root-owner-group", "-b", tree, older)
    return older


def autostart(home):
    return os.path.join(home.home, ".config", "autostart", "zelko.desktop")


def session_would_start(entry):
    """What a session manager makes of the autostart entry: GLib's desktop
    entry reader, as GNOME's session uses it, gives nothing for an entry
    whose TryExec is missing, and the entry is then skipped without a word.
    Gives the command it would run, as a list of arguments (empty when none)."""
    script = ("import sys, gi\n"
              "gi.require_version('Gio', '2.0')\n"
              "from gi.repository import Gio\n"
              "try:\n"
              "    print(Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).get_commandline())\n"
              "except TypeError:\n"  # The bindings' word for a constructor that gave nothing.
              "    print('')\n")
    # Debian's own Python, which has the GObject bindings.
    return shlex.split(run("/usr/bin/python3", "-c", script, entry))


def start_agent(home):
    agent = subprocess.Popen([INSTALLED], env=home.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: READY_LINE in home.log_lines(), what=lambda: f"the installed agent to start: {home.log_lines()}")
    return agent


def close_greeting(agent):
    wait_for(lambda: visible_windows(agent.pid), what="the greeting")

    def escape():
        xdotool("key", "Escape")
        time.sleep(0.2)
        return not visible_windows(agent.pid)
    wait_for(escape, what="Escape to close the greeting")


def snap_works(agent, server):
    """Hotkey, drag, and the popup with the server's reading."""
    before = len(server.received)
    xdotool("key", "ctrl+super+t")
    wait_for(lambda: len(selecting(agent.pid)) == 1, what="the selection screen")
    drag(200, 200, 640, 420)
    wait_for(lambda: len(popups(agent.pid)) == 1 and not selecting(agent.pid), what="the popup")
    # The popup opens at once, before the reading: the request may come later.
    wait_for(lambda: len(server.received) == before + 1, what="the snap to reach the server")
    xdotool("key", "Escape")
    wait_for(lambda: not popups(agent.pid), what="Escape to close the popup")


def stop(agent):
    agent.terminate()
    try:
        agent.wait(10)
    except subprocess.TimeoutExpired:
        agent.kill()
        agent.wait()


def check_upgrade(packages, older, server):
    """The older packages, the first start's autostart entry, then these
    packages installed over them while that agent runs."""
    apt("install", *older)
    home = AgentHome(server.port, prefix="zelko-package-", first_start=True)
    agent = start_agent(home)
    try:
        close_greeting(agent)
        entry = autostart(home)
        wait_for(lambda: os.path.exists(entry), what="the autostart entry")
        text = open(entry, encoding="utf-8").read()
        if f'Exec="{INSTALLED}"\n' not in text or f"TryExec={INSTALLED}\n" not in text:
            fail(f"the installed agent's autostart entry:\n{text}")
        apt("install", *packages)
        if agent.poll() is not None:
            fail("the agent ended when the package was upgraded")
        command = session_would_start(entry)
        if command != [INSTALLED]:
            fail(f"after the upgrade a session would run {command!r} at login")
        if run(*command, "--version").strip() != f"zelko {version(BUILT_ZELKO)}":
            fail("the autostart entry does not start the upgraded program")
        # The upgraded program, started again, hands over to the running agent.
        reopened = subprocess.run([INSTALLED], env=home.environment, capture_output=True, timeout=10)
        if reopened.returncode != 0:
            fail(f"starting the upgraded zelko beside the running agent ended with {reopened.returncode}")
        close_greeting(agent)
        snap_works(agent, server)
    finally:
        stop(agent)
        home.remove()


def check_installed(server):
    if shutil.which("zelko") != INSTALLED:
        fail(f"zelko on the PATH is {shutil.which('zelko')}")
    if run("zelko", "--version") != run(BUILT_ZELKO, "--version"):
        fail("the installed --version differs from the build's")
    if run("zelko", "--help") != run(BUILT_ZELKO, "--help"):
        fail("the installed --help differs from the build's")
    if run("man", "-w", "zelko").strip() != "/usr/share/man/man1/zelko.1.gz":
        fail("man finds no installed zelko page")
    # The Tesseract data through the installed link, as the free reader
    # finds it.
    if not os.path.isfile("/usr/share/zelko/tessdata/heb.traineddata"):
        fail("the installed tessdata link does not reach the Hebrew data")
    desktop = f"/usr/share/applications/{APP_ID}.desktop"
    if session_would_start(desktop) != [INSTALLED]:
        fail(f"the installed desktop entry is not one a desktop can start: {desktop}")
    home = AgentHome(server.port, prefix="zelko-package-")
    try:
        result = subprocess.run(["zelko", "--demo", "light"], env=home.environment, capture_output=True, text=True,
                                timeout=60)
        lines = result.stdout.splitlines()
        if result.returncode != 0 or lines[1:2] != ["box (cocoa): (390.0, 370.0, 440.0, 210.0)"] or lines[3:] != ENGLISH:
            fail(f"the installed --demo light printed {lines} with status {result.returncode}: {result.stderr}")
    finally:
        home.remove()


def check_removal_while_running(server):
    files = [path for name in INSTALLS for path in run("dpkg", "-L", name).splitlines()]
    home = AgentHome(server.port, prefix="zelko-package-", first_start=True)
    agent = start_agent(home)
    try:
        close_greeting(agent)
        entry = autostart(home)
        wait_for(lambda: os.path.exists(entry), what="the autostart entry")
        apt("remove", *INSTALLS)
        if any(installed(name) for name in INSTALLS):
            fail("apt-get remove left a package installed")
        time.sleep(0.5)
        if agent.poll() is not None:
            fail("the agent ended when the package was removed")
        snap_works(agent, server)
    finally:
        stop(agent)
    try:
        command = session_would_start(entry)
        if command:
            fail(f"after the removal a session would still run {command!r} at login")
    finally:
        home.remove()
    left = left_files(files)
    if left:
        fail(f"files of the package left after its removal: {left}")


def main():
    skip_unless_free_to_install("the package install test")
    built = make_packages(BUILD, BUILT_ZELKO)
    packages = [built[name] for name in INSTALLS]
    scratch = tempfile.mkdtemp(prefix="zelko-package-")
    server = FakeServer()
    try:
        older = [older_package(package, scratch) for package in packages]
        check_upgrade(packages, older, server)
        check_installed(server)
        check_removal_while_running(server)
    finally:
        server.stop()
        left = [name for name in INSTALLS if installed(name)]
        if left:
            subprocess.run([*APT, "remove", *left], capture_output=True)
        shutil.rmtree(scratch, ignore_errors=True)
    print("package install tests passed")


main()
