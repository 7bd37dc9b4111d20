"""What the desktop tests and the agent benchmark share: a loopback stand-in
for the translation server, a throw-away home for one agent, waiting for a
condition, driving the X server with xdotool, how well an icon stands out on
a panel, and writing a picture as PNG."""
import atexit
import json
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import zlib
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


class ScreenPicture:
    """The X screen as maim sees it, read from its BMP; a copy of the file
    goes to keep when given, for a person to look at."""

    def __init__(self, keep=None):
        import struct
        self.data = subprocess.run(["maim", "--hidecursor", "-f", "bmp"], capture_output=True, check=True, timeout=10).stdout
        if keep:
            with open(keep, "wb") as file:
                file.write(self.data)
        self.offset, = struct.unpack_from("<I", self.data, 10)
        self.width, height = struct.unpack_from("<ii", self.data, 18)
        # A positive height stores the bottom row first.
        self.bottom_up = height > 0
        self.height = abs(height)
        self.size = struct.unpack_from("<H", self.data, 28)[0] // 8
        self.stride = (self.width * self.size + 3) // 4 * 4

    def pixel(self, x, y):
        """(red, green, blue) at a point, in screen pixels from the top left."""
        row = self.height - 1 - y if self.bottom_up else y
        at = self.offset + row * self.stride + x * self.size
        blue, green, red = self.data[at:at + 3]
        return red, green, blue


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
    """Folders of one agent's own: a home with its temporary folder and its
    state folder (where the agent makes its log), and a private runtime folder, so that agents in different homes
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
        self.runtime = tempfile.mkdtemp(prefix=prefix + "runtime-")
        os.chmod(self.runtime, 0o700)
        # Gone when the test ends, however it ends; remove() may come first.
        atexit.register(self.remove)
        self.state = os.path.join(self.home, ".local", "state")
        self.log_path = os.path.join(self.state, "zelko", "zelko.log")
        self.environment = dict(os.environ, HOME=self.home, TMPDIR=self.temporary,
                                XDG_CONFIG_HOME=os.path.join(self.home, ".config"), XDG_STATE_HOME=self.state,
                                XDG_RUNTIME_DIR=self.runtime,
                                OV_TEST_FRESH_MAC="1", ZELKO_ENDPOINT=f"http://127.0.0.1:{port}/api/zelko",
                                ZELKO_TRANSLATE_BASE_URL="http://127.0.0.1:9")

    def log_lines(self):
        """The log's messages, without the time stamp in front of each."""
        return [line.split(" ", 3)[3] for line in read(self.log_path).splitlines() if line.count(" ") >= 3]

    def remove(self):
        for folder in (self.home, self.runtime):
            shutil.rmtree(folder, ignore_errors=True)


def luminance(rgb):
    """WCAG's relative luminance of an (r, g, b) colour of bytes."""
    def linear(channel):
        channel /= 255
        return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(channel) for channel in rgb[:3])
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(one, other):
    """The contrast ratio of two colours, 1 to 21."""
    lighter, darker = sorted((luminance(one), luminance(other)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def box_of(points):
    """(left, top, width, height) of the points, or None for none."""
    if not points:
        return None
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def icon_on_panel(width, height, pixel, panel):
    """How an icon stands out on a panel of one flat colour, from a picture
    of the panel (pixel(x, y) gives (r, g, b)): the icon is every pixel that
    differs from the panel by more than a trace, and a person makes out those
    of its pixels that differ from the panel by 3 to 1 or more, WCAG's least
    contrast for a graphic. Returns (the icon's box, the box of the pixels
    made out, how many those are, the highest contrast among them), or None
    when nothing is drawn on the panel."""
    drawn, seen, best = [], [], 1.0
    for y in range(height):
        for x in range(width):
            colour = pixel(x, y)
            if max(abs(a - b) for a, b in zip(colour, panel)) <= 8:
                continue
            drawn.append((x, y))
            ratio = contrast(colour, panel)
            best = max(best, ratio)
            if ratio >= 3:
                seen.append((x, y))
    if not drawn:
        return None
    return box_of(drawn), box_of(seen), len(seen), best


def stands_out(measure):
    """Whether an icon measured by icon_on_panel can be found on its panel:
    the pixels a person makes out trace most of the icon's width and height
    and cover a tenth of its box at least. A description otherwise."""
    if measure is None:
        return "nothing is drawn on the panel"
    box, seen, count, best = measure
    if seen is None or seen[2] < box[2] * 0.7 or seen[3] < box[3] * 0.6 or count < box[2] * box[3] / 10:
        return f"the icon ({box[2]} x {box[3]}) hardly stands out: {count} pixels at 3:1 or more, spanning " \
               f"{seen[2:] if seen else None}, the highest contrast {best:.2f}"
    return None


def keep_picture(name, data):
    """Keeps a picture a test took, for a person to look at, in the folder
    $ZELKO_TEST_PICTURES names; its path, or None when none is named."""
    folder = os.environ.get("ZELKO_TEST_PICTURES")
    if not folder:
        return None
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(data)
    return path


def write_png(path, width, height, row_at):
    """Writes an RGB picture as PNG; row_at(y) gives the row's bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    raw = b"".join(b"\0" + row_at(y) for y in range(height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
