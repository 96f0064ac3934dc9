# SPDX-License-Identifier: GPL-3.0-or-later
# A browser's DevTools protocol from the Python tests: one page target of a
# headless Chromium driven over its WebSocket on loopback.
import base64
import json
import os
import socket
import struct
import subprocess
import urllib.request


def start_chromium(user_data_dir, devtools_port, width, height):
    """A headless Chromium with its DevTools on the port, showing about:blank."""
    args = ["chromium", "--headless", "--disable-gpu", "--hide-scrollbars",
            f"--user-data-dir={user_data_dir}", f"--window-size={width},{height}",
            f"--remote-debugging-port={devtools_port}", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, TZ="UTC"))


def page_target(devtools_port):
    """The DevTools URL of the browser's first page, None before it has one."""
    with urllib.request.urlopen(f"http://127.0.0.1:{devtools_port}/json/list") as r:
        pages = [t for t in json.load(r) if t["type"] == "page"]
    return pages[0]["webSocketDebuggerUrl"] if pages else None


class DevTools:
    """A minimal WebSocket client for one DevTools target (text frames)."""

    def __init__(self, url):
        host, _, path = url[len("ws://"):].partition("/")
        name, _, port = host.partition(":")
        self.sock = socket.create_connection((name, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.sock.recv(4096)
        assert b" 101 " in reply.split(b"\r\n")[0], reply
        self.rest = reply.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _recv_exact(self, n):
        while len(self.rest) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError
            self.rest += chunk
        data, self.rest = self.rest[:n], self.rest[n:]
        return data

    def _message(self):
        payload = b""
        while True:
            b0, b1 = self._recv_exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._recv_exact(8))[0]
            payload += self._recv_exact(n)
            if b0 & 0x80:
                return payload

    def call(self, method, **params):
        self.next_id += 1
        data = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(data) < 126:
            head += bytes([0x80 | len(data)])
        else:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(head + mask + masked)
        while True:
            reply = json.loads(self._message())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(reply["error"])
                return reply["result"]

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", expression=expression,
                         returnByValue=True)["result"].get("value")

    def close(self):
        self.sock.close()

    def screenshot(self):
        """The page as it is on the screen, a PNG."""
        return base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])
