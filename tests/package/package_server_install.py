#!/usr/bin/env python3
"""The server package installed as an administrator installs it: apt-get
installs zelko-server with the common package; the system user is made, the
systemd unit is in place, names the installed program and that user, and is
enabled; the installed server, run as that user, answers /healthz and
/readyz (its OCR engine and language data found from /usr/bin through the
common package) and ends with status 0 on SIGTERM; apt-get remove leaves no
file of either package, and a purge removes the unit's links too but keeps
the user, as Debian does.
Runs only as root, on a machine where no zelko package is installed yet (of
any version: another checkout's test may be using it): it installs and
purges those two packages and nothing else. The system user
they leave, as Debian leaves system users, is removed again at the end (and
at the start, left by an earlier run), so that each run sees the
installation make it.
Usage: package_server_install.py BUILD-FOLDER PATH-TO-BUILT-ZELKO PATH-TO-BUILT-ZELKO-SERVER"""
import grp
import http.client
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import threading

sys.dont_write_bytecode = True
from package_support import (APT, apt, fail, installed, known, left_files, make_packages, run,  # noqa: E402
                             skip_unless_free_to_install)

BUILD, BUILT_ZELKO, BUILT_SERVER = sys.argv[1:4]
INSTALLED = "/usr/bin/zelko-server"
UNIT = "/lib/systemd/system/zelko-server.service"
ENABLED = "/etc/systemd/system/multi-user.target.wants/zelko-server.service"
USER = "zelko-server"
INSTALLS = ("zelko-server", "zelko-common")
# Long enough for a loaded machine; the server itself starts in well under a
# second.
PATIENCE = 60


def unit_values(text, key):
    return [line.split("=", 1)[1] for line in text.splitlines() if line.startswith(key + "=")]


def user_exists():
    try:
        pwd.getpwnam(USER)
        return True
    except KeyError:
        return False


def remove_user():
    """Removes the user an earlier installation left, unless a process runs
    as it."""
    if user_exists() and subprocess.run(["pgrep", "-u", USER], capture_output=True).returncode == 1:
        run("userdel", USER)
        if subprocess.run(["getent", "group", USER], capture_output=True).returncode == 0:
            run("groupdel", USER)


def check_user():
    """A system user and group of their own, with no login and no home."""
    try:
        user = pwd.getpwnam(USER)
        group = grp.getgrnam(USER)
    except KeyError:
        fail(f"installing the package made no user and group {USER}")
    login_definitions = open("/etc/login.defs", encoding="utf-8").read()
    highest = re.search(r"^SYS_UID_MAX\s+(\d+)", login_definitions, re.MULTILINE)
    if not 0 < user.pw_uid <= int(highest.group(1) if highest else 999):
        fail(f"{USER} has the number {user.pw_uid}, not a system user's")
    if user.pw_gid != group.gr_gid:
        fail(f"{USER}'s group is {user.pw_gid}, not its own group {group.gr_gid}")
    if not user.pw_shell.endswith("/nologin") or os.path.exists(user.pw_dir):
        fail(f"{USER} can log in or has a home: {user.pw_shell} {user.pw_dir}")


def check_unit():
    """The unit runs the installed program as that user, and installing
    enabled it as debhelper's scripts do, without a running systemd."""
    text = open(UNIT, encoding="utf-8").read()
    starts = unit_values(text, "ExecStart")
    if len(starts) != 1 or starts[0].split()[0] != INSTALLED or not os.access(INSTALLED, os.X_OK):
        fail(f"the installed unit does not start {INSTALLED}: {starts}")
    if unit_values(text, "User") != [USER]:
        fail(f"the installed unit runs as {unit_values(text, 'User')}, not {USER}")
    if os.path.realpath(ENABLED) != os.path.realpath(UNIT):
        fail(f"installing did not enable the unit: {ENABLED} is missing or points elsewhere")
    if shutil.which("systemd-analyze"):
        result = subprocess.run(["systemd-analyze", "verify", UNIT], capture_output=True, text=True)
        if result.returncode != 0 or result.stderr.strip():
            fail(f"systemd-analyze verify {UNIT}:\n{result.stdout}{result.stderr}")


def check_installed():
    if shutil.which("zelko-server") != INSTALLED:
        fail(f"zelko-server on the PATH is {shutil.which('zelko-server')}")
    if run(INSTALLED, "--version") != run(BUILT_SERVER, "--version"):
        fail("the installed --version differs from the build's")
    if run("man", "-w", "zelko-server").strip() != "/usr/share/man/man1/zelko-server.1.gz":
        fail("man finds no installed zelko-server page")


def server_process(runner):
    """The server runuser started: its only child."""
    children = open(f"/proc/{runner.pid}/task/{runner.pid}/children").read().split()
    if len(children) != 1:
        fail(f"runuser has the children {children}")
    return int(children[0])


def get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE)
    try:
        connection.request("GET", path)
        answer = connection.getresponse()
        return answer.status, answer.read().decode()
    finally:
        connection.close()


def check_running_as_user():
    """The installed server as its user on a loopback port the kernel picks,
    with no key: it answers, is ready to read with the free reader, and
    stops cleanly on SIGTERM."""
    environment = {key: value for key, value in os.environ.items() if key != "OPENAI_API_KEY"}
    runner = subprocess.Popen(["runuser", "-u", USER, "--", INSTALLED, "--listen", "127.0.0.1:0", "--free-only"],
                              env=environment, cwd="/", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    events = []
    listening = threading.Event()

    def collect():
        for line in runner.stderr:
            events.append(line.rstrip("\n"))
            if " listening on " in line:
                listening.set()
        listening.set()
    reader = threading.Thread(target=collect, daemon=True)
    reader.start()
    try:
        listening.wait(PATIENCE)
        found = [re.search(r" listening on 127\.0\.0\.1:(\d+)$", line) for line in events]
        ports = [int(match.group(1)) for match in found if match]
        if not ports:
            fail(f"the installed server did not start listening: {events}")
        server = server_process(runner)
        status = open(f"/proc/{server}/status").read()
        if os.readlink(f"/proc/{server}/exe") != INSTALLED or \
                re.search(r"^Uid:\s+(\d+)", status, re.MULTILINE).group(1) != str(pwd.getpwnam(USER).pw_uid):
            fail(f"process {server} is not {INSTALLED} running as {USER}")
        health = get(ports[0], "/healthz")
        if health[0] != 200 or health[1].strip() != "ok":
            fail(f"GET /healthz answered {health}")
        ready = get(ports[0], "/readyz")
        if ready[0] != 200:
            fail(f"GET /readyz answered {ready}: the installed server finds no reader")
        os.kill(server, signal.SIGTERM)
        status = runner.wait(PATIENCE)
        reader.join(PATIENCE)
        if status != 0:
            fail(f"the installed server ended with status {status} on SIGTERM: {events}")
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()


def check_removal():
    files = [path for name in INSTALLS for path in run("dpkg", "-L", name).splitlines()]
    apt("remove", *INSTALLS)
    if any(installed(name) for name in INSTALLS):
        fail("apt-get remove left a package installed")
    left = left_files(files)
    if left:
        fail(f"files of the packages left after their removal: {left}")
    # Enabling made links outside the package; a purge takes them away. The
    # user stays, so that files it may own never pass to a later user given
    # the same number.
    apt("purge", *INSTALLS)
    if any(known(name) for name in INSTALLS):
        fail("apt-get purge left a record of a package")
    if os.path.lexists(ENABLED):
        fail(f"the purge left {ENABLED}")
    if not user_exists():
        fail(f"the purge removed the system user {USER}")


def main():
    skip_unless_free_to_install("the server package install test")
    built = make_packages(BUILD, BUILT_ZELKO)
    remove_user()
    if user_exists():
        fail(f"a process runs as {USER}, left by an earlier run: the test cannot see the installation make the user")
    try:
        apt("install", *[built[name] for name in INSTALLS])
        check_user()
        check_unit()
        check_installed()
        check_running_as_user()
        check_removal()
    finally:
        left = [name for name in INSTALLS if known(name)]
        if left:
            subprocess.run([*APT, "purge", *left], capture_output=True)
        remove_user()
    print("server package install tests passed")


main()
