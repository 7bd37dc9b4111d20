#!/usr/bin/python3
"""The agent's snap in a Wayland session, measured from outside: the global
shortcut until the selection screen is mapped, and the release at the end of
a drag until the snap reaches the (instant, loopback) server and until the
popup is seen on screen. Beside them, anchors measured the same way in the
same run: the Screenshot portal's shot of the whole desktop alone (what
freezing the screen cannot go below), and the wlroots screenshot tools
slurp and grim selecting the same box with no agent in between (release until
grim has written the box).

Run it inside the Wayland test session, from the repository root:
    ZELKO_TEST_POINTER=build/bin/zelko-test-pointer ./scripts/wayland-session --shortcuts yes -- \\
        /usr/bin/python3 bench/wayland_bench.py build/bin/zelko
Options: --runs N (default 10), --json PATH. The popup is looked for with
grim, whose every look takes tens of milliseconds: that row is an upper
bound, and the server's arrival (the popup opens before the reading sends
its request) the closer figure."""
import argparse
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
import wayland_support as wl  # noqa: E402
from desktop_support import AgentHome, FakeServer, Timeout, wait_for  # noqa: E402

START, END = (200, 200), (640, 420)
SELECTION = "Zelko selection"
BACKGROUND = (255, 0, 0)


class WindowEvents:
    """sway's window events over its IPC socket, each stamped on arrival."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.connect(os.environ["SWAYSOCK"])
        self.send(2, b'["window"]')
        self.read()  # the subscription's own answer
        self.events = []
        threading.Thread(target=self.listen, daemon=True).start()

    def send(self, kind, payload):
        self.socket.sendall(b"i3-ipc" + struct.pack("<II", len(payload), kind) + payload)

    def read(self):
        header = b""
        while len(header) < 14:
            header += self.socket.recv(14 - len(header))
        length, _ = struct.unpack("<II", header[6:])
        body = b""
        while len(body) < length:
            body += self.socket.recv(length - len(body))
        return json.loads(body)

    def listen(self):
        while True:
            event = self.read()
            container = event.get("container") or {}
            self.events.append((time.perf_counter(), event.get("change"), container.get("name"),
                                container.get("pid")))

    def mapped_since(self, moment, pid):
        """When the selection screen was mapped: its window's "new" event (whose
        title may come only with a later event of the same window)."""
        for at, change, name, owner in list(self.events):
            if at >= moment and change == "new" and owner == pid:
                return at
        return None


def popup_seen():
    """Whether the box's corner shows something other than the desktop."""
    out = subprocess.run(["grim", "-g", f"{START[0] + 10},{START[1] + 10} 1x1", "-t", "ppm", "-"],
                         capture_output=True, timeout=10).stdout
    return tuple(out[-3:]) != BACKGROUND


def snap(agent, server, events):
    """One snap: (shortcut -> selection mapped, release -> request,
    release -> popup seen), in seconds."""
    before = time.perf_counter()
    wl.press_trigger("CTRL+LOGO+t")
    deadline = before + 10
    while events.mapped_since(before, agent.pid) is None:
        if time.perf_counter() > deadline:
            raise Timeout("timed out waiting for the selection screen")
        time.sleep(0.001)
    selection = events.mapped_since(before, agent.pid) - before
    wait_for(lambda: wl.windows_of(agent.pid, SELECTION)
             and wl.windows_of(agent.pid, SELECTION)[0]["rect"][2:] == (1280, 800), what="the full selection screen")
    time.sleep(0.2)
    arrivals_before = len(server.received)
    pointer = wl.pointer()
    pointer.drag(START, END, release=False)
    before = time.perf_counter()
    pointer.up()
    seen = None
    deadline = before + 15
    while seen is None:
        if time.perf_counter() > deadline:
            raise Timeout("timed out waiting for the popup")
        if popup_seen():
            seen = time.perf_counter() - before
    wait_for(lambda: len(server.received) == arrivals_before + 1, what="the snap at the server")
    request = server.received[arrivals_before][0] - before
    time.sleep(0.3)
    pointer.click((100, 700))
    wait_for(lambda: not wl.windows_of(agent.pid, SELECTION), what="a click beside the popup to end it")
    return selection, request, seen


def portal_alone():
    before = time.perf_counter()
    answer = wl.portal_screenshot()
    elapsed = time.perf_counter() - before
    if answer is None or answer.response != 0:
        raise RuntimeError(f"the portal gave no shot: {answer}")
    answer.take_file()
    return elapsed


def slurp_and_grim(folder):
    """Release -> grim done, for the same drag on slurp's selection."""
    path = os.path.join(folder, "anchor.png")
    tool = subprocess.Popen(["sh", "-c", f'grim -g "$(slurp)" {path}'], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run(["pgrep", "-x", "slurp"], capture_output=True).returncode == 0,
             what="slurp to start")
    time.sleep(0.3)
    pointer = wl.pointer()
    pointer.drag(START, END, release=False)
    before = time.perf_counter()
    pointer.up()
    tool.wait(timeout=15)
    done = time.perf_counter() - before
    if tool.returncode != 0 or not os.path.getsize(path):
        raise RuntimeError(f"slurp and grim ended with status {tool.returncode}")
    os.remove(path)
    return done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zelko")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--json")
    options = parser.parse_args()

    wl.sway_command("output * bg #%02x%02x%02x solid_color" % BACKGROUND)
    server = FakeServer()
    home = AgentHome(server.port)
    events = WindowEvents()
    agent = subprocess.Popen([options.zelko], env=home.environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    timings = {"shortcut_to_selection": [], "portal_screenshot": [], "release_to_request": [],
               "release_to_popup_seen": [], "slurp_grim_release_to_done": []}
    try:
        wait_for(lambda: any(line.startswith("started, hotkey ready") for line in home.log_lines()), seconds=20,
                 what="the agent to start")
        snap(agent, server, events)  # the portal's and the engine's first start are not what is measured
        with tempfile.TemporaryDirectory() as folder:
            for _ in range(options.runs):
                selection, request, seen = snap(agent, server, events)
                timings["shortcut_to_selection"].append(selection)
                timings["release_to_request"].append(request)
                timings["release_to_popup_seen"].append(seen)
                timings["portal_screenshot"].append(portal_alone())
                timings["slurp_grim_release_to_done"].append(slurp_and_grim(folder))
    finally:
        agent.kill()
        agent.wait()
    rows = [("shortcut -> selection screen mapped", "shortcut_to_selection"),
            ("  anchor: the Screenshot portal's shot alone", "portal_screenshot"),
            ("release -> snap at the server (popup opened before)", "release_to_request"),
            ("release -> popup seen by grim (upper bound)", "release_to_popup_seen"),
            ("  anchor: slurp + grim, release -> box written", "slurp_grim_release_to_done")]
    print(f"{'measure':55} {'median':>9} {'min':>9} {'max':>9}")
    for label, key in rows:
        values = timings[key]
        print(f"{label:55} {statistics.median(values) * 1000:8.1f}ms {min(values) * 1000:8.1f}ms "
              f"{max(values) * 1000:8.1f}ms")
    if options.json:
        with open(options.json, "w", encoding="utf-8") as file:
            json.dump(timings, file, indent=1)


try:
    main()
except Timeout as error:
    print("FAIL:", error)
    sys.exit(1)
