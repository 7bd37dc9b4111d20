#!/usr/bin/env python3
"""The tray agent's desktop costs, measured from outside the way a person
would meet them: the hotkey until the screenshot tool runs, the mouse release
at the end of a drag until the popup is on screen, and what the agent costs
while it sits idle (CPU time, wake-ups, resident memory).

Run it from the repository root inside the throw-away desktop session:
    ./scripts/test-session python3 bench/agent_bench.py build/bin/zelko
Options: --runs N (snaps to time, default 10), --idle SECONDS (length of each
idle window, default 60). It needs xdotool and maim; perf is used when present.
The server reader is pointed at a loopback fake that answers at once, so the
times are the agent's own and no request leaves the machine."""
import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

READING = {"kind": "chat", "items": [
    {"sender": "Dana", "phone": "", "time": "10:41", "mine": False, "original": "שלום, מה שלומך?", "english": "Hi, how are you?"},
    {"sender": "", "phone": "", "time": "10:42", "mine": True, "original": "בסדר", "english": "Fine"}]}
READY_LINE = "started, ctrl+cmd+T ready"
BOX = (200, 200, 640, 420)

# When each request reached the fake server, on the same clock as the bench.
arrivals = []


class Server(BaseHTTPRequestHandler):
    def do_POST(self):
        arrivals.append(time.perf_counter())
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = json.dumps({"ok": True, "reading": READING}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


class Timeout(Exception):
    pass


def wait_for(condition, seconds=10.0, what="condition", pause=0.05):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(pause)
    raise Timeout("timed out waiting for " + (what() if callable(what) else what))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def popups(pid):
    """Visible windows of the agent's process."""
    return [line for line in xdotool("search", "--onlyvisible", "--pid", str(pid)).split() if line]


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


def comm_is_maim(pid):
    return read(f"/proc/{pid}/comm").strip() == "maim"


def tools(agent_pid):
    """Screenshot tools started by the agent. Its children are read from /proc
    rather than with pgrep because the hotkey timing polls this every
    millisecond and a process per poll would compete with the agent for the
    two cores; a full /proc scan is the fallback for kernels without the
    children files."""
    tasks = glob.glob(f"/proc/{agent_pid}/task/*/children")
    if tasks:
        children = " ".join(read(path) for path in tasks).split()
    else:
        children = [name for name in os.listdir("/proc") if name.isdigit()]
    return [pid for pid in children if comm_is_maim(pid)]


def drag_without_release(x0, y0, x1, y1):
    """The drag of the desktop tests (20 steps of 15 ms), short of the
    release, so that the release can be timed on its own."""
    xdotool("mousemove", str(x0), str(y0))
    time.sleep(0.15)
    xdotool("mousedown", "1")
    for step in range(1, 21):
        time.sleep(0.015)
        xdotool("mousemove", str(x0 + (x1 - x0) * step // 20), str(y0 + (y1 - y0) * step // 20))
    time.sleep(0.1)


class Agent:
    def __init__(self, zelko, port):
        home = tempfile.mkdtemp(prefix="zelko-bench-")
        self.temporary = os.path.join(home, "tmp")
        os.makedirs(self.temporary)
        os.makedirs(os.path.join(home, "Library", "Logs"))
        runtime = tempfile.mkdtemp(prefix="zelko-bench-runtime-")
        self.folders = (home, runtime)
        os.chmod(runtime, 0o700)
        # The translator's base is an unused loopback port so that a failing
        # server reader could never fall through to a real service.
        environment = dict(os.environ, HOME=home, TMPDIR=self.temporary,
                           XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                           OV_TEST_FRESH_MAC="1", ZELKO_ENDPOINT=f"http://127.0.0.1:{port}/api/zelko",
                           ZELKO_TRANSLATE_BASE_URL="http://127.0.0.1:9")
        self.log_path = os.path.join(home, "Library", "Logs", "Orvane.log")
        self.process = subprocess.Popen([zelko], env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def log_lines(self):
        return [line.split(" ", 3)[3] for line in read(self.log_path).splitlines() if line.count(" ") >= 3]

    def readings_logged(self):
        return sum(1 for line in self.log_lines() if line.startswith("zelko server: "))

    def snap_files(self):
        return glob.glob(os.path.join(self.temporary, "orvane-*"))

    def stop(self):
        self.process.kill()
        self.process.wait()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)


def xdotool_alone(runs):
    """How long an xdotool run takes by itself: part of every time below
    starts before xdotool has even connected to the X server."""
    times = []
    for _ in range(runs):
        before = time.perf_counter()
        subprocess.run(["xdotool", "getmouselocation"], capture_output=True)
        times.append(time.perf_counter() - before)
    return times


def snap(agent):
    """One snap, timed at its two waits, and the popup closed again.
    Returns (hotkey -> tool, release -> request, release -> popup,
    release -> reading logged), in seconds."""
    if agent.process.poll() is not None:
        raise RuntimeError(f"the agent exited with status {agent.process.returncode}")
    readings_before = agent.readings_logged()
    arrivals_before = len(arrivals)

    before = time.perf_counter()
    key = subprocess.Popen(["xdotool", "key", "ctrl+super+t"])
    deadline = before + 10
    while not tools(agent.pid):
        if time.perf_counter() > deadline:
            raise Timeout("timed out waiting for the screenshot tool")
        time.sleep(0.001)
    tool_started = time.perf_counter() - before
    key.wait()

    # The tool needs a moment to grab the pointer before the drag counts.
    time.sleep(0.3)
    drag_without_release(*BOX)
    before = time.perf_counter()
    release = subprocess.Popen(["xdotool", "mouseup", "1"])
    popup_seen = None
    reading_seen = None
    deadline = before + 15
    while popup_seen is None or reading_seen is None:
        if time.perf_counter() > deadline:
            raise Timeout(f"timed out waiting for the popup (seen: {popup_seen is not None}) and the reading "
                          f"(logged: {reading_seen is not None}), log: {agent.log_lines()[-3:]}")
        if popup_seen is None and popups(agent.pid):
            popup_seen = time.perf_counter() - before
        if reading_seen is None and agent.readings_logged() > readings_before:
            reading_seen = time.perf_counter() - before
        time.sleep(0.001)
    release.wait()
    if len(arrivals) != arrivals_before + 1:
        raise RuntimeError(f"{len(arrivals) - arrivals_before} requests reached the server for one snap")
    request = arrivals[arrivals_before] - before

    time.sleep(0.3)
    xdotool("key", "Escape")
    wait_for(lambda: not popups(agent.pid), what="Escape to close the popup")
    wait_for(lambda: not tools(agent.pid), what="the screenshot tool to end")
    wait_for(lambda: not agent.snap_files(), what="the snap file to go")
    return tool_started, request, popup_seen, reading_seen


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
    return {"cpu": ticks / os.sysconf("SC_CLK_TCK"), "on_cpu": on_cpu, "switches": switches,
            "rss": memory.get("VmRSS", 0), "hwm": memory.get("VmHWM", 0), "threads": len(switches)}


def perf_usable():
    try:
        return subprocess.run(["perf", "stat", "-x,", "-e", "context-switches", "--", "true"],
                              capture_output=True, timeout=20).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def idle(agent, seconds, use_perf):
    """One idle window: nothing is sent to the X server meanwhile, so every
    wake-up counted is the agent's own."""
    perf = None
    if use_perf:
        # perf follows threads started during the window, which /proc cannot.
        perf = subprocess.Popen(["perf", "stat", "-x,", "-e", "context-switches,task-clock",
                                 "-p", str(agent.pid), "--", "sleep", str(seconds)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    start = proc_sample(agent.pid)
    began = time.perf_counter()
    if perf:
        report = perf.communicate()[1]
    else:
        time.sleep(seconds)
    end = proc_sample(agent.pid)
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
    rows.append((f"idle agent over {idle_seconds:g} s", *(name for name, _ in windows)))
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
            ("threads start -> end", lambda w: f"{w['start']['threads']} -> {w['end']['threads']}")):
        rows.append((label, *(show(window) for _, window in windows)))
    widths = [max(len(row[column]) for row in rows if row and column < len(row))
              for column in range(max(len(row) for row in rows if row))]
    print()
    print(f"Zelko agent, {runs} snaps against an instant loopback server")
    for row in rows:
        if row is None:
            print("-" * (sum(widths) + 3 * (len(widths) - 1)))
            continue
        print("   ".join(cell.ljust(widths[column]) if column == 0 else cell.rjust(widths[column])
                         for column, cell in enumerate(row)))


def main():
    parser = argparse.ArgumentParser(description="Desktop benchmarks of the tray agent.")
    parser.add_argument("zelko", help="path to the zelko binary")
    parser.add_argument("--runs", type=int, default=10, help="snaps to time")
    parser.add_argument("--idle", type=float, default=60, help="seconds of each idle window")
    options = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("no DISPLAY: run it inside ./scripts/test-session")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    use_perf = perf_usable()
    reference = xdotool_alone(options.runs)

    agent = Agent(options.zelko, server.server_port)
    try:
        wait_for(lambda: READY_LINE in agent.log_lines(), what="the agent to start")
        # Start-up work that finishes just after the ready line (the tray
        # icon, the settings) should not be counted as idle cost.
        time.sleep(2)
        print(f"idle window of {options.idle:g} s on the fresh agent...", flush=True)
        fresh = idle(agent, options.idle, use_perf)

        results = []
        for run in range(options.runs):
            results.append(snap(agent))
            print(f"snap {run + 1}/{options.runs}: tool {milliseconds(results[-1][0])}, "
                  f"popup {milliseconds(results[-1][2])}", flush=True)
            time.sleep(0.5)

        time.sleep(2)
        print(f"idle window of {options.idle:g} s after the snaps...", flush=True)
        after = idle(agent, options.idle, use_perf)
    except (Timeout, RuntimeError) as error:
        print("FAIL:", error)
        sys.exit(1)
    finally:
        agent.stop()
        server.shutdown()

    columns = list(zip(*results))
    table(options.runs, [
        ("xdotool run on its own (reference)", reference),
        ("hotkey -> screenshot tool started", columns[0]),
        ("mouse release -> request at the server", columns[1]),
        ("mouse release -> popup visible", columns[2]),
        ("mouse release -> reading logged", columns[3]),
    ], [("fresh", fresh), (f"after {options.runs} snaps", after)], options.idle)


main()
