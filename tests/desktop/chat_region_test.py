#!/usr/bin/env python3
"""A chat read without any model, end to end: a group chat shown on the test
session's X server, snapped by `zelko --region` whose server reader points at
a zelko-server with no key, which reads it with its layout reader and a
loopback stand-in for the web-translate service. The popup must show one
entry per bubble, in order, with each sender's name, "Me" for the user's own
message, and each bubble's English apart from the next.
Usage: chat_region_test.py ZELKO ZELKO-SERVER CHAT-PICTURE SHOW-PICTURE"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
from desktop_support import AgentHome, JsonService, wait_for  # noqa: E402

ZELKO, SERVER, CHAT_PICTURE, SHOW_PICTURE = sys.argv[1:5]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


class Translator(JsonService):
    """The web-translate service on loopback: each line of the text becomes
    "EN<line>", one segment a line, as Google answers a text of several
    lines. requests counts the texts it was asked for."""

    def __init__(self):
        self.requests = 0

        def answer(path, body, arrived):
            self.requests += 1
            lines = urllib.parse.parse_qs(body.decode()).get("q", [""])[0].split("\n")
            ends = ["\n"] * (len(lines) - 1) + [""]
            return [[[f"EN<{line}>{end}", line + end, None, None, 10] for line, end in zip(lines, ends)], None, "iw"]
        super().__init__(answer)
        self.url = f"http://127.0.0.1:{self.port}"


def start_server(translator, home):
    """zelko-server with no key on a free loopback port; gives the process
    and the port it says it listens on."""
    environment = dict(os.environ, HOME=home, ZELKO_TRANSLATE_BASE_URL=translator.url,
                       OPENAI_BASE_URL="http://127.0.0.1:9/v1")
    environment.pop("OPENAI_API_KEY", None)
    server = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0"], env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    port = []

    def watch():
        for line in server.stderr:
            found = re.search(r"listening on 127\.0\.0\.1:([0-9]+)", line)
            if found and not port:
                port.append(int(found.group(1)))
    threading.Thread(target=watch, daemon=True).start()
    wait_for(lambda: port or server.poll() is not None, seconds=20, what="zelko-server to listen")
    if not port:
        fail(f"zelko-server ended with status {server.returncode} before listening")
    return server, port[0]


def readings_counted(port):
    """The server's count of readings by kind and reader, from /metrics."""
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=10) as answer:
        text = answer.read().decode()
    return {found.group(1, 2): int(found.group(3)) for found in
            re.finditer(r'^zelko_readings_total\{kind="(\w+)",reader="(\w+)"\} ([0-9]+)$', text, re.M)}


def main():
    scratch = tempfile.mkdtemp(prefix="zelko-chat-")
    picture = os.path.join(scratch, "chat.png")
    drawn = subprocess.run([CHAT_PICTURE, picture], capture_output=True, text=True, timeout=60)
    if drawn.returncode != 0:
        fail(f"chat_picture: {drawn.stderr}")
    expected = drawn.stdout.splitlines()
    with open(picture, "rb") as file:
        width, height = struct.unpack(">II", file.read(24)[16:24])  # the PNG's header chunk

    translator = Translator()
    server, port = start_server(translator, scratch)
    shown = subprocess.Popen([SHOW_PICTURE, picture, "100", "100"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    home = AgentHome(port)
    try:
        if shown.stdout.readline().strip() != "ready":
            fail("the chat was not shown on the screen")
        result = subprocess.run([ZELKO, "--region", f"100,100,{width},{height}"], env=home.environment,
                                capture_output=True, text=True, timeout=120)
        lines = result.stdout.splitlines()
        if result.returncode != 0 or len(lines) < 3 or not lines[2].startswith("popup: ("):
            fail(f"--region printed {lines} with status {result.returncode}: {result.stderr}")
        entries = [line for line in lines[3:] if line]
        if entries != expected:
            fail("the popup's entries differ:\n" + "\n".join(f"  got {got!r}\n want {want!r}"
                                                           for got, want in zip(entries + [""] * 9, expected)))
        # Every bubble's English came in one request: the lines were kept.
        if translator.requests != 1:
            fail(f"the server asked the translator {translator.requests} times for one chat")
        counted = readings_counted(port)
        if counted.get(("chat", "layout")) != 1 or sum(counted.values()) != 1:
            fail(f"the server counted its readings as {counted}, not one chat by the layout reader")
    finally:
        shown.stdin.close()
        shown.wait(10)
        server.terminate()
        server.wait(30)
        home.remove()
        subprocess.run(["rm", "-rf", scratch])
    if server.returncode != 0:
        fail(f"zelko-server ended with status {server.returncode} on SIGTERM")
    print("chat region test passed")


main()
