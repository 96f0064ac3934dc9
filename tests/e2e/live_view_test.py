#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The live view and the shipped page of a headless pictova, read by real
# clients (curl and Python sockets) on loopback: whole JPEG frames of the
# configured size that change, timed captures going on meanwhile, many
# viewers, a stalled viewer cut without slowing the others, and fds and
# threads back where they were once the viewers have gone.
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import free_port, jpeg_size  # noqa: E402

PICTOVA = sys.argv.pop(1)
# Not the device's default size: the first live frames come before any
# timed capture has asked for it.
WIDTH, HEIGHT = 400, 300


class StreamReader:
    """One /live.mjpg viewer on a raw socket."""

    def __init__(self, port, path="/live.mjpg"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.sendall(f"GET {path} HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        self.buf = b""
        self.head = self._until(b"\n\n").decode()

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("stream closed")
        self.buf += chunk

    def _until(self, sep):
        while sep not in self.buf:
            self._fill()
        part, self.buf = self.buf.split(sep, 1)
        return part

    def frame(self):
        headers = self._until(b"\r\n\r\n").decode()
        length = int(re.search(r"Content-Length: (\d+)", headers).group(1))
        while len(self.buf) < length + 2:
            self._fill()
        data, self.buf = self.buf[:length], self.buf[length + 2:]
        assert headers.startswith("--pictovaframe\r\nContent-Type: image/jpeg"), headers
        return data

    def close(self):
        self.sock.close()


class LiveViewTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pictova-live-")
        self.port = free_port()
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        with open(os.path.join(home, "Pictova.CFG"), "w") as f:
            f.write(f"""[General]
Duration=1
Duration Units=0
Image Width={WIDTH}
Image Height={HEIGHT}
[WEB Server]
Enable=1
Port={self.port}
Live View=1
Live Rate=15
Live Max Clients=64
Live Caption=1
[IMAGE]
Device=test
[Captions]
Draw=1
Text=Live %H:%M:%S
Draw Background=1
Orientation=3
""")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "keys"))
        self.out = open(os.path.join(self.dir, "out.txt"), "w+")
        self.proc = subprocess.Popen([PICTOVA, "--home", home, "--headless"], cwd=self.dir,
                                     stdout=self.out, stderr=subprocess.STDOUT, env=env)
        self.root = os.path.join(home, "WebDocs")
        deadline = time.time() + 20
        while time.time() < deadline:
            if "Live view at" in self.output():
                break
            time.sleep(0.05)
        else:
            self.fail("no live view line:\n" + self.output())

    def tearDown(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def output(self):
        self.out.flush()
        with open(self.out.name) as f:
            return f.read()

    def counts(self):
        pid = self.proc.pid
        return len(os.listdir(f"/proc/{pid}/fd")), len(os.listdir(f"/proc/{pid}/task"))

    def wait_for_baseline(self, baseline):
        # Idle connection threads of the server retire after 30 s.
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.counts()[0] <= baseline[0] and self.counts()[1] <= baseline[1]:
                return
            time.sleep(0.1)
        self.fail(f"fds and threads {self.counts()} not back to {baseline}")

    def test_curl_reads_whole_frames_of_the_size_that_change(self):
        proc = subprocess.run(["curl", "-s", "-N", "--max-time", "2", "-o", "-",
                               f"http://127.0.0.1:{self.port}/live.mjpg"],
                              capture_output=True)
        frames = [p for p in proc.stdout.split(b"--pictovaframe\r\n")[1:]]
        whole = []
        for part in frames:
            head, _, rest = part.partition(b"\r\n\r\n")
            length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
            if len(rest) >= length:
                whole.append(rest[:length])
        self.assertGreaterEqual(len(whole), 5, proc.stdout[:300])
        for data in whole:
            self.assertEqual(jpeg_size(data), (WIDTH, HEIGHT))
        self.assertGreater(len(set(whole)), 1, "frames change")
        still = subprocess.run(["curl", "-s", "-D", "-", f"http://127.0.0.1:{self.port}/live.jpg"],
                               capture_output=True).stdout
        head, _, body = still.partition(b"\n\n")
        self.assertIn(b"Content-Type: image/jpeg", head)
        self.assertEqual(jpeg_size(body), (WIDTH, HEIGHT))

    def test_timed_captures_go_on_while_viewers_watch(self):
        viewer = StreamReader(self.port)
        self.assertTrue(viewer.head.startswith("HTTP/1.0 200 OK\n"), viewer.head)
        self.assertIn("multipart/x-mixed-replace;boundary=pictovaframe", viewer.head)
        before = self.output().count("Done capturing and saving image")
        start = time.time()
        frames = 0
        while time.time() - start < 3.5:
            self.assertEqual(jpeg_size(viewer.frame()), (WIDTH, HEIGHT))
            frames += 1
        viewer.close()
        self.assertGreaterEqual(self.output().count("Done capturing and saving image") - before, 2)
        self.assertNotIn("busy", self.output().lower())
        self.assertGreater(frames, 3.5 * 15 * 0.6)
        with open(os.path.join(self.root, "index.html")) as f:
            page = f.read()
        self.assertIn('src="capture.jpg"', page)
        self.assertIn('href="live.mjpg"', page)
        self.assertNotRegex(page, r"%[A-Za-z]")

    def test_many_viewers_a_stalled_one_and_leavers(self):
        first = StreamReader(self.port)
        first.frame()
        time.sleep(0.5)
        baseline = self.counts()
        first.close()
        # A viewer that never reads and one that leaves mid-frame.
        stalled = socket.create_connection(("127.0.0.1", self.port))
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.sendall(b"GET /live.mjpg HTTP/1.0\r\n\r\n")
        leaver = StreamReader(self.port)
        leaver._fill()
        leaver.close()
        # 50 viewers read at once while the stalled one is cut.
        results = []

        def watch():
            try:
                v = StreamReader(self.port)
                got = [v.frame() for _ in range(10)]
                v.close()
                results.append(all(jpeg_size(d) == (WIDTH, HEIGHT) for d in got))
            except Exception as e:  # noqa: BLE001
                results.append(repr(e))

        start = time.time()
        threads = [threading.Thread(target=watch) for _ in range(50)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(results, [True] * 50)
        self.assertLess(time.time() - start, 10 / 15 * 4 + 3, "the stalled viewer slowed nobody")
        # The stalled viewer has been cut (its send deadline is 5 s): what
        # it still finds ends in the end of the stream.
        time.sleep(7)
        stalled.settimeout(5)
        with self.assertRaises((ConnectionResetError, EOFError)):
            while True:
                if not stalled.recv(1 << 20):
                    raise EOFError
        # 100 connect at once: 64 are served, the rest get the refusal.
        socks = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(100)]
        for s in socks:
            s.sendall(b"GET /live.mjpg HTTP/1.0\r\n\r\n")
        heads = []
        for s in socks:
            s.settimeout(10)
            heads.append(s.recv(200)[:12])
        for s in socks:
            s.close()
        self.assertEqual(heads.count(b"HTTP/1.0 200"), 64)
        self.assertEqual(heads.count(b"HTTP/1.0 503"), 36)
        stalled.close()
        first.close()
        self.wait_for_baseline(baseline)


if __name__ == "__main__":
    unittest.main()
