#!/usr/bin/env python3
"""How long Zelko takes to start, next to Flameshot (Debian's package, a Qt
tray screenshot tool) started the same way in the same run, the two taking
turns so that other work on the machine weighs on both alike:

- `zelko --version` against `flameshot --version`: the process from its
  start until it has exited;
- the agent from its start until its log holds both start-up lines
  ("started, ..." and "screen recording: ..., openai key: ..."), and until its
  tray icon is on the panel, against Flameshot from its start until its tray
  icon is on the panel (the point where either is ready for the user);
- the idle agent's private memory (USS, and the part of it the process has
  written) against the idle Flameshot's, each read two seconds after its icon
  docked.

Run it from the repository root inside the throw-away desktop session, with a
tray on the panel:
    ./scripts/test-session sh -c 'trayer --edge bottom --SetDockType true & sleep 1; \
        python3 bench/startup_bench.py build/bin/zelko'
Options: --runs N (starts of each program, default 10; twice as many
--version runs), --flameshot PATH (default /usr/bin/flameshot), --json PATH
(also write every figure there)."""
import argparse
import ctypes
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The shared helpers live with the desktop tests; importing them would leave a
# bytecode folder in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop_support import AgentHome, FakeServer, Timeout  # noqa: E402

STARTED = "started, "
RECORDING = "screen recording: "
IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Display:
    """The X server through Xlib itself (ctypes), so that polling every
    millisecond costs no process: a program's windows are found by the
    _NET_WM_PID that Qt sets on each, anywhere in the tree (a docked tray icon
    is a child of the tray's window)."""

    def __init__(self):
        x11 = self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_void_p)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        # A window that goes away between the tree and its properties is not
        # an error worth ending the run for.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
        x11.XSetErrorHandler(self.handler)
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)
        self.pid_atom = x11.XInternAtom(self.display, b"_NET_WM_PID", 0)
        self.cardinal = 6

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[index] for index in range(count.value)]
        if children:
            self.x11.XFree(children)
        return found

    def pid_of(self, window):
        kind, width = ctypes.c_ulong(), ctypes.c_int()
        count, left = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x11.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, self.cardinal,
                                       ctypes.byref(kind), ctypes.byref(width), ctypes.byref(count),
                                       ctypes.byref(left), ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
        self.x11.XFree(data)
        return pid

    def viewable(self, window):
        attributes = XWindowAttributes()
        return bool(self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))) \
            and attributes.map_state == IS_VIEWABLE

    def shows_window_of(self, pid):
        """Whether any window of the process is on screen (mapped, and so are
        all its ancestors)."""
        pending = self.children(self.root)
        while pending:
            window = pending.pop()
            if self.pid_of(window) == pid and self.viewable(window):
                return True
            pending.extend(self.children(window))
        return False


def version_time(command):
    before = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - before


def private_memory(pid):
    """The process's private memory in KiB: (USS, its pages no other process
    maps; the written part of it alone). A library's clean pages count in the
    USS only while no other process maps them, so it moves with whatever else
    runs on the machine (another Qt 6 program); the written part does not."""
    sizes = {}
    with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as file:
        for line in file:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                sizes[line.split(":")[0]] = int(line.split()[1])
    return sizes["Private_Clean"] + sizes["Private_Dirty"], sizes["Private_Dirty"]


def wait_until(condition, process, what, seconds=20):
    deadline = time.perf_counter() + seconds
    while not condition():
        if process.poll() is not None:
            raise RuntimeError(f"{what}: the program exited with status {process.returncode}")
        if time.perf_counter() > deadline:
            raise Timeout(f"timed out waiting for {what}")
        time.sleep(0.001)
    return time.perf_counter()


def stop(process):
    process.kill()
    process.wait()


def agent_start(zelko, port, display):
    """One agent start in a home of its own that has started before. Returns
    (start -> both log lines, start -> tray icon, (USS, written private
    memory) in KiB once idle)."""
    home = AgentHome(port, prefix="zelko-bench-start-")
    try:
        def logged():
            lines = home.log_lines()
            return any(line.startswith(STARTED) for line in lines) and \
                any(line.startswith(RECORDING) for line in lines)

        before = time.perf_counter()
        process = subprocess.Popen([zelko], env=home.environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            marks = {}

            def both():
                if "log" not in marks and logged():
                    marks["log"] = time.perf_counter()
                if "icon" not in marks and display.shows_window_of(process.pid):
                    marks["icon"] = time.perf_counter()
                return len(marks) == 2

            wait_until(both, process, "the agent's log lines and tray icon")
            time.sleep(2)
            return marks["log"] - before, marks["icon"] - before, private_memory(process.pid)
        finally:
            stop(process)
    finally:
        home.remove()


def flameshot_start(flameshot, display):
    """One Flameshot start with a configuration of its own that asks for no
    greeting and no update check. Returns (start -> tray icon, (USS, written
    private memory) in KiB once idle)."""
    home = tempfile.mkdtemp(prefix="zelko-bench-flameshot-")
    try:
        settings = os.path.join(home, ".config", "flameshot")
        os.makedirs(settings)
        with open(os.path.join(settings, "flameshot.ini"), "w", encoding="utf-8") as file:
            file.write("[General]\nshowStartupLaunchMessage=false\ncheckForUpdates=false\nshowHelp=false\n")
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        before = time.perf_counter()
        process = subprocess.Popen([flameshot], env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            shown = wait_until(lambda: display.shows_window_of(process.pid), process, "Flameshot's tray icon")
            time.sleep(2)
            return shown - before, private_memory(process.pid)
        finally:
            stop(process)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "all": values}


def main():
    parser = argparse.ArgumentParser(description="Start-up of Zelko next to Flameshot.")
    parser.add_argument("zelko", help="path to the zelko binary")
    parser.add_argument("--runs", type=int, default=10, help="starts of each program")
    parser.add_argument("--flameshot", default="/usr/bin/flameshot", help="the anchor program")
    parser.add_argument("--json", help="also write every figure to this file")
    options = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: run it inside ./scripts/test-session")
    if not os.access(options.flameshot, os.X_OK):
        sys.exit(f"no anchor: {options.flameshot} is missing (Debian package flameshot)")

    versions = {"zelko": [], "flameshot": []}
    for _ in range(2):
        version_time([options.zelko, "--version"])
        version_time([options.flameshot, "--version"])
    for _ in range(options.runs * 2):
        versions["zelko"].append(version_time([options.zelko, "--version"]) * 1000)
        versions["flameshot"].append(version_time([options.flameshot, "--version"]) * 1000)

    server = FakeServer()
    display = Display()
    starts = {"agent_log": [], "agent_icon": [], "flameshot_icon": []}
    memory = {"agent": [], "flameshot": [], "agent_dirty": [], "flameshot_dirty": []}
    try:
        for run in range(options.runs):
            log, icon, agent_memory = agent_start(options.zelko, server.port, display)
            starts["agent_log"].append(log * 1000)
            starts["agent_icon"].append(icon * 1000)
            memory["agent"].append(agent_memory[0])
            memory["agent_dirty"].append(agent_memory[1])
            time.sleep(0.5)
            shown, flameshot_memory = flameshot_start(options.flameshot, display)
            starts["flameshot_icon"].append(shown * 1000)
            memory["flameshot"].append(flameshot_memory[0])
            memory["flameshot_dirty"].append(flameshot_memory[1])
            time.sleep(0.5)
            print(f"start {run + 1}/{options.runs}: agent log {log * 1000:.1f} ms, icon {icon * 1000:.1f} ms; "
                  f"flameshot icon {shown * 1000:.1f} ms", flush=True)
    except (Timeout, RuntimeError) as error:
        print("FAIL:", error)
        sys.exit(1)
    finally:
        server.stop()

    rows = [("zelko --version", versions["zelko"]), ("flameshot --version", versions["flameshot"]),
            ("agent start -> both log lines", starts["agent_log"]),
            ("agent start -> tray icon docked", starts["agent_icon"]),
            ("flameshot start -> tray icon docked", starts["flameshot_icon"])]
    print()
    print(f"{'measure':40} {'median':>10} {'min':>10} {'max':>10}")
    for label, values in rows:
        print(f"{label:40} {statistics.median(values):8.1f} ms {min(values):8.1f} ms {max(values):8.1f} ms")
    for name, values in memory.items():
        label = name.replace("_dirty", "") + (" idle private written" if name.endswith("_dirty") else " idle USS")
        print(f"{label:40} {statistics.median(values) / 1024:7.1f} MiB")
    if options.json:
        figures = {"runs": options.runs,
                   "version_ms": {name: summary(values) for name, values in versions.items()},
                   "start_ms": {name: summary(values) for name, values in starts.items()},
                   "idle_uss_kib": {name: summary(values) for name, values in memory.items()}}
        with open(options.json, "w", encoding="utf-8") as file:
            json.dump(figures, file, indent=2)


main()
