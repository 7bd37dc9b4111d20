#!/usr/bin/env python3
"""Prints the figures of one scripts/bench run as one markdown table: each
measure of Zelko next to its anchor, measured in the same run.

Usage: table.py FOLDER
FOLDER holds the Google Benchmark JSON files (prepare_opencv.json, ocr.json,
readers.json, http.json, popup.json, preview.json, layout.json), agent.json from
bench/agent_bench.py --json, wayland.json from bench/wayland_bench.py
--json, and gnome.json and kde.json from bench/desktops_bench.py --json. A
missing file or a failed benchmark leaves its
cells as "—" or the error, so one broken program does not hide the others."""
import json
import os
import statistics
import sys

DASH = "—"
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(folder, name):
    try:
        with open(os.path.join(folder, name), encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


class Results:
    """One Google Benchmark program's results. With repetitions the median
    stands for a benchmark: it shrugs off the odd run slowed by other work on
    the machine."""

    def __init__(self, data):
        self.data = data or {"benchmarks": [], "context": {}}

    def context(self, key, default=""):
        return self.data.get("context", {}).get(key, default)

    def run(self, name):
        """The entry whose run name is `name` or starts with `name/`."""
        matches = [entry for entry in self.data["benchmarks"]
                   if entry.get("run_name", entry["name"]) == name
                   or entry.get("run_name", entry["name"]).startswith(name + "/")]
        for entry in matches:
            if entry.get("error_occurred"):
                return entry
        for entry in matches:
            if entry.get("aggregate_name") == "median":
                return entry
        singles = [entry for entry in matches if entry.get("run_type", "iteration") == "iteration"]
        return singles[0] if singles else None

    def milliseconds(self, name):
        entry = self.run(name)
        if entry is None or entry.get("error_occurred"):
            return None
        return entry["real_time"] * TO_MS[entry.get("time_unit", "ns")]

    def counter(self, name, counter):
        entry = self.run(name)
        if entry is None or entry.get("error_occurred") or counter not in entry:
            return None
        return entry[counter]

    def error(self, name):
        entry = self.run(name)
        if entry is None:
            return "not run"
        return "failed: " + entry.get("error_message", "") if entry.get("error_occurred") else None


def ms(value):
    if value is None:
        return DASH
    if value >= 1000:
        return f"{value / 1000:.2f} s"
    if value >= 100:
        return f"{value:.0f} ms"
    if value >= 10:
        return f"{value:.1f} ms"
    if value >= 1:
        return f"{value:.2f} ms"
    return f"{value:.3f} ms"


def megabytes(value):
    return DASH if value is None else f"{value:.0f} MB"


def mebibytes(kibibytes):
    return DASH if kibibytes is None else f"{kibibytes / 1024:.1f} MiB"


def count(value):
    return DASH if value is None else f"{value:.0f}"


def ratio(ours, anchor):
    if ours is None or not anchor:
        return DASH
    return f"{ours / anchor:.3g}"


def main():
    folder = sys.argv[1]
    prepare = Results(load(folder, "prepare_opencv.json"))
    ocr = Results(load(folder, "ocr.json"))
    readers = Results(load(folder, "readers.json"))
    http = Results(load(folder, "http.json"))
    popup = Results(load(folder, "popup.json"))
    preview = Results(load(folder, "preview.json"))
    layout = Results(load(folder, "layout.json"))
    agent = load(folder, "agent.json") or {"timings_ms": {}, "idle": {}}

    rows = []

    def row(measure, ours, anchor_text, anchor, show=ms, ours_text=None, anchor_figure_text=None):
        rows.append((measure, ours_text if ours_text is not None else show(ours), anchor_text,
                     anchor_figure_text if anchor_figure_text is not None else show(anchor), ratio(ours, anchor)))

    # Image preparation against OpenCV on the same snap.
    opencv = prepare.context("opencv", "OpenCV")
    for width, height, upscale in ((1440, 900, 2), (2880, 1800, 1)):
        name = f"PrepareAgainstOpenCv/{width}/{height}/{upscale}"
        window = prepare.counter(name, "window")
        block = f"{window:.0f}" if window else DASH
        same = prepare.counter(name, "same_pixels_pct")
        agreement = f"; {same:.1f}% of pixels the same as ours" if same is not None else ""
        enlarged = f", enlarged ×{upscale}" if upscale > 1 else ""
        row(f"image preparation, {width} × {height} snap{enlarged} (`OCR::binarize`: decode, gray, enlarge, "
            f"threshold, PNG)",
            prepare.counter(name, "zelko_ms"),
            f"{opencv} on the same file: `imread`, `cvtColor`, "
            + (f"`resize` ×{upscale} (cubic), " if upscale > 1 else "")
            + f"`adaptiveThreshold` mean, block {block}, C 12, `imwrite` PNG{agreement}",
            prepare.counter(name, "opencv_ms"),
            ours_text=prepare.error(name))
    for width, height, upscale in ((1440, 900, 2), (2880, 1800, 1)):
        name = f"PrepareAgainstOpenCv/{width}/{height}/{upscale}"
        enlarged = f" ×{upscale}" if upscale > 1 else ""
        row(f"peak memory of one preparation, {width} × {height}{enlarged} (fresh process)",
            prepare.counter(name, "zelko_peak_MB"),
            f"the {opencv} steps above in a fresh process of the same program", prepare.counter(name, "opencv_peak_MB"),
            show=megabytes, ours_text=prepare.error(name))
    row("thresholding rule alone, 2880 × 1800 gray, window 81 (`OCR::threshold`)",
        prepare.counter("ThresholdAgainstOpenCv", "zelko_ms"),
        f"{opencv} `adaptiveThreshold` mean on the same pixels", prepare.counter("ThresholdAgainstOpenCv", "opencv_ms"),
        ours_text=prepare.error("ThresholdAgainstOpenCv"))

    # The OCR step against the stock command.
    for scale, size in ((1, "460 × 202"), (2, "920 × 404")):
        name = f"ReadAgainstStock/{scale}"
        read = ocr.counter(name, "read_s")
        stock = ocr.counter(name, "stock_s")
        row(f"OCR step (`OCR::read`: preparation, Tesseract through the program's shared engine, tidying) on a "
            f"{size} snap of three Hebrew lines",
            None if read is None else read * 1000,
            "stock `tesseract IMAGE - -l heb+eng --psm 6` on the same snap",
            None if stock is None else stock * 1000, ours_text=ocr.error(name))

    # The same step through a warm and a cold engine, against the stock command
    # at one thread.
    for scale, size in ((1, "460 × 202"), (2, "920 × 404")):
        name = f"WarmReadAgainstStock/{scale}"
        stock = ocr.counter(name, "stock_one_thread_s")
        for kind, when in (("warm", "engine loaded before the snap, as `OCR::warm()` leaves it"),
                           ("cold", "engine started by the snap itself")):
            seconds = ocr.counter(name, f"{kind}_s")
            row(f"OCR step, {kind} engine (`OCR::readWith` a `WarmEngine`, {when}) on a {size} snap of three "
                f"Hebrew lines",
                None if seconds is None else seconds * 1000,
                "stock `OMP_THREAD_LIMIT=1 tesseract IMAGE - -l heb+eng --psm 6` on the same snap",
                None if stock is None else stock * 1000, ours_text=ocr.error(name))

    # The server's layout reader on a chat: finding the bubbles next to the
    # threshold step, the whole reading next to the plain free reader.
    row("finding a chat's bubbles on a 1440 × 900 JPEG chat snap of nine bubbles (`Layout::findBubbles`)",
        layout.milliseconds("FindBubbles"), "the free reader's thresholding rule on the same snap's gray "
        "(`OCR::threshold`)", layout.milliseconds("Threshold"), ours_text=layout.error("FindBubbles"))
    for argument, how in ((1, "one warm-engine run per bubble"), (0, "one stock-command run over all bubbles")):
        name = f"LayoutReader/{argument}"
        row(f"layout reader on the same chat (`Layout::readChat`, {how}, one translation request, loopback "
            f"translator)",
            layout.milliseconds(name), "the plain free reader on the same snap (`OCR::read` of the whole snap, one "
            "translation request)", layout.milliseconds("PlainReader"), ours_text=layout.error(name))

    # The server reader against a bare POST of the same body.
    encode = readers.milliseconds("EncodeOnly")
    row("server reader on a 2880 × 1800 snap (`Remote::read`: JPEG re-encode, base64, POST, JSON) against an "
        "instant loopback server",
        readers.milliseconds("ServerReader"),
        f"bare libcurl POST of the same body to the same server (the re-encode alone: {ms(encode)})",
        readers.milliseconds("PostOnly"), ours_text=readers.error("ServerReader"))

    # The HTTP client.
    row("HTTP round trip to a loopback server (`Http::send`)", http.milliseconds("RoundTrip"),
        "bare libcurl easy handle, same request, fresh handle each time", http.milliseconds("BareCurlRoundTrip"),
        ours_text=http.error("RoundTrip"))
    row("cancelled request ends after (`Http::send` with a stop token)", http.milliseconds("CancelInFlight"),
        "bare libcurl easy handle aborted from its progress callback", http.milliseconds("BareCurlCancelInFlight"),
        ours_text=http.error("CancelInFlight"))

    # The popup.
    platform = popup.context("qt_platform", "?")
    row(f"build and show a popup of 30 chat messages (Qt {platform})", popup.milliseconds("BuildAndShowChatPopup"),
        "plain Qt frameless tool window, same width, 30 word-wrapped `QLabel`s in a `QScrollArea`, shown the same way",
        popup.milliseconds("PlainQtWindowAnchor"), ours_text=popup.error("BuildAndShowChatPopup"))
    row("both preview PNGs of the same 30 messages (`Preview::show`)", popup.milliseconds("RenderPreviewPngs"),
        DASH, None, ours_text=popup.error("RenderPreviewPngs"))

    # The --preview process.
    row("`zelko --preview` on a 1440 × 900 snap, whole process (server reader on an instant loopback server, "
        "both PNGs)",
        preview.milliseconds("PreviewProcess"), "the same binary's `zelko --version` process (start-up and exit only)",
        preview.milliseconds("VersionProcessAnchor"), ours_text=preview.error("PreviewProcess"))

    # The agent on the test session's X server.
    timings = agent.get("timings_ms", {})

    def median(key):
        return timings.get(key, {}).get("median")

    runs = agent.get("runs", "?")
    row(f"hotkey → selection screen visible (median of {runs})", median("hotkey_to_selection"),
        "the X server's screenshot of the whole screen alone (`XGetImage` of the root window, no key, no agent)",
        median("anchor_x_screenshot"))
    row(f"mouse release → popup visible (median of {runs})", median("release_to_popup"),
        "mouse release → `maim -s` started directly has written the snap and exited", median("anchor_release_to_tool_done"))

    # The agent in the Wayland test session (medians in seconds).
    wayland = load(folder, "wayland.json") or {}

    def wayland_median(key):
        values = wayland.get(key)
        return sorted(values)[len(values) // 2] * 1000 if values else None

    row("Wayland: global shortcut → selection screen mapped",
        wayland_median("shortcut_to_selection"), "the Screenshot portal's shot of the whole desktop alone",
        wayland_median("portal_screenshot"))
    row("Wayland: mouse release → snap at the instant server (the popup opens just before)",
        wayland_median("release_to_request"), "mouse release → `grim -g \"$(slurp)\"` has written the box",
        wayland_median("slurp_grim_release_to_done"))
    row("Wayland: mouse release → popup seen on screen (looked for with grim: an upper bound)",
        wayland_median("release_to_popup_seen"), "mouse release → `grim -g \"$(slurp)\"` has written the box",
        wayland_median("slurp_grim_release_to_done"))

    # The hotkey on GNOME Shell 43 and KDE Plasma 5.27 (lists of seconds from
    # bench/desktops_bench.py), each figure a median with its 90th
    # percentile; the ratio is of the medians.
    def spread(results, key):
        """(median, 90th percentile) in milliseconds, or (None, None)."""
        values = results.get(key)
        if not values:
            return None, None
        ranked = sorted(values)
        return statistics.median(ranked) * 1000, ranked[max(0, -(-len(ranked) * 9 // 10) - 1)] * 1000

    def with_p90(figures):
        median, p90 = figures
        return DASH if median is None else f"{ms(median)} (p90 {ms(p90)})"

    portal_shot = "the Screenshot portal's non-interactive shot of the whole desktop alone, called as a program would"
    for name, title, keys in (("gnome", "GNOME Shell 43", "Ctrl+Super+T, a shortcut of GNOME's keyboard settings "
                                                             "running `zelko --snap`"),
                              ("kde", "KDE Plasma 5.27 (KWin)", "Ctrl+Meta+T, the desktop's global shortcut")):
        results = load(folder, f"{name}.json") or {}
        ours = spread(results, "hotkey_to_selection")
        anchors = [(portal_shot, "portal_screenshot")]
        if name == "kde":
            anchors.append(("KWin's `org.kde.KWin.ScreenShot2` CaptureWorkspace alone, as Zelko calls it there (no "
                            "cursor, native resolution, pixels read from the pipe)", "kwin_screenshot"))
        for anchor_text, key in anchors:
            anchor = spread(results, key)
            row(f"{title}: hotkey ({keys}) → selection screen shown over the whole screen (median of "
                f"{results.get('runs', '?')})", ours[0], anchor_text, anchor[0], ours_text=with_p90(ours),
                anchor_figure_text=with_p90(anchor))

    idle = agent.get("idle", {})
    fresh = idle.get("agent_fresh", {})
    after = idle.get("agent_after_snaps", {})
    tray = idle.get("tray_anchor", {})
    seconds = agent.get("idle_seconds")
    span = f"{seconds:g} s" if seconds else "the idle window"
    anchor_text = "smallest Qt tray program (`QSystemTrayIcon` + 4-entry menu), measured the same way"
    with_perf = agent.get("perf")
    cpu_key = "task_clock_ms" if with_perf else "on_cpu_ms"
    wake_key = "wakeups_perf" if with_perf else "wakeups_proc"

    def both(show, key):
        if key not in fresh:
            return None
        return f"{show(fresh.get(key))} (after {runs} snaps: {show(after.get(key))})"

    row(f"idle agent: CPU time over {span} ({'perf task-clock' if with_perf else 'schedstat'})", fresh.get(cpu_key),
        anchor_text, tray.get(cpu_key), ours_text=both(ms, cpu_key))
    row(f"idle agent: wake-ups over {span} (context switches, {'perf' if with_perf else '/proc'})",
        fresh.get(wake_key), anchor_text, tray.get(wake_key), show=count, ours_text=both(count, wake_key))
    rss = {name: window.get("rss_end_kib") for name, window in (("fresh", fresh), ("after", after), ("tray", tray))}
    row("idle agent: resident memory (VmRSS at the end of the window)",
        None if rss["fresh"] is None else rss["fresh"] / 1024, anchor_text,
        None if rss["tray"] is None else rss["tray"] / 1024,
        show=lambda value: DASH if value is None else f"{value:.1f} MiB",
        ours_text=None if rss["fresh"] is None else f"{mebibytes(rss['fresh'])} (after {runs} snaps: "
                                                      f"{mebibytes(rss['after'])})")

    # Start-up against Flameshot (startup.json from bench/startup_bench.py
    # --json), both taking turns in the same run.
    startup = load(folder, "startup.json") or {}
    versions = startup.get("version_ms", {})
    starts = startup.get("start_ms", {})
    memory = startup.get("idle_uss_kib", {})

    def startup_median(group, key):
        return group.get(key, {}).get("median")

    starts_run = startup.get("runs", "?")
    row(f"`zelko --version`, whole process (median of {2 * starts_run if starts else '?'})",
        startup_median(versions, "zelko"), "`flameshot --version` (Flameshot 12.1, Debian's package), whole process",
        startup_median(versions, "flameshot"))
    flameshot_ready = "Flameshot started the same way until its tray icon is docked in the panel (its readiness point)"
    row(f"agent start → both start-up log lines (\"started, …\", \"screen recording: …, openai key: …\"), "
        f"median of {starts_run}",
        startup_median(starts, "agent_log"), flameshot_ready, startup_median(starts, "flameshot_icon"))
    row(f"agent start → its tray icon docked in the panel (median of {starts_run})",
        startup_median(starts, "agent_icon"), flameshot_ready, startup_median(starts, "flameshot_icon"))
    row("idle agent: private memory (USS, 2 s after its icon docked; its clean library pages count only while no "
        "other program maps them, so it moves with other Qt 6 programs on the machine)",
        startup_median(memory, "agent"), "idle Flameshot, same moment after its start", startup_median(memory, "flameshot"),
        show=mebibytes)
    row("idle agent: private memory it has written (Private_Dirty, same moment)",
        startup_median(memory, "agent_dirty"), "idle Flameshot, same moment after its start",
        startup_median(memory, "flameshot_dirty"), show=mebibytes)

    print("| measure | Zelko | anchor (what it is) | anchor figure | ratio (Zelko / anchor) |")
    print("|---|---|---|---|---|")
    for cells in rows:
        print("| " + " | ".join(cell.replace("|", "\\|") for cell in cells) + " |")


main()
