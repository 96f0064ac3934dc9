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
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import end_process, free_port, jpeg_size  # noqa: E402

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


def connect_from(address, port, request=b"GET /live.mjpg HTTP/1.0\r\n\r\n", rcvbuf=None):
    """A connection from another loopback address (127.0.0.0/8 is all this machine)."""
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((address, 0))
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    s.sendall(request)
    return s


def status_of(sock):
    """The status line's code of an answer, and what came of it."""
    data = b""
    while b"\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data[9:12].decode(), data


class LiveViewBase(unittest.TestCase):
    """A headless pictova with the live view on the test camera."""
    SIZE = (WIDTH, HEIGHT)
    WEB = "Live Rate=15\nLive Max Clients=64\n"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pictova-live-")
        self.port = free_port()
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        with open(os.path.join(home, "Pictova.CFG"), "w") as f:
            f.write(f"""[General]
Duration=1
Duration Units=0
Image Width={self.SIZE[0]}
Image Height={self.SIZE[1]}
[WEB Server]
Enable=1
Port={self.port}
Live View=1
{self.WEB}Live Caption=1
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
        end_process(self.proc)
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

    def rss_mb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0


class LiveViewTest(LiveViewBase):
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


class LiveViewLockoutTest(LiveViewBase):
    """Small caps and a slow rate, where a slot held too long shows."""
    WEB = "Live Rate=2\nLive Max Clients=8\nLive Per Address=4\n"

    def test_stalled_and_one_frame_attackers_lock_nobody_out(self):
        stop = time.time() + 8
        held = []

        def attack():
            # 10 a second from one address: every other one never reads,
            # the others read one part and close.
            n = 0
            while time.time() < stop:
                try:
                    s = connect_from("127.0.0.2", self.port, rcvbuf=4096)
                    if n % 2:
                        s.recv(4096)
                        s.close()
                    else:
                        held.append(s)
                except OSError:
                    pass
                n += 1
                time.sleep(0.1)

        attacker = threading.Thread(target=attack)
        attacker.start()
        time.sleep(1)
        tries = []
        while time.time() < stop - 0.5:
            viewer = StreamReader(self.port)
            tries.append(viewer.head.split("\n")[0])
            if viewer.head.startswith("HTTP/1.0 200"):
                self.assertEqual(jpeg_size(viewer.frame()), (WIDTH, HEIGHT))
            viewer.close()
            time.sleep(1)
        attacker.join()
        for s in held:
            s.close()
        self.assertGreaterEqual(len(tries), 5)
        self.assertEqual(tries, ["HTTP/1.0 200 OK"] * len(tries))

    def test_a_closed_stream_frees_its_slot_at_once_and_each_address_has_four(self):
        streams = [connect_from("127.0.0.5", self.port) for _ in range(4)]
        for s in streams:
            self.assertEqual(status_of(s)[0], "200")
        fifth = connect_from("127.0.0.5", self.port)
        code, answer = status_of(fifth)
        self.assertEqual(code, "503")
        fifth.settimeout(5)
        while b"Live Per Address" not in answer:
            chunk = fifth.recv(4096)
            self.assertTrue(chunk, answer)
            answer += chunk
        # Another address is not held up by this one.
        self.assertEqual(status_of(connect_from("127.0.0.6", self.port))[0], "200")
        # At 2 frames a second a slot noticed free only at the next send
        # would still be taken after 100 ms.
        streams.pop().close()
        time.sleep(0.1)
        self.assertEqual(status_of(connect_from("127.0.0.5", self.port))[0], "200")

    def test_a_trusted_proxy_counts_the_address_it_forwards(self):
        def via_proxy(forwarded=None, source="127.0.0.1"):
            header = f"X-Forwarded-For: {forwarded}\r\n" if forwarded else ""
            request = f"GET /live.mjpg HTTP/1.0\r\n{header}\r\n".encode()
            s = connect_from(source, self.port, request)
            opened.append(s)
            return status_of(s)[0]

        opened = []
        cases = [
            ("four of one client", ["192.0.2.7"] * 4, ["200"] * 4),
            ("its fifth", ["192.0.2.7"], ["503"]),
            ("the last hop counts", ["192.0.2.7, 192.0.2.8"], ["200"]),
            ("the proxy's own viewers are not one client", [None] * 3, ["200"] * 3),
        ]
        for name, forwarded, expected in cases:
            with self.subTest(name):
                self.assertEqual([via_proxy(f) for f in forwarded], expected)
        for s in opened:
            s.close()
        opened.clear()
        time.sleep(0.2)
        # A client that is no trusted proxy is counted by its own address.
        codes = [via_proxy(f"192.0.2.{i}", "127.0.0.7") for i in range(5)]
        self.assertEqual(codes, ["200"] * 4 + ["503"])
        for s in opened:
            s.close()


class LiveViewMemoryTest(LiveViewBase):
    """Stills from many clients at once start no thread each."""
    SIZE = (1280, 720)
    WEB = "Live Rate=10\n"

    def test_memory_stays_flat_under_parallel_stills(self):
        url = f"http://127.0.0.1:{self.port}/live.jpg"
        subprocess.run(["curl", "-s", "-o", "/dev/null", url], check=True)
        time.sleep(3)
        idle = self.rss_mb()
        stop = time.time() + 30
        answers = []

        def fetch():
            n = 0
            while time.time() < stop:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                s.sendall(b"GET /live.jpg HTTP/1.0\r\n\r\n")
                code, _ = status_of(s)
                while s.recv(65536):
                    pass
                s.close()
                n += code == "200"
            answers.append(n)

        threads = [threading.Thread(target=fetch) for _ in range(16)]
        for t in threads:
            t.start()
        peak = idle
        while time.time() < stop:
            time.sleep(1)
            peak = max(peak, self.rss_mb())
        for t in threads:
            t.join(30)
        self.assertEqual(len(answers), 16)
        self.assertGreater(min(answers), 0)
        self.assertLess(peak - idle, 20, f"idle {idle:.1f} MB, peak {peak:.1f} MB")


if __name__ == "__main__":
    unittest.main()
