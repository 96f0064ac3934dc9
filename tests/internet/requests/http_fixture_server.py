#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Loopback HTTP server for the request tests.

Serves files from --root, plus a few fixed paths that show edge cases, and
records request N in --log as N.txt (method, path, user agent and content
type, one per line) and N.body (the body as received). Prints the chosen
port on its first line of output, then serves until killed.
"""
import argparse
import http.server
import os
import threading
import time
import urllib.parse

count = 0
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self, body=b""):
        global count
        with lock:
            count += 1
            n = count
        meta = [self.command, self.path, self.headers.get("User-Agent", ""),
                self.headers.get("Content-Type", "")]
        with open(f"{args.log}/{n}.body", "wb") as f:
            f.write(body)
        # The .txt appears last, so a reader never sees half a record.
        with open(f"{args.log}/{n}.tmp", "w", encoding="latin-1") as f:
            f.write("\n".join(meta) + "\n")
        os.rename(f"{args.log}/{n}.tmp", f"{args.log}/{n}.txt")

    def reply(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        self.record()
        if url.path == "/bytes":
            n = int(query.get("n", ["0"])[0])
            return self.reply(200, bytes(65 + i % 26 for i in range(n)))
        if url.path == "/zero":
            return self.reply(200, b"before\x00after")
        if url.path == "/missing":
            return self.reply(404, b"no such page")
        if url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/hello.txt")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if url.path == "/dated":
            # Any web server's answer: no time line, the time in its Date header.
            body = b"<html><title>Hello</title></html>"
            self.send_response_only(200)
            self.send_header("Date", query.get("date", ["Sun, 03 Jan 2027 04:50:07 GMT"])[0])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return None
        if url.path == "/silent":
            # Accepts, then never answers (bounded, so nothing outlives a run).
            time.sleep(20)
            return None
        path = urllib.parse.unquote(url.path).lstrip("/")
        if not path or ".." in path.split("/"):
            return self.reply(404, b"no such page")
        try:
            with open(f"{args.root}/{path}", "rb") as f:
                data = f.read()
        except OSError:
            return self.reply(404, b"no such page")
        return self.reply(200, data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record(body)
        self.reply(200, b"THANK YOU")


parser = argparse.ArgumentParser()
parser.add_argument("--root", default=".")
parser.add_argument("--log", default=".")
args = parser.parse_args()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
