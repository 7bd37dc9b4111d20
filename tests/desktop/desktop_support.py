"""What the desktop tests and the agent benchmark share: a loopback stand-in
for the translation server, a throw-away home for one agent, waiting for a
condition, and driving the X server with xdotool."""
import atexit
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

READING = {"kind": "chat", "items": [
    {"sender": "Dana", "phone": "", "time": "10:41", "mine": False, "original": "שלום, מה שלומך?", "english": "Hi, how are you?"},
    {"sender": "", "phone": "", "time": "10:42", "mine": True, "original": "בסדר", "english": "Fine"}]}
# The log line the agent writes once its hotkey is armed.
READY_LINE = "started, Ctrl+Super+T ready"


class Timeout(Exception):
    pass


def wait_for(condition, seconds=10.0, what="condition", pause=0.05):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(pause)
    raise Timeout("timed out waiting for " + (what() if callable(what) else what))


def windows_of(windows, pid=None, title=None):
    """Of a desktop's windows (each a dict with "pid" and "title"), those of
    pid and title."""
    return [window for window in windows
            if (pid is None or window["pid"] == pid) and (title is None or window["title"] == title)]


def wait_for_window(windows, pid=None, title=None, condition=lambda window: True, seconds=10.0):
    """The first window of pid and title for which condition holds, once
    there is one; windows() lists the desktop's windows."""
    found = []

    def seen():
        found[:] = [window for window in windows_of(windows(), pid, title) if condition(window)]
        return bool(found)

    wait_for(seen, seconds, what=lambda: f"a window of pid {pid} titled {title!r}; there are {windows()}")
    return found[0]


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


# The title of the selection screen's windows, one per screen.
SELECTION_TITLE = "Zelko selection"


def visible_windows(pid):
    return [line for line in xdotool("search", "--onlyvisible", "--pid", str(pid)).split() if line]


def selecting(pid):
    """The agent's selection windows on screen."""
    return [window for window in visible_windows(pid) if xdotool("getwindowname", window).strip() == SELECTION_TITLE]


def popups(pid):
    """Visible windows of the agent's process, besides the selection screen."""
    return [window for window in visible_windows(pid) if xdotool("getwindowname", window).strip() != SELECTION_TITLE]


def drag_without_release(x0, y0, x1, y1):
    """A drag of 20 steps of 15 ms, short of the release, so that a benchmark
    can time the release on its own."""
    xdotool("mousemove", str(x0), str(y0))
    time.sleep(0.15)
    xdotool("mousedown", "1")
    for step in range(1, 21):
        time.sleep(0.015)
        xdotool("mousemove", str(x0 + (x1 - x0) * step // 20), str(y0 + (y1 - y0) * step // 20))
    time.sleep(0.1)


def drag(x0, y0, x1, y1):
    drag_without_release(x0, y0, x1, y1)
    xdotool("mouseup", "1")


class JsonService:
    """A stand-in service on a free loopback port: every POST is answered at
    once with the JSON that answer(path, body, arrived) gives for the
    request, arrived being when its headers came (time.perf_counter)."""

    def __init__(self, answer):
        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                arrived = time.perf_counter()
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                reply = json.dumps(answer(self.path, body, arrived)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class FakeServer(JsonService):
    """The translation server on a free loopback port, answering every POST at
    once with reading (READING unless another is given). received holds
    (arrival on time.perf_counter, path, body) per request, in the order they
    arrived."""

    def __init__(self, reading=READING):
        received = self.received = []

        def answer(path, body, arrived):
            received.append((arrived, path, body))
            return {"ok": True, "reading": reading}
        super().__init__(answer)


class AgentHome:
    """Folders of one agent's own: a home with its log folder and temporary
    folder, and a private runtime folder, so that agents in different homes
    do not see each other as a running copy. Unless first_start, the home's
    settings say that Zelko has started before, so the first start's welcome
    window stays away from tests that count the agent's windows. environment
    points the server
    reader at the fake server and the web-translate service at an unused
    loopback port, so a failing server reader could never fall through to a
    real service, and only the (fresh) keyring is asked for a key."""

    def __init__(self, port, prefix="zelko-", first_start=False):
        self.home = tempfile.mkdtemp(prefix=prefix)
        if not first_start:
            settings = os.path.join(self.home, ".config", "zelko")
            os.makedirs(settings)
            with open(os.path.join(settings, "settings.json"), "w", encoding="utf-8") as file:
                json.dump({"loginAsked": True}, file)
        self.temporary = os.path.join(self.home, "tmp")
        os.makedirs(self.temporary)
        os.makedirs(os.path.join(self.home, "Library", "Logs"))
        self.runtime = tempfile.mkdtemp(prefix=prefix + "runtime-")
        os.chmod(self.runtime, 0o700)
        # Gone when the test ends, however it ends; remove() may come first.
        atexit.register(self.remove)
        self.log_path = os.path.join(self.home, "Library", "Logs", "Orvane.log")
        self.environment = dict(os.environ, HOME=self.home, TMPDIR=self.temporary,
                                XDG_CONFIG_HOME=os.path.join(self.home, ".config"), XDG_RUNTIME_DIR=self.runtime,
                                OV_TEST_FRESH_MAC="1", ZELKO_ENDPOINT=f"http://127.0.0.1:{port}/api/zelko",
                                ZELKO_TRANSLATE_BASE_URL="http://127.0.0.1:9")

    def log_lines(self):
        """The log's messages, without the time stamp in front of each."""
        return [line.split(" ", 3)[3] for line in read(self.log_path).splitlines() if line.count(" ") >= 3]

    def remove(self):
        for folder in (self.home, self.runtime):
            shutil.rmtree(folder, ignore_errors=True)
