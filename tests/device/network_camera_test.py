#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Network cameras read by the real pictova on loopback: a second pictova
# serving /live.jpg and /live.mjpg from its test card, and a small server of
# our own for what cameras get wrong (a login asked with Digest, a 401 that
# never ends, an answer that never comes, truncated and oversized pictures,
# HTML, streams without Content-Length or without a boundary). Each case is
# one `pictova --snap` that must end with one clear line naming the URL and
# never the password; the cycle cases run `--headless` against a stream.
import base64
import hashlib
import http.server
import os
import re
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import end_process, free_port, jpeg_size  # noqa: E402

PICTOVA = sys.argv.pop(1)
USER, PASSWORD = "viewer", "s3cr:t pass"
REALM = "camera"
NONCE = "5f1e0a9c2b7d"
MB = 1 << 20
BOUNDARY = "frame"


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class CameraServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, picture):
        super().__init__(("127.0.0.1", 0), CameraHandler)
        self.picture = picture
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.hits = {}
        self.flaky_until = 0.0
        self.flooded = 0
        self.streaming = 0  # streams being sent now

    def count(self, path):
        with self.lock:
            self.hits[path] = self.hits.get(path, 0) + 1


class CameraHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_head(self, status, ctype, length=None, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def digest_ok(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Digest "):
            return False
        fields = dict(re.findall(r'(\w+)="?([^",]*)"?', header[7:]))
        ha1 = md5(f"{USER}:{REALM}:{PASSWORD}")
        ha2 = md5(f"GET:{fields.get('uri', '')}")
        expected = md5(f"{ha1}:{fields.get('nonce')}:{fields.get('nc')}:{fields.get('cnonce')}:"
                       f"{fields.get('qop')}:{ha2}")
        return fields.get("username") == USER and fields.get("response") == expected

    def challenge(self):
        body = b"<html><body>401 Unauthorized</body></html>"
        self.send_head(401, "text/html", len(body), [
            ("WWW-Authenticate",
             f'Digest realm="{REALM}", nonce="{NONCE}", qop="auth", algorithm=MD5')])
        self.wfile.write(body)

    def stream(self, frames, with_length=True, rate=20):
        self.send_head(200, f"multipart/x-mixed-replace; boundary={BOUNDARY}")
        picture = self.server.picture
        with self.server.lock:
            self.server.streaming += 1
        try:
            for _ in range(frames):
                if self.server.stop.is_set():
                    return
                head = f"--{BOUNDARY}\r\nContent-Type: image/jpeg\r\n"
                if with_length:
                    head += f"Content-Length: {len(picture)}\r\n"
                self.wfile.write(head.encode() + b"\r\n" + picture + b"\r\n")
                self.wfile.flush()
                time.sleep(1 / rate)
        finally:
            with self.server.lock:
                self.server.streaming -= 1

    def do_GET(self):
        path = self.path.split("?")[0]
        self.server.count(path)
        picture = self.server.picture
        try:
            if path in ("/digest.jpg", "/digest.mjpg"):
                if not self.digest_ok():
                    return self.challenge()
                if path.endswith(".jpg"):
                    self.send_head(200, "image/jpeg", len(picture))
                    return self.wfile.write(picture)
                return self.stream(200)
            if path == "/basic.jpg":
                expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
                if self.headers.get("Authorization") != expected:
                    self.send_head(401, "text/plain", 0,
                                   [("WWW-Authenticate", f'Basic realm="{REALM}"')])
                    return
                self.send_head(200, "image/jpeg", len(picture))
                return self.wfile.write(picture)
            if path == "/always401":
                return self.challenge()
            if path in ("/stall.jpg", "/stall.mjpg"):
                self.server.stop.wait(30)
                return
            if path == "/silent.mjpg":  # the stream's head, then nothing
                self.send_head(200, f"multipart/x-mixed-replace; boundary={BOUNDARY}")
                self.wfile.flush()
                self.server.stop.wait(30)
                return
            if path == "/empty.mjpg":  # the stream's head, then the end
                return self.send_head(200, f"multipart/x-mixed-replace; boundary={BOUNDARY}")
            if path == "/truncated.jpg":
                half = picture[:len(picture) // 2]
                self.send_head(200, "image/jpeg", len(half))
                return self.wfile.write(half)
            if path == "/cutoff.jpg":
                self.send_head(200, "image/jpeg", len(picture))
                return self.wfile.write(picture[:len(picture) // 2])
            if path in ("/page.html", "/page.mjpg"):
                body = b"<!DOCTYPE html><html><body>Log in</body></html>"
                self.send_head(200, "text/html; charset=utf-8", len(body))
                return self.wfile.write(body)
            if path == "/nolength.mjpg":
                return self.stream(200, with_length=False)
            if path == "/noboundary.mjpg":  # one part head, then 40 MB without a boundary
                self.send_head(200, f"multipart/x-mixed-replace; boundary={BOUNDARY}")
                self.wfile.write(f"--{BOUNDARY}\r\nContent-Type: image/jpeg\r\n\r\n".encode())
                chunk = b"\xff\xd8" + b"\x5a" * (MB - 2)
                for _ in range(40):
                    self.wfile.write(chunk)
                self.server.stop.wait(30)
                return
            if path == "/flood.mjpg":  # no boundary ever, for a few seconds at full speed
                self.send_head(200, f"multipart/x-mixed-replace; boundary={BOUNDARY}")
                chunk = b"\x5a" * MB
                until = time.time() + 6
                while time.time() < until and not self.server.stop.is_set():
                    self.wfile.write(chunk)
                    with self.server.lock:
                        self.server.flooded += len(chunk)
                return
            if path == "/huge.jpg":  # 100 MB announced
                self.send_head(200, "image/jpeg", 100 * MB)
                return self.wfile.write(picture[:1000])
            if path == "/huge-unannounced.jpg":  # 100 MB, no length
                self.send_head(200, "image/jpeg", extra=[("Connection", "close")])
                self.wfile.write(picture[:-2])
                chunk = b"\x00" * MB
                for _ in range(100):
                    self.wfile.write(chunk)
                return
            if path == "/to-file.jpg":
                self.send_response(302)
                self.send_header("Location", "file:///etc/passwd")
                self.end_headers()
                return
            if path in ("/counted.mjpg", "/idle.mjpg"):
                return self.stream(2000)
            if path == "/flaky.mjpg":  # down for a while, then a stream
                if time.time() < self.server.flaky_until:
                    self.send_head(503, "text/plain", 4)
                    return self.wfile.write(b"busy")
                return self.stream(2000)
            self.send_head(404, "text/plain", 9)
            self.wfile.write(b"not found")
        except (BrokenPipeError, ConnectionResetError):
            pass


class NetworkCameraTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pictova-netcam-")
        cls.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.dir, "keys"))
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                     "all_proxy"):
            cls.env.pop(name, None)
        # The second pictova: the test card at 640x480, live view on.
        cls.cam_port = free_port()
        home = cls.make_home("camera", f"""[General]
Duration=60
Image Width=640
Image Height=480
[WEB Server]
Enable=1
Port={cls.cam_port}
Live View=1
Live Rate=15
[IMAGE]
Device=test
""")
        cls.cam_out = open(os.path.join(cls.dir, "camera.txt"), "w+")
        cls.camera = subprocess.Popen([PICTOVA, "--home", home, "--headless"], cwd=home,
                                      stdout=cls.cam_out, stderr=subprocess.STDOUT, env=cls.env)
        deadline = time.time() + 20
        while "Live view at" not in cls.read(cls.cam_out):
            if time.time() > deadline:
                raise RuntimeError("the camera pictova did not start:\n" + cls.read(cls.cam_out))
            time.sleep(0.05)
        cls.picture = subprocess.run(
            ["curl", "-s", "--noproxy", "*", f"http://127.0.0.1:{cls.cam_port}/live.jpg"],
            capture_output=True, check=True).stdout
        assert jpeg_size(cls.picture) == (640, 480), cls.picture[:20]
        cls.server = CameraServer(cls.picture)
        cls.port = cls.server.server_address[1]
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        # The same over TLS, with a certificate nobody trusts.
        key, cert = os.path.join(cls.dir, "key.pem"), os.path.join(cls.dir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        cls.tls = CameraServer(cls.picture)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        cls.tls.socket = context.wrap_socket(cls.tls.socket, server_side=True)
        cls.tls_port = cls.tls.server_address[1]
        threading.Thread(target=cls.tls.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        for server in (cls.server, cls.tls):
            server.stop.set()
            server.shutdown()
            server.server_close()
        end_process(cls.camera)
        cls.cam_out.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @staticmethod
    def read(out):
        out.flush()
        with open(out.name) as f:
            return f.read()

    @classmethod
    def make_home(cls, name, profile):
        home = os.path.join(cls.dir, name)
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "Pictova.CFG"), "w") as f:
            f.write(profile)
        return home

    def client_home(self, name, device, user="", extra="", interval=2):
        # A 2 s interval: a network camera then has 1 s to answer.
        return self.make_home(name, f"""[General]
Duration={interval}
[IMAGE]
Device={device}
User={user}
Pwd={PASSWORD if user else ""}
{extra}""")

    def snap(self, name, device, user=""):
        home = self.client_home(name, device, user)
        started = time.time()
        proc = subprocess.run([PICTOVA, "--home", home, "--snap"], cwd=home,
                              capture_output=True, text=True, env=self.env, timeout=60)
        return home, proc, time.time() - started

    def test_snapshots_and_streams_that_work(self):
        cam = f"127.0.0.1:{self.cam_port}"
        own = f"127.0.0.1:{self.port}"
        cases = [
            ("camera's /live.jpg", f"http://{cam}/live.jpg", ""),
            ("camera's /live.mjpg", f"mjpeg+http://{cam}/live.mjpg", ""),
            ("Digest snapshot, login in User and Pwd", f"http://{own}/digest.jpg", USER),
            ("Basic snapshot, login in User and Pwd", f"http://{own}/basic.jpg", USER),
            ("Digest stream, login in User and Pwd", f"mjpeg+http://{own}/digest.mjpg", USER),
            ("Digest snapshot, login in the URL",
             f"http://{USER}:s3cr%3At%20pass@{own}/digest.jpg", ""),
            ("stream without Content-Length", f"mjpeg+http://{own}/nolength.mjpg", ""),
        ]
        for i, (what, device, user) in enumerate(cases):
            with self.subTest(what):
                home, proc, _ = self.snap(f"ok{i}", device, user)
                self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
                self.assertNotIn("Camera:", proc.stdout)
                with open(os.path.join(home, "Images", "capture.jpg"), "rb") as f:
                    self.assertEqual(jpeg_size(f.read()), (640, 480))
                with open(os.path.join(home, "Pictova.CFG")) as f:
                    profile = f.read()
                # The password typed in by hand is sealed at the save.
                if user:
                    self.assertRegex(profile, r"\[IMAGE\][^[]*\nPwd=enc1:")
                self.assertNotIn(PASSWORD, profile)

    def test_each_bad_camera_gives_one_line_naming_the_url(self):
        own = f"127.0.0.1:{self.port}"
        dead = f"127.0.0.1:{free_port()}"
        # (what, Device, User, the one line after "Camera: ")
        cases = [
            ("nothing listens", f"http://{dead}/snap.jpg", "",
             rf"http://{dead}/snap\.jpg cannot be reached \(.*\)"),
            ("Digest asked, no login", f"http://{own}/digest.jpg", "",
             rf"http://{own}/digest\.jpg asks for a user name and password \(HTTP 401; set User "
             r"and Pwd in IMAGE\)"),
            ("a 401 that never ends", f"http://{own}/always401?user=admin&pwd=x", USER,
             rf"http://{own}/always401\?\.\.\. refused the user name and password \(HTTP 401\)"),
            ("a 401 loop on a stream, login in the URL",
             f"mjpeg+http://admin:{PASSWORD.replace(' ', '%20')}@{own}/always401", "",
             rf"mjpeg\+http://{own}/always401 refused the user name and password \(HTTP 401\)"),
            ("a server that never answers", f"http://{own}/stall.jpg", "",
             rf"http://{own}/stall\.jpg did not answer in time \(.*\)"),
            ("a stream that never answers", f"mjpeg+http://{own}/stall.mjpg", "",
             rf"mjpeg\+http://{own}/stall\.mjpg sent no picture within 1 s"),
            ("a stream that sends no picture", f"mjpeg+http://{own}/silent.mjpg", "",
             rf"mjpeg\+http://{own}/silent\.mjpg sent no picture within 1 s"),
            ("a stream that ends at once", f"mjpeg+http://{own}/empty.mjpg", "",
             rf"mjpeg\+http://{own}/empty\.mjpg ended the stream before its first picture"),
            ("a truncated JPEG", f"http://{own}/truncated.jpg", "",
             rf"http://{own}/truncated\.jpg sent a truncated JPEG picture \(\d+ bytes\)"),
            ("an answer cut off", f"http://{own}/cutoff.jpg", "",
             rf"http://{own}/cutoff\.jpg sent a truncated answer \(.*\)"),
            ("HTML for a snapshot", f"http://{own}/page.html", "",
             rf"http://{own}/page\.html sent text/html; charset=utf-8, not a JPEG picture"),
            ("HTML for a stream", f"mjpeg+http://{own}/page.mjpg", "",
             rf"mjpeg\+http://{own}/page\.mjpg answered text/html; charset=utf-8, not an MJPEG "
             r"stream \(multipart/x-mixed-replace\)"),
            ("a stream as a snapshot URL", f"http://127.0.0.1:{self.cam_port}/live.mjpg", "",
             rf"http://127\.0\.0\.1:{self.cam_port}/live\.mjpg sent "
             r"multipart/x-mixed-replace;boundary=pictovaframe, not a JPEG picture \(a stream is "
             r"read as mjpeg\+http://\.\.\.\)"),
            ("a snapshot URL as a stream", f"mjpeg+http://127.0.0.1:{self.cam_port}/live.jpg", "",
             rf"mjpeg\+http://127\.0\.0\.1:{self.cam_port}/live\.jpg answered image/jpeg, not an "
             r"MJPEG stream \(multipart/x-mixed-replace\)"),
            ("a boundary that never comes", f"mjpeg+http://{own}/noboundary.mjpg", "",
             rf"mjpeg\+http://{own}/noboundary\.mjpg sent a part larger than 32 MB, or no "
             r"boundary after it; skipped"),
            ("a 100 MB JPEG announced", f"http://{own}/huge.jpg", "",
             rf"http://{own}/huge\.jpg sent a picture larger than 32 MB; refused"),
            ("a 100 MB JPEG unannounced", f"http://{own}/huge-unannounced.jpg", "",
             rf"http://{own}/huge-unannounced\.jpg sent a picture larger than 32 MB; refused"),
            ("a certificate nobody trusts",
             f"mjpeg+https://{USER}:x@127.0.0.1:{self.tls_port}/nolength.mjpg", "",
             rf"mjpeg\+https://127\.0\.0\.1:{self.tls_port}/nolength\.mjpg cannot be reached "
             r"\(SSL certificate problem: .*\)"),
            ("a redirect to a file", f"http://{own}/to-file.jpg", "",
             rf"http://{own}/to-file\.jpg answered HTTP 302 instead of a picture"),
            ("no such picture", f"http://{own}/missing.jpg", "",
             rf"http://{own}/missing\.jpg answered HTTP 404 instead of a picture"),
        ]
        for i, (what, device, user, line) in enumerate(cases):
            with self.subTest(what):
                _, proc, seconds = self.snap(f"bad{i}", device, user)
                self.assertEqual(proc.returncode, 1, proc.stdout + proc.stderr)
                camera_lines = [l for l in proc.stdout.splitlines() if l.startswith("Camera:")]
                self.assertEqual(len(camera_lines), 1, proc.stdout)
                self.assertRegex(camera_lines[0], "^Camera: " + line + "$")
                self.assertNotIn("s3cr", proc.stdout + proc.stderr)
                self.assertNotIn("pwd=", proc.stdout + proc.stderr)
                self.assertEqual(proc.stderr, "")
                self.assertLess(seconds, 10, "well within the deadlines")

    def run_headless(self, name, device, extra="", interval=1):
        home = self.client_home(name, device, extra=extra, interval=interval)
        out = open(os.path.join(self.dir, name + ".txt"), "w+")
        proc = subprocess.Popen([PICTOVA, "--home", home, "--headless"], cwd=home, stdout=out,
                                stderr=subprocess.STDOUT, env=self.env)
        return home, out, proc

    def stop(self, proc, out):
        proc.send_signal(signal.SIGTERM)
        proc.wait(15)
        text = self.read(out)
        out.close()
        return text

    def test_the_cycle_keeps_one_stream_and_the_live_view_passes_it_through(self):
        live_port = free_port()
        before = self.server.hits.get("/counted.mjpg", 0)
        home, out, proc = self.run_headless(
            "cycle", f"mjpeg+http://127.0.0.1:{self.port}/counted.mjpg",
            f"[WEB Server]\nEnable=1\nPort={live_port}\nLive View=1\nLive Rate=10\n")
        try:
            deadline = time.time() + 20
            while self.read(out).count("Done capturing and saving image") < 4:
                self.assertLess(time.time(), deadline, self.read(out))
                time.sleep(0.1)
            # The camera's own JPEG, as it came: no second encoding.
            still = subprocess.run(
                ["curl", "-s", "--noproxy", "*", f"http://127.0.0.1:{live_port}/live.jpg"],
                capture_output=True).stdout
            self.assertEqual(still, self.picture)
            rss = rss_kb(proc.pid)
        finally:
            text = self.stop(proc, out)
        self.assertEqual(self.server.hits.get("/counted.mjpg", 0) - before, 1, text)
        self.assertNotIn("Camera:", text)
        with open(os.path.join(home, "Images", "capture.jpg"), "rb") as f:
            self.assertEqual(jpeg_size(f.read()), (640, 480))
        self.assertLess(rss, 200 * 1024)

    def test_a_stream_without_grabs_is_given_up(self):
        # One picture a minute: the stream is read for the first and then
        # closed, 15 s after it, until the next grab.
        _, out, proc = self.run_headless(
            "idle", f"mjpeg+http://127.0.0.1:{self.port}/idle.mjpg", interval=60)
        try:
            deadline = time.time() + 20
            while "Done capturing and saving image" not in self.read(out):
                self.assertLess(time.time(), deadline, self.read(out))
                time.sleep(0.1)
            grabbed = time.time()
            self.assertEqual(self.server.streaming, 1)
            while self.server.streaming and time.time() < grabbed + 25:
                time.sleep(0.2)
            closed = time.time() - grabbed
            self.assertEqual(self.server.streaming, 0, "the stream was not given up")
            self.assertGreater(closed, 12)
        finally:
            text = self.stop(proc, out)
        self.assertNotIn("Camera:", text)

    def test_a_camera_that_is_down_is_named_once_and_taken_again_when_back(self):
        self.server.flaky_until = time.time() + 3
        _, out, proc = self.run_headless("flaky",
                                         f"mjpeg+http://127.0.0.1:{self.port}/flaky.mjpg")
        try:
            deadline = time.time() + 30
            while "Done capturing and saving image" not in self.read(out):
                self.assertLess(time.time(), deadline, self.read(out))
                time.sleep(0.1)
        finally:
            text = self.stop(proc, out)
        lines = [l for l in text.splitlines() if l.startswith("Camera:")]
        shown = f"Camera: mjpeg+http://127.0.0.1:{self.port}/flaky.mjpg"
        self.assertEqual(lines, [shown + " answered HTTP 503 instead of a picture",
                                 shown + " is back"], text)
        self.assertGreaterEqual(text.count("Snapping picture..."), 3, text)
        # Retried with a back-off, not at every grab of the live view or the cycle.
        self.assertLessEqual(self.server.hits.get("/flaky.mjpg", 0), 6)

    def test_an_endless_stream_without_boundaries_stays_bounded(self):
        home, out, proc = self.run_headless("bounded",
                                            f"mjpeg+http://127.0.0.1:{self.port}/flood.mjpg")
        peak = 0
        try:
            deadline = time.time() + 5
            while time.time() < deadline:
                peak = max(peak, rss_kb(proc.pid))
                time.sleep(0.1)
        finally:
            text = self.stop(proc, out)
        self.assertGreater(self.server.flooded, 200 * MB, "the flood ran")
        self.assertLess(peak, 160 * 1024, f"peak {peak} kB")
        failed = [l for l in text.splitlines() if l.startswith("Camera:")]
        self.assertEqual(len(failed), 1, text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
