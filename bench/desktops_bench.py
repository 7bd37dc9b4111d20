#!/usr/bin/python3
"""The agent's hotkey on GNOME Shell 43 and on KDE Plasma 5.27 (KWin),
measured from outside: from the hotkey's key press until the selection
screen is shown over the whole screen. Beside it, anchors measured the same
way in the same run: the Screenshot portal's non-interactive shot of the
whole desktop, called as a program would, alone (what freezing the screen
through the portal cannot go below), and on KDE also KWin's own ScreenShot2
CaptureWorkspace alone, with the options Zelko passes there (the way Zelko
freezes the screen on KWin).

Run it inside the desktop's test session, from the repository root:
    ./scripts/gnome-session -- /usr/bin/python3 bench/desktops_bench.py --desktop gnome build/bin/zelko
    ./scripts/kde-session --app build/bin/zelko --input build/bin/zelko-test-kwin-input -- \\
        /usr/bin/python3 bench/desktops_bench.py --desktop kde build/bin/zelko
Options: --runs N (default 10), --json PATH (each measure's times, in
seconds). Both clocks start just before the T goes down, with the modifiers
already held.

GNOME: Ctrl+Super+T is a custom shortcut of GNOME's keyboard settings running
`zelko --snap` (GNOME 43 has no global shortcuts portal), pressed through
Mutter's remote desktop. The tests' shell extension is asked for the windows
every few milliseconds; the selection screen counts as shown at the first
answer that has it at full-screen size, mapped, opaque and unscaled (no
opening animation left), stamped when that answer arrives.
KDE: Ctrl+Meta+T reaches Zelko's global shortcut through KWin's fake input. A
KWin script stamps, inside KWin, when KWin puts the selection screen on the
screen (its first frame) at full-screen size.

Run as `desktops_bench.py kwin-captures` under the KDE session's copy of
Python that KWin lets take screenshots, it times one CaptureWorkspace for
each line on its input and answers with a line of JSON."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop_support import AgentHome, FakeServer, wait_for  # noqa: E402

THIS = os.path.abspath(__file__)
SELECTION = "Zelko selection"
SCREEN = (0, 0, 1280, 800)


def capture_workspace(bus):
    """KWin's picture of the whole workspace, asked for as Zelko asks
    (no cursor, native resolution, the pixels written to a pipe): the number
    of bytes that came."""
    import dbus
    readable, writable = os.pipe()
    handed = dbus.types.UnixFd(writable)
    os.close(writable)
    chunks = []

    # KWin writes the picture from a thread of its own after it answers; a
    # reader already waiting keeps the pipe from filling up.
    def read():
        while chunk := os.read(readable, 1 << 20):
            chunks.append(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    options = dbus.Dictionary({"include-cursor": False, "native-resolution": True}, signature="sv")
    try:
        results = bus.call_blocking("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                    "CaptureWorkspace", "a{sv}h", (options, handed), timeout=10)
    finally:
        # The pipe ends only once every copy of its writing end is closed.
        os.close(handed.take())
        reader.join(timeout=10)
        os.close(readable)
    size = sum(len(chunk) for chunk in chunks)
    if size != int(results["stride"]) * int(results["height"]):
        raise RuntimeError(f"KWin sent {size} bytes of a picture described as {dict(results)}")
    return size


def serve_kwin_captures():
    import dbus
    bus = dbus.SessionBus()
    for _ in sys.stdin:
        before = time.perf_counter()
        size = capture_workspace(bus)
        print(json.dumps({"seconds": time.perf_counter() - before, "bytes": size}), flush=True)


def portal_alone():
    """The Screenshot portal's shot of the whole desktop, asked for without
    a dialog: the call until its answer (the file is written by then). The
    file is removed afterwards, outside the time."""
    import wayland_support as wl
    before = time.perf_counter()
    answer = wl.portal_screenshot()
    elapsed = time.perf_counter() - before
    if answer is None or answer.response != 0:
        raise RuntimeError(f"the portal gave no shot: {answer}")
    answer.take_file()
    return elapsed


class Gnome:
    """GNOME Shell 43: the keys bound in the keyboard settings, the windows
    from the tests' shell extension."""

    title = "GNOME Shell 43"
    modifiers = ("ctrl", "super")

    def __init__(self, zelko, home):
        import gnome_support as gnome
        self.gnome = gnome
        self.binding = gnome.KeyBinding("<Control><Super>t")
        # What a command run by the desktop needs to reach this agent.
        names = ("HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                 "ZELKO_ENDPOINT", "ZELKO_TRANSLATE_BASE_URL", "OV_TEST_FRESH_MAC")
        self.binding.set_command([zelko, "--snap"], {name: home.environment[name] for name in names
                                                     if name in home.environment})
        self.anchors = {"portal_screenshot": portal_alone}

    def key(self, name, down):
        self.gnome.device().key(name, down)

    def shown_since(self, moment, pid):
        """Waits for the selection screen, looking every 5 ms; the stamp is
        the arrival of the first answer that shows it."""
        deadline = moment + 10
        while time.time() < deadline:
            found = [window for window in self.gnome.windows_of(pid, SELECTION)
                     if window["rect"] == SCREEN and window["shown"]]
            now = time.time()
            if found:
                return now
            time.sleep(0.005)
        raise TimeoutError(f"no selection screen shown; the shell has {self.gnome.windows()}")

    def wait_gone(self, pid):
        wait_for(lambda: not self.gnome.windows_of(pid, SELECTION), what="the selection screen to go")

    def close(self):
        """Nothing to undo: the keybinding goes with the session."""


KWIN_SCRIPT = """
function report(kind, window) {
    const frame = window.frameGeometry;
    callDBus(%s, "/Events", "org.zelko.bench.Windows", "Report", JSON.stringify({
        kind: kind, at: Date.now(), id: String(window.internalId), title: window.caption, pid: window.pid,
        rect: [frame.x, frame.y, frame.width, frame.height]}));
}
workspace.clientAdded.connect(function (window) {
    report("added", window);
    window.frameGeometryChanged.connect(function () { report("geometry", window); });
});
workspace.clientRemoved.connect(function (window) { report("removed", window); });
"""


class Kde:
    """KDE Plasma 5.27: keys through KWin's fake input, the windows as a KWin
    script reports them, stamped inside KWin (milliseconds of the wall
    clock, which this process reads too)."""

    title = "KDE Plasma 5.27"
    modifiers = ("ctrl", "meta")

    def __init__(self, zelko, home):
        import dbus
        import dbus.mainloop.glib
        import dbus.service
        import kde_support as kde
        self.kde = kde
        self.events = []
        events = self.events

        class Receiver(dbus.service.Object):
            @dbus.service.method("org.zelko.bench.Windows", in_signature="s", out_signature="")
            def Report(self, text):
                events.append(json.loads(str(text)))

        # The script's reports are method calls, handled as this process
        # pumps GLib's main context.
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        self.bus = dbus.SessionBus(private=True)
        self.receiver = Receiver(self.bus, "/Events")
        folder = os.environ.get("ZELKO_SCRATCH") or "/tmp"
        path = self.script_path = os.path.join(folder, f"desktops-bench-windows-{os.getpid()}.js")
        with open(path, "w", encoding="utf-8") as file:
            file.write(KWIN_SCRIPT % json.dumps(self.bus.get_unique_name()))
        self.script = f"zelko_bench_windows_{os.getpid()}"
        number = self.bus.call_blocking("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript", "ss",
                                        (path, self.script))
        if number < 0:
            raise RuntimeError("KWin did not load the bench's windows script")
        self.bus.call_blocking("org.kde.KWin", f"/{number}", "org.kde.kwin.Script", "run", "", ())
        self.camera = subprocess.Popen([kde.session_path("bin", "python3-screenshot"), THIS, "kwin-captures"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.anchors = {"portal_screenshot": portal_alone, "kwin_screenshot": self.kwin_alone}

    def key(self, name, down):
        self.kde.device().key(name, down)

    def pump(self):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def selection_events(self, moment, pid):
        return [event for event in list(self.events)
                if event["at"] >= moment * 1000 - 1 and event["pid"] == pid and event["title"] == SELECTION]

    def shown_since(self, moment, pid):
        deadline = time.time() + 10
        while time.time() < deadline:
            self.pump()
            shown = [event for event in self.selection_events(moment, pid)
                     if event["kind"] != "removed" and tuple(event["rect"]) == SCREEN]
            if shown:
                return shown[0]["at"] / 1000
            time.sleep(0.002)
        raise TimeoutError(f"no selection screen shown; KWin reported {self.events[-6:]}")

    def wait_gone(self, pid):
        def gone():
            self.pump()
            last = {}
            for event in self.events:
                if event["pid"] == pid and event["title"] == SELECTION:
                    last[event["id"]] = event["kind"]
            return all(kind == "removed" for kind in last.values())
        wait_for(gone, what="the selection screen to go")

    def kwin_alone(self):
        self.camera.stdin.write("capture\n")
        answer = self.camera.stdout.readline()
        if not answer:
            raise RuntimeError(f"the ScreenShot2 program ended with status {self.camera.wait()}")
        return json.loads(answer)["seconds"]

    def close(self):
        self.camera.stdin.close()
        self.camera.wait(timeout=10)
        self.bus.call_blocking("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", "s",
                               (self.script,))
        os.remove(self.script_path)


DESKTOPS = {"gnome": Gnome, "kde": Kde}


def snap(desktop, pid):
    """One hotkey press until the selection screen is shown (seconds); then
    Escape, and the screen is left as it was."""
    for name in desktop.modifiers:
        desktop.key(name, True)
    time.sleep(0.02)
    before = time.time()
    desktop.key("t", True)
    desktop.key("t", False)
    for name in reversed(desktop.modifiers):
        desktop.key(name, False)
    shown = desktop.shown_since(before, pid) - before
    time.sleep(0.2)
    desktop.key("escape", True)
    desktop.key("escape", False)
    desktop.wait_gone(pid)
    time.sleep(0.3)
    return shown


def percentile(values, share):
    """The value below which share of the values lie (nearest rank)."""
    ranked = sorted(values)
    return ranked[max(0, -(-len(ranked) * share // 100) - 1)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zelko")
    parser.add_argument("--desktop", choices=sorted(DESKTOPS), required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--json")
    options = parser.parse_args()

    server = FakeServer()
    home = AgentHome(server.port)
    desktop = DESKTOPS[options.desktop](options.zelko, home)
    agent = subprocess.Popen([options.zelko], env=home.environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    timings = {"hotkey_to_selection": [], **{name: [] for name in desktop.anchors}}
    try:
        wait_for(lambda: any(line.startswith("started") for line in home.log_lines()), seconds=30,
                 what=lambda: f"the agent to start, log: {home.log_lines()}")
        # The first snap starts what later ones reuse (the portal's backend,
        # KWin's screenshot effect); it is not what is measured.
        snap(desktop, agent.pid)
        for _ in range(options.runs):
            timings["hotkey_to_selection"].append(snap(desktop, agent.pid))
            for name, anchor in desktop.anchors.items():
                timings[name].append(anchor())
    finally:
        agent.kill()
        agent.wait()
        desktop.close()
        server.stop()
        home.remove()
    labels = {"hotkey_to_selection": "hotkey -> selection screen shown",
              "portal_screenshot": "  anchor: the Screenshot portal's shot alone",
              "kwin_screenshot": "  anchor: KWin's ScreenShot2 CaptureWorkspace alone"}
    print(f"{desktop.title}, {options.runs} runs")
    print(f"{'measure':55} {'median':>9} {'p90':>9} {'min':>9} {'max':>9}")
    for key, values in timings.items():
        print(f"{labels[key]:55} {statistics.median(values) * 1000:8.1f}ms {percentile(values, 90) * 1000:8.1f}ms "
              f"{min(values) * 1000:8.1f}ms {max(values) * 1000:8.1f}ms")
    if options.json:
        with open(options.json, "w", encoding="utf-8") as file:
            json.dump(dict(timings, desktop=options.desktop, runs=options.runs), file, indent=1)


if __name__ == "__main__":
    if sys.argv[1:] == ["kwin-captures"]:
        serve_kwin_captures()
    else:
        main()
