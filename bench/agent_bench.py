#!/usr/bin/env python3
"""The tray agent's desktop costs, measured from outside the way a person
would meet them: the hotkey until the selection screen is on screen, the
mouse release at the end of a drag until the popup is on screen, and what the
agent costs while it sits idle (CPU time, wake-ups, resident memory). Beside
each, an anchor measured the same way in the same run: the X server's
screenshot of the whole screen alone (what freezing the screen cannot go
below), the screenshot tool maim selecting the same box with no agent in
between, and the idle cost of the smallest Qt tray program (bench_idle_tray).

Run it from the repository root inside the throw-away desktop session:
    ./scripts/test-session python3 bench/agent_bench.py build/bin/zelko
Options: --runs N (snaps to time, default 10), --idle SECONDS (length of each
idle window, default 60), --tray PATH (the idle anchor, default
bench/bench_idle_tray beside the binary's build folder; skipped when missing),
--json PATH (also write every figure there). It needs xdotool and maim; perf is
used when present. The server reader is pointed at a loopback fake that
answers at once, so the times are the agent's own and no request leaves the
machine.

It is longer than our usual limit because each figure stands beside its
anchor, measured the same way in the same run, and the two halves read best
together.
"""
import argparse
import ctypes
import glob
import json
import os
import select
import statistics
import subprocess
import sys
import time

# The shared helpers live with the desktop tests; importing them would leave a
# bytecode folder in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop_support import (READY_LINE, AgentHome, FakeServer, Timeout, drag_without_release,  # noqa: E402
                             popups, read, wait_for, xdotool)

BOX = (200, 200, 640, 420)


class WindowAttributes(ctypes.Structure):
    """Xlib's XWindowAttributes, of which only map_state is read."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


# A window can go between two requests about it; Xlib's default handler
# would end the process on the error that follows.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


class MapWatch:
    """The X server's notices of the windows mapped at the top of its tree
    (the window manager's frames, override-redirect windows), read on a
    connection of its own the moment they come. A popup becomes viewable when
    its frame is mapped: seen here at once, whereas looking for it by walking
    the whole tree every millisecond saw it about 20 ms late under load, and
    kept the X server, which the window manager waits on while it maps the
    popup, busy with round trips meanwhile."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY = 1 << 19

    def __init__(self, x11):
        self.x11 = x11
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        x11.XSelectInput(self.display, x11.XDefaultRootWindow(self.display), self.SUBSTRUCTURE_NOTIFY)
        x11.XFlush(self.display)
        self.descriptor = x11.XConnectionNumber(self.display)
        # Large enough for any XEvent (24 longs).
        self.event = ctypes.create_string_buffer(192)

    def mapped(self, timeout):
        """The windows mapped since the last call, each with the time its
        notice was read; waits up to timeout seconds when there are none."""
        if not self.x11.XPending(self.display):
            select.select([self.descriptor], [], [], timeout)
        found = []
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, self.event)
            read_at = time.perf_counter()
            # XMapEvent: int type, then serial, send_event, display, event
            # (8 bytes each) and the window mapped at byte 40.
            if ctypes.c_int.from_buffer(self.event, 0).value == self.MAP_NOTIFY:
                found.append((read_at, ctypes.c_ulong.from_buffer(self.event, 40).value))
        return found


class Display:
    """The X server through Xlib itself (ctypes), so that the polls below cost
    no process each: the selection screen's windows are found among the root
    window's children every millisecond, and the agent's popup, once a
    window is mapped, among the viewable windows of its process in that
    window's part of the tree, as xdotool finds them."""

    SELECTION_TITLE = b"Zelko selection"
    VIEWABLE = 2

    def __init__(self):
        x11 = self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        x11.XSetErrorHandler(ERROR_HANDLER)
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)
        self.pid_atom = x11.XInternAtom(self.display, b"_NET_WM_PID", 0)
        self.map_watch = MapWatch(x11)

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
        kind, size, items, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        value = ctypes.POINTER(ctypes.c_ubyte)()
        if self.x11.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 6, ctypes.byref(kind),
                                       ctypes.byref(size), ctypes.byref(items), ctypes.byref(left),
                                       ctypes.byref(value)) != 0 or not value:
            return None
        pid = ctypes.cast(value, ctypes.POINTER(ctypes.c_ulong))[0] if items.value else None
        self.x11.XFree(value)
        return pid

    def name_of(self, window):
        name = ctypes.c_char_p()
        if not self.x11.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return b""
        value = name.value
        self.x11.XFree(name)
        return value

    def windows_shown(self, pid, top=None):
        """The viewable windows of the process (by _NET_WM_PID) at any depth
        of the tree, or of top's part of it (top included), besides the
        selection screen: what xdotool search --onlyvisible --pid lists,
        without starting a process per look."""
        found = []
        waiting = [self.root] if top is None else []
        for child in [] if top is None else [top]:
            attributes = WindowAttributes()
            if self.x11.XGetWindowAttributes(self.display, child, ctypes.byref(attributes)) and \
                    attributes.map_state == self.VIEWABLE:
                if self.pid_of(child) == pid and self.name_of(child) != self.SELECTION_TITLE:
                    found.append(child)
                waiting.append(child)
        while waiting:
            for child in self.children(waiting.pop()):
                attributes = WindowAttributes()
                if not self.x11.XGetWindowAttributes(self.display, child, ctypes.byref(attributes)):
                    continue
                if attributes.map_state != self.VIEWABLE:
                    continue
                if self.pid_of(child) == pid and self.name_of(child) != self.SELECTION_TITLE:
                    found.append(child)
                waiting.append(child)
        return found

    def selection_shown(self):
        """Whether a window titled like the selection screen is mapped: it is
        an override-redirect child of the root window, mapped when shown."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return False
        found = False
        for index in range(count.value):
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.display, children[index], ctypes.byref(name)) and name.value:
                found = found or name.value == self.SELECTION_TITLE
                self.x11.XFree(name)
        if children:
            self.x11.XFree(children)
        return found

    def screenshot(self):
        """The whole screen read from the X server (XGetImage of the root
        window), as the agent's freeze reads it; returns the time it took."""
        width = self.x11.XDisplayWidth(self.display, 0)
        height = self.x11.XDisplayHeight(self.display, 0)
        before = time.perf_counter()
        image = self.x11.XGetImage(self.display, self.root, 0, 0, width, height, 0xFFFFFFFF, 2)
        taken = time.perf_counter() - before
        if not image:
            raise RuntimeError("the X server gave no picture")
        # XDestroyImage is a macro: free the pixels (the pointer after the
        # image's four ints) and the image itself.
        self.x11.XFree(ctypes.c_void_p.from_address(image + 16))
        self.x11.XFree(ctypes.c_void_p(image))
        return taken


class Agent:
    def __init__(self, zelko, port, display):
        self.display = display
        self.home = AgentHome(port, prefix="zelko-bench-")
        self.process = subprocess.Popen([zelko], env=self.home.environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def settle(self):
        """Takes note of the windows the agent shows at rest (its tray icon,
        where a tray docks it), so that only a popup counts as one."""
        self.resting = set(popups(self.pid))
        self.resting_shown = set(self.display.windows_shown(self.pid))

    def popups(self):
        return [window for window in popups(self.pid) if window not in self.resting]

    def popups_shown(self, top=None):
        """The same as popups(), asked of the X server directly; with top,
        only in that window's part of the tree."""
        return [window for window in self.display.windows_shown(self.pid, top) if window not in self.resting_shown]

    def readings_logged(self):
        return sum(1 for line in self.home.log_lines() if line.startswith("zelko server: "))

    def snap_files(self):
        return glob.glob(os.path.join(self.home.temporary, "orvane-*"))

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.home.remove()


def xdotool_alone(runs):
    """How long an xdotool run takes by itself: part of every time below
    starts before xdotool has even connected to the X server."""
    times = []
    for _ in range(runs):
        before = time.perf_counter()
        subprocess.run(["xdotool", "getmouselocation"], capture_output=True)
        times.append(time.perf_counter() - before)
    return times


def snap(agent, server, display):
    """One snap, timed at its two waits, and the popup closed again.
    Returns (hotkey -> selection screen, release -> request,
    release -> popup, release -> reading logged), in seconds."""
    if agent.process.poll() is not None:
        raise RuntimeError(f"the agent exited with status {agent.process.returncode}")
    readings_before = agent.readings_logged()
    arrivals = server.received
    arrivals_before = len(arrivals)

    before = time.perf_counter()
    key = subprocess.Popen(["xdotool", "key", "ctrl+super+t"])
    deadline = before + 10
    while not display.selection_shown():
        if time.perf_counter() > deadline:
            raise Timeout("timed out waiting for the selection screen")
        time.sleep(0.001)
    selection_shown = time.perf_counter() - before
    key.wait()

    time.sleep(0.3)
    drag_without_release(*BOX)
    # The selection screen's own windows were mapped before the drag.
    display.map_watch.mapped(0)
    before = time.perf_counter()
    release = subprocess.Popen(["xdotool", "mouseup", "1"])
    popup_seen = None
    mapped = []
    reading_seen = None
    deadline = before + 15
    while popup_seen is None or reading_seen is None:
        if time.perf_counter() > deadline:
            raise Timeout(f"timed out waiting for the popup (seen: {popup_seen is not None}) and the reading "
                          f"(logged: {reading_seen is not None}), log: {agent.home.log_lines()[-3:]}")
        # Told by the X server as it maps each window, as the anchor's end
        # is seen at once: the time is when the notice of the window that
        # holds the popup was read.
        if popup_seen is None:
            looked_at = len(mapped)
            mapped.extend(display.map_watch.mapped(0.001))
            for index, (mapped_at, window) in enumerate(mapped):
                if agent.popups_shown(window):
                    # A window that held no popup at the first look (mapped
                    # ahead of its content) counts from the look that saw it.
                    popup_seen = (mapped_at if index >= looked_at else time.perf_counter()) - before
                    break
        else:
            time.sleep(0.001)
        if reading_seen is None and agent.readings_logged() > readings_before:
            reading_seen = time.perf_counter() - before
    release.wait()
    if not agent.popups_shown():
        raise RuntimeError("the window mapped for the popup is no longer shown")
    if len(arrivals) != arrivals_before + 1:
        raise RuntimeError(f"{len(arrivals) - arrivals_before} requests reached the server for one snap")
    request = arrivals[arrivals_before][0] - before

    time.sleep(0.3)
    xdotool("key", "Escape")
    wait_for(lambda: not agent.popups(), what="Escape to close the popup")
    wait_for(lambda: not display.selection_shown(), what="the selection screen to close")
    wait_for(lambda: not agent.snap_files(), what="the snap file to go")
    return selection_shown, request, popup_seen, reading_seen


def wait_until_running(process, what):
    """Until the started process has become the program it runs (its name in
    /proc changes at exec), polled every millisecond like the agent's tool."""
    deadline = time.perf_counter() + 10
    while read(f"/proc/{process.pid}/comm").strip() != what:
        if process.poll() is not None or time.perf_counter() > deadline:
            raise Timeout(f"timed out waiting for {what} to run")
        time.sleep(0.001)


def tool_anchor(folder, display):
    """The whole screen read from the X server alone, and the screenshot tool
    with no agent in between: after the same drag in maim, the release until
    maim has written the snap and exited. Returns (X server screenshot,
    release -> tool done), in seconds."""
    path = os.path.join(folder, "anchor.png")
    screenshot = display.screenshot()
    tool = subprocess.Popen(["maim", "-s", "-u", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until_running(tool, "maim")

    time.sleep(0.3)
    drag_without_release(*BOX)
    before = time.perf_counter()
    release = subprocess.Popen(["xdotool", "mouseup", "1"])
    deadline = before + 15
    while tool.poll() is None:
        if time.perf_counter() > deadline:
            tool.kill()
            raise Timeout("timed out waiting for maim to end after the release")
        time.sleep(0.001)
    done = time.perf_counter() - before
    release.wait()
    if tool.returncode != 0 or not os.path.getsize(path):
        raise RuntimeError(f"maim ended with status {tool.returncode} and wrote no snap")
    os.remove(path)
    return screenshot, done


class Tray:
    """The idle anchor: the smallest Qt tray program, in a home of its own."""

    def __init__(self, program, port):
        self.home = AgentHome(port, prefix="zelko-bench-tray-")
        self.process = subprocess.Popen([program], env=self.home.environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.pid = self.process.pid
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        if not ready or self.process.stdout.readline().strip() != "ready":
            self.stop()
            raise Timeout("timed out waiting for the idle tray program to start")

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.home.remove()


def proc_sample(pid):
    """The counters of /proc for the whole process. Context switches and
    on-CPU time are kept per thread: /proc/PID/status counts the main thread
    only, and a sum over the threads alive at each end would go down when a
    thread exits during the window."""
    stat = read(f"/proc/{pid}/stat")
    fields = stat[stat.rindex(")") + 2:].split()
    ticks = int(fields[11]) + int(fields[12])
    switches = {}
    on_cpu = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        count = 0
        for line in read(task + "/status").splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                count += int(line.split()[1])
        switches[os.path.basename(task)] = count
        schedstat = read(task + "/schedstat").split()
        on_cpu[os.path.basename(task)] = int(schedstat[0]) if schedstat else 0
    memory = {}
    for line in read(f"/proc/{pid}/status").splitlines():
        if line.startswith(("VmRSS:", "VmHWM:")):
            memory[line.split(":")[0]] = int(line.split()[1])
    helpers = descendants(pid)
    return {"cpu": ticks / os.sysconf("SC_CLK_TCK"), "on_cpu": on_cpu, "switches": switches,
            "rss": memory.get("VmRSS", 0), "hwm": memory.get("VmHWM", 0), "threads": len(switches),
            "helpers_rss": sum(rss for _, rss in helpers), "helpers": sorted(name for name, _ in helpers)}


def descendants(pid):
    """The agent's helper processes (the reader, the OCR engine, ...) alive
    now: each one's name and VmRSS in KiB. The agent's own figure leaves
    them out, so they are reported beside it."""
    parents = {}
    for entry in glob.glob("/proc/[0-9]*/stat"):
        try:
            stat = read(entry)
        except OSError:
            continue
        if "(" not in stat or ")" not in stat:  # gone while we looked
            continue
        child = int(os.path.basename(os.path.dirname(entry)))
        parents[child] = (int(stat[stat.rindex(")") + 2:].split()[1]), stat[stat.index("(") + 1:stat.rindex(")")])
    found, wanted = [], {pid}
    while True:
        more = {child for child, (parent, _) in parents.items() if parent in wanted and child not in wanted}
        if not more:
            break
        wanted |= more
        for child in more:
            rss = 0
            try:
                for line in read(f"/proc/{child}/status").splitlines():
                    if line.startswith("VmRSS:"):
                        rss = int(line.split()[1])
            except OSError:
                continue
            found.append((parents[child][1], rss))
    return found


def perf_usable():
    try:
        return subprocess.run(["perf", "stat", "-x,", "-e", "context-switches", "--", "true"],
                              capture_output=True, timeout=20).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def idle(pid, seconds, use_perf):
    """One idle window: nothing is sent to the X server meanwhile, so every
    wake-up counted is the agent's own."""
    perf = None
    if use_perf:
        # perf follows threads started during the window, which /proc cannot.
        perf = subprocess.Popen(["perf", "stat", "-x,", "-e", "context-switches,task-clock",
                                 "-p", str(pid), "--", "sleep", str(seconds)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    start = proc_sample(pid)
    began = time.perf_counter()
    if perf:
        report = perf.communicate()[1]
    else:
        time.sleep(seconds)
    end = proc_sample(pid)
    elapsed = time.perf_counter() - began
    # Threads that exit during the window take their last counts with them;
    # perf and the tick count of /proc/PID/stat do not miss those.
    switches = sum(count - start["switches"].get(tid, 0) for tid, count in end["switches"].items())
    on_cpu = sum(ns - start["on_cpu"].get(tid, 0) for tid, ns in end["on_cpu"].items()) / 1e9
    result = {"elapsed": elapsed, "start": start, "end": end, "cpu": end["cpu"] - start["cpu"],
              "on_cpu": on_cpu, "switches": switches, "perf": None}
    if perf:
        counted = {}
        for line in report.splitlines():
            parts = line.split(",")
            if len(parts) >= 3 and parts[2] in ("context-switches", "task-clock"):
                # An event that never fired is reported as "<not counted>".
                try:
                    counted[parts[2]] = float(parts[0])
                except ValueError:
                    counted[parts[2]] = 0.0
        if perf.returncode == 0 and len(counted) == 2:
            result["perf"] = counted
    return result


def milliseconds(seconds):
    return f"{seconds * 1000:.1f} ms"


def mebibytes(kibibytes):
    return f"{kibibytes / 1024:.1f} MiB"


def table(runs, timings, windows, idle_seconds):
    rows = [("measure", "median", "min", "max")]
    for label, values in timings:
        rows.append((label, milliseconds(statistics.median(values)), milliseconds(min(values)),
                     milliseconds(max(values))))
    rows.append(None)
    rows.append((f"idle over {idle_seconds:g} s", *(name for name, _ in windows)))
    for label, show in (
            ("CPU time (utime+stime, 10 ms ticks)", lambda w: milliseconds(w["cpu"])),
            ("on-CPU time (schedstat, live threads)", lambda w: milliseconds(w["on_cpu"])),
            ("wake-ups (context switches, /proc, live threads)", lambda w: f"{w['switches']} ({w['switches'] / w['elapsed']:.2f}/s)"),
            ("wake-ups (context switches, perf)",
             lambda w: f"{w['perf']['context-switches']:.0f} ({w['perf']['context-switches'] / w['elapsed']:.2f}/s)"
             if w["perf"] else "perf unavailable"),
            ("task-clock (perf)", lambda w: f"{w['perf']['task-clock']:.1f} ms" if w["perf"] else "perf unavailable"),
            ("VmRSS start -> end", lambda w: f"{mebibytes(w['start']['rss'])} -> {mebibytes(w['end']['rss'])}"),
            ("VmHWM start -> end", lambda w: f"{mebibytes(w['start']['hwm'])} -> {mebibytes(w['end']['hwm'])}"),
            ("helper processes' VmRSS start -> end",
             lambda w: f"{mebibytes(w['start']['helpers_rss'])} -> {mebibytes(w['end']['helpers_rss'])}"),
            ("helper processes at the start",
             lambda w: ", ".join(w["start"]["helpers"]) or "none"),
            ("threads start -> end", lambda w: f"{w['start']['threads']} -> {w['end']['threads']}")):
        rows.append((label, *(show(window) for _, window in windows)))
    widths = [max(len(row[column]) for row in rows if row and column < len(row))
              for column in range(max(len(row) for row in rows if row))]
    print()
    print(f"Zelko agent, {runs} snaps against an instant loopback server, and the anchors")
    for row in rows:
        if row is None:
            print("-" * (sum(widths) + 3 * (len(widths) - 1)))
            continue
        print("   ".join(cell.ljust(widths[column]) if column == 0 else cell.rjust(widths[column])
                         for column, cell in enumerate(row)))


def summary(window):
    """One idle window's figures for the JSON output."""
    perf = window["perf"]
    return {"seconds": window["elapsed"], "cpu_ms": window["cpu"] * 1000, "on_cpu_ms": window["on_cpu"] * 1000,
            "wakeups_proc": window["switches"],
            "wakeups_perf": perf["context-switches"] if perf else None,
            "task_clock_ms": perf["task-clock"] if perf else None,
            "rss_start_kib": window["start"]["rss"], "rss_end_kib": window["end"]["rss"],
            "hwm_end_kib": window["end"]["hwm"],
            "helpers_rss_start_kib": window["start"]["helpers_rss"],
            "helpers_rss_end_kib": window["end"]["helpers_rss"],
            "helpers_start": window["start"]["helpers"],
            "threads_start": window["start"]["threads"], "threads_end": window["end"]["threads"]}


def main():
    parser = argparse.ArgumentParser(description="Desktop benchmarks of the tray agent.")
    parser.add_argument("zelko", help="path to the zelko binary")
    parser.add_argument("--runs", type=int, default=10, help="snaps to time")
    parser.add_argument("--idle", type=float, default=60, help="seconds of each idle window")
    parser.add_argument("--tray", help="the idle anchor program (default: bench/bench_idle_tray of the build)")
    parser.add_argument("--json", help="also write every figure to this file")
    options = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: run it inside ./scripts/test-session")
    tray_program = options.tray or os.path.join(os.path.dirname(os.path.abspath(options.zelko)), "..", "bench",
                                                "bench_idle_tray")

    server = FakeServer()
    display = Display()
    use_perf = perf_usable()
    reference = xdotool_alone(options.runs)
    windows = []
    try:
        # The anchors run first, while no agent holds the hotkey.
        scratch = AgentHome(server.port, prefix="zelko-bench-anchor-")
        try:
            anchors = []
            for run in range(options.runs):
                anchors.append(tool_anchor(scratch.temporary, display))
                time.sleep(0.3)
        finally:
            scratch.remove()
        if os.access(tray_program, os.X_OK):
            tray = Tray(tray_program, server.port)
            try:
                time.sleep(2)
                print(f"idle window of {options.idle:g} s on the tray anchor...", flush=True)
                windows.append(("tray anchor", idle(tray.pid, options.idle, use_perf)))
            finally:
                tray.stop()
        else:
            print(f"no idle anchor: {tray_program} is missing", flush=True)

        agent = Agent(options.zelko, server.port, display)
        try:
            wait_for(lambda: READY_LINE in agent.home.log_lines(), what="the agent to start")
            # Start-up work that finishes just after the ready line (the tray
            # icon, the settings) should not be counted as idle cost.
            time.sleep(2)
            agent.settle()
            print(f"idle window of {options.idle:g} s on the fresh agent...", flush=True)
            windows.insert(0, ("fresh", idle(agent.pid, options.idle, use_perf)))

            results = []
            for run in range(options.runs):
                results.append(snap(agent, server, display))
                print(f"snap {run + 1}/{options.runs}: selection {milliseconds(results[-1][0])}, "
                      f"popup {milliseconds(results[-1][2])}", flush=True)
                time.sleep(0.5)

            time.sleep(2)
            print(f"idle window of {options.idle:g} s after the snaps...", flush=True)
            windows.insert(1, (f"after {options.runs} snaps", idle(agent.pid, options.idle, use_perf)))
        finally:
            agent.stop()
    except (Timeout, RuntimeError) as error:
        print("FAIL:", error)
        sys.exit(1)
    finally:
        server.stop()

    columns = list(zip(*results))
    anchor_columns = list(zip(*anchors))
    timings = [
        ("xdotool run on its own (reference)", "xdotool_alone", reference),
        ("hotkey -> selection screen visible", "hotkey_to_selection", columns[0]),
        ("anchor: the X server's screenshot alone", "anchor_x_screenshot", anchor_columns[0]),
        ("mouse release -> request at the server", "release_to_request", columns[1]),
        ("mouse release -> popup visible", "release_to_popup", columns[2]),
        ("mouse release -> reading logged", "release_to_reading", columns[3]),
        ("anchor: mouse release -> maim alone done", "anchor_release_to_tool_done", anchor_columns[1]),
    ]
    table(options.runs, [(label, values) for label, _, values in timings], windows, options.idle)
    if options.json:
        names = {"fresh": "agent_fresh", f"after {options.runs} snaps": "agent_after_snaps",
                 "tray anchor": "tray_anchor"}
        figures = {"runs": options.runs, "idle_seconds": options.idle, "perf": use_perf,
                   "timings_ms": {key: {"median": statistics.median(values) * 1000, "min": min(values) * 1000,
                                        "max": max(values) * 1000, "all": [value * 1000 for value in values]}
                                  for _, key, values in timings},
                   "idle": {names[name]: summary(window) for name, window in windows}}
        with open(options.json, "w", encoding="utf-8") as file:
            json.dump(figures, file, indent=2)


main()
