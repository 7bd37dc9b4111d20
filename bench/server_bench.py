#!/usr/bin/env python3
"""zelko-server under load on loopback, each figure beside an anchor measured
in the same run.

An nginx (Debian's, bench-only) plays three parts: the instant upstream (the
vision model's chat-completions endpoint, answering a fixed reply at once),
the anchor server (answering the same POST with a fixed JSON body the size of
zelko-server's answer), and a second anchor that passes the same POST on to
the same upstream as a reverse proxy, which is the least any server that
calls the upstream must do on this machine. The load is the client's real request body
for a 2000 x 1250 screenful, sent by wrk with a Lua body and, for the steady
rate, by a small open-loop client here.

    python3 bench/server_bench.py BUILD_DIR [--json FILE] [--quick]

Prints a markdown table; --json keeps the figures. Every request goes to
127.0.0.1 and every loop is bounded in count and time.
"""
import argparse
import concurrent.futures
import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def rss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def wait_listening(port, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def nginx_quote(text):
    return text.replace("\\", "\\\\").replace("'", "\\'")


class Nginx:
    def __init__(self, folder, upstream_port, anchor_port, completion, answer, proxy_port=None):
        self.folder = folder
        os.makedirs(os.path.join(folder, "nginx"), exist_ok=True)
        config = os.path.join(folder, "nginx", "nginx.conf")
        prefix = os.path.join(folder, "nginx")
        with open(config, "w") as out:
            out.write(f"""
worker_processes 2;
error_log {prefix}/error.log;
pid {prefix}/nginx.pid;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    client_max_body_size 16m;
    client_body_buffer_size 1m;
    keepalive_requests 1000000;
    server {{
        listen 127.0.0.1:{upstream_port};
        location / {{ default_type application/json; return 200 '{nginx_quote(completion)}'; }}
    }}
    server {{
        listen 127.0.0.1:{anchor_port};
        location / {{ default_type application/json; return 200 '{nginx_quote(answer)}'; }}
    }}
    upstream model {{
        server 127.0.0.1:{upstream_port};
        keepalive 64;
    }}
    server {{
        listen 127.0.0.1:{proxy_port or free_port()};
        location / {{
            proxy_pass http://model/v1/chat/completions;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
        }}
    }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-p", prefix, "-c", config, "-g", "daemon off;"])
        wait_listening(upstream_port)
        wait_listening(anchor_port)
        if proxy_port:
            wait_listening(proxy_port)

    def pids(self):
        children = subprocess.run(["pgrep", "-P", str(self.process.pid)], capture_output=True, text=True).stdout.split()
        return [self.process.pid] + [int(pid) for pid in children]

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        self.process.wait(timeout=30)


class ZelkoServer:
    def __init__(self, build, folder, upstream_port, extra=(), name="server"):
        environment = dict(os.environ)
        environment.update({"OPENAI_API_KEY": "sk-bench", "OPENAI_BASE_URL": f"http://127.0.0.1:{upstream_port}/v1",
                            "ZELKO_TRANSLATE_BASE_URL": "http://127.0.0.1:9", "TMPDIR": folder})
        self.err = open(os.path.join(folder, f"{name}.err"), "w")
        self.process = subprocess.Popen(
            [os.path.join(build, "bin", "zelko-server"), "--listen", "127.0.0.1:0", "--daily", "1000000", "--rate",
             "1000000", "--in-flight", "8", "--queue", "4096", "--io-threads", "2", *extra],
            env=environment, stdout=subprocess.DEVNULL, stderr=self.err)
        end = time.time() + 30
        while time.time() < end:
            match = re.search(r"listening on 127\.0\.0\.1:(\d+)", open(self.err.name).read())
            if match:
                self.port = int(match.group(1))
                return
            time.sleep(0.05)
        raise RuntimeError("zelko-server did not start: " + open(self.err.name).read())

    def metrics(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        connection.request("GET", "/metrics")
        text = connection.getresponse().read().decode()
        connection.close()
        return text

    def metric(self, name):
        match = re.search("^" + re.escape(name) + r" ([0-9.e+-]+)$", self.metrics(), re.M)
        return float(match.group(1)) if match else 0.0

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=60)


def wrk(port, script, connections, seconds):
    result = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "--timeout", "30s", "-s", script,
                             f"http://127.0.0.1:{port}/api/zelko"], capture_output=True, text=True, timeout=seconds + 60)
    rate = float(re.search(r"Requests/sec:\s+([0-9.]+)", result.stdout).group(1))
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", result.stdout)
    errors = re.search(r"Socket errors: (.*)", result.stdout)
    return rate, int(bad.group(1)) if bad else 0, errors.group(1) if errors else ""


def steady(port, path, body, rate, seconds):
    """Open-loop requests at a fixed rate; the latencies in milliseconds."""
    local = threading.local()

    def one():
        if not hasattr(local, "connection"):
            local.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        start = time.perf_counter()
        local.connection.request("POST", path, body=body, headers={"Content-Type": "application/json"})
        response = local.connection.getresponse()
        response.read()
        if response.status != 200:
            raise RuntimeError(f"HTTP {response.status}")
        return (time.perf_counter() - start) * 1000

    futures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=32) as pool:
        start = time.perf_counter()
        for index in range(int(rate * seconds)):
            delay = start + index / rate - time.perf_counter()
            if delay > 0:
                time.sleep(delay)
            futures.append(pool.submit(one))
    return sorted(future.result() for future in futures)


def percentile(values, share):
    return values[min(len(values) - 1, int(share * len(values)))]


def idle_connections(port, pids, count):
    """Resident memory added per open idle connection, in KiB."""
    before = rss_kib(pids)
    sockets = []
    for _ in range(count):
        sockets.append(socket.create_connection(("127.0.0.1", port)))
    time.sleep(1)
    after = rss_kib(pids)
    for item in sockets:
        item.close()
    return (after - before) / count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--json")
    parser.add_argument("--quick", action="store_true", help="shorter runs, for trying the script")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    seconds = 5 if arguments.quick else 10
    total_requests = 20000 if arguments.quick else 100000
    folder = tempfile.mkdtemp(prefix="zelko-server-bench.")
    rows = []
    subprocess.run([os.path.join(build, "bench", "bench_server_body"), folder], check=True, stdout=subprocess.DEVNULL)
    body = open(os.path.join(folder, "request.json"), "rb").read()
    completion = open(os.path.join(folder, "completion.json")).read()
    answer = open(os.path.join(folder, "answer.json")).read()
    script = os.path.join(folder, "post.lua")
    with open(script, "w") as out:
        out.write('wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n'
                  f'local file = io.open("{folder}/request.json", "rb")\nwrk.body = file:read("*a")\nfile:close()\n')
    upstream_port, anchor_port, proxy_port = free_port(), free_port(), free_port()
    nginx = Nginx(folder, upstream_port, anchor_port, completion, answer, proxy_port)
    server = ZelkoServer(build, folder, upstream_port)
    redis = None
    try:
        # Throughput at 50 and 200 open connections, three rounds each, the
        # anchor and the server taking turns; the medians.
        wrk(server.port, script, 50, 2)
        for connections in (50, 200):
            ours, theirs, proxied, refused = [], [], [], 0
            for _ in range(3):
                rate, bad, errors = wrk(server.port, script, connections, seconds)
                ours.append(rate)
                refused += bad
                theirs.append(wrk(anchor_port, script, connections, seconds)[0])
                proxied.append(wrk(proxy_port, script, connections, seconds)[0])
            rows.append({"measure": f"requests per second, {connections} open connections (wrk, 320 KB POST)",
                         "zelko": statistics.median(ours), "anchor": statistics.median(theirs),
                         "anchor_what": "nginx answering the same POST with a fixed JSON body of the answer's size",
                         "note": f"{refused} answers not 200"})
            rows.append({"measure": f"requests per second, {connections} open connections, against a proxy",
                         "zelko": statistics.median(ours), "anchor": statistics.median(proxied),
                         "anchor_what": "nginx passing the same POST on to the same upstream (keep-alive)",
                         "note": f"the proxy reaches {statistics.median(proxied) / statistics.median(theirs):.2f}x "
                                 "the fixed answer's rate"})

        # The time the server adds to the upstream's own, at 100 requests a
        # second: its answer time next to the same POST sent to the upstream.
        ours = steady(server.port, "/api/zelko", body, 100, seconds * 2)
        theirs = steady(upstream_port, "/v1/chat/completions", body, 100, seconds * 2)
        for name, share in (("p50", 0.5), ("p99", 0.99)):
            rows.append({"measure": f"answer time at 100 requests/s, {name} (ms)", "zelko": percentile(ours, share),
                         "anchor": percentile(theirs, share),
                         "anchor_what": "the same POST straight to the instant upstream",
                         "note": f"added by the server: {percentile(ours, share) - percentile(theirs, share):.2f} ms"})

        # Resident memory over many requests, and per idle connection.
        # Counted from here: the rounds above have served many already.
        first = server.metric('zelko_requests_total{outcome="read"}')

        def served():
            return server.metric('zelko_requests_total{outcome="read"}') - first
        while served() < total_requests * 0.1:
            wrk(server.port, script, 50, 5)
        early = rss_kib([server.process.pid])
        early_count = served()
        rounds = 0
        while served() < total_requests and rounds < 200:
            wrk(server.port, script, 50, 10)
            rounds += 1
        late = rss_kib([server.process.pid])
        late_count = served()
        nginx_rss = rss_kib(nginx.pids())
        rows.append({"measure": f"resident memory after {int(early_count)} and after {int(late_count)} more requests (MiB)",
                     "zelko": late / 1024, "anchor": early / 1024, "anchor_what": "the same server after the first tenth",
                     "note": f"growth {100 * (late - early) / early:.1f} %; nginx (2 workers) {nginx_rss / 1024:.1f} MiB"})
        rows.append({"measure": "resident memory per open idle connection (KiB, 4000 connections)",
                     "zelko": idle_connections(server.port, [server.process.pid], 4000),
                     "anchor": idle_connections(anchor_port, nginx.pids(), 4000),
                     "anchor_what": "nginx, the same 4000 idle connections", "note": ""})

        # The counters' share of each request, in process and in Redis.
        shares = {}
        for name in ("in process", "redis"):
            server.stop()
            extra = ()
            if name == "redis":
                redis = subprocess.Popen(["redis-server", "--port", "0", "--unixsocket", f"{folder}/redis.sock", "--save",
                                          "", "--appendonly", "no", "--dir", folder], stdout=subprocess.DEVNULL)
                for _ in range(200):
                    if os.path.exists(f"{folder}/redis.sock"):
                        break
                    time.sleep(0.05)
                extra = ("--redis", f"unix://{folder}/redis.sock")
            server = ZelkoServer(build, folder, upstream_port, extra, name.replace(" ", "-"))
            rate = wrk(server.port, script, 50, seconds)[0]
            counting = server.metric("zelko_counter_duration_seconds_sum")
            steps = server.metric("zelko_counter_duration_seconds_count")
            requests = server.metric("zelko_request_duration_seconds_sum")
            shares[name] = (100 * counting / requests if requests else 0, 1e6 * counting / steps if steps else 0, rate)
        rows.append({"measure": "share of each request's time spent on the counters (%)", "zelko": shares["redis"][0],
                     "anchor": shares["in process"][0], "anchor_what": "the same server with its counters in the process",
                     "note": f"one count step {shares['redis'][1]:.0f} µs in Redis (Unix socket), "
                             f"{shares['in process'][1]:.1f} µs in process; {shares['redis'][2]:.0f} vs "
                             f"{shares['in process'][2]:.0f} requests/s"})
    finally:
        server.stop()
        nginx.stop()
        if redis:
            redis.terminate()
            redis.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)

    print("| measure | zelko-server | anchor (what it is) | anchor figure | ratio | note |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        ratio = row["zelko"] / row["anchor"] if row["anchor"] else float("nan")
        print(f"| {row['measure']} | {row['zelko']:.3g} | {row['anchor_what']} | {row['anchor']:.3g} | {ratio:.3g} | {row['note']} |")
    if arguments.json:
        with open(arguments.json, "w") as out:
            json.dump(rows, out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
