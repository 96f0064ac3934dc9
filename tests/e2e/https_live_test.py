#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# pictova's server over HTTPS (HTTPS Port, Certificate File, Key File,
# Redirect HTTP): the live view streams over TLS, a certificate renewed on
# disk is taken at SIGHUP while that stream goes on, plain HTTP answers with
# a redirect; a certificate that cannot be used is one status line and plain
# HTTP serves on. TLS streams keep the live view's rules: viewers that do not
# read are cut and free their slots, a closed one frees its slot at once.
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import end_process, free_port, jpeg_size  # noqa: E402

PICTOVA = sys.argv.pop(1)


def make_certificate(directory, days):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-keyout", "cam.key", "-out", "cam.pem",
                    "-days", str(days), "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   cwd=directory, check=True, capture_output=True)
    with open(os.path.join(directory, "cam.pem")) as f:
        return f.read()


class HttpsLiveTest(unittest.TestCase):
    def start(self, cert, key, web="Live Rate=10\n"):
        self.dir = tempfile.mkdtemp(prefix="pictova-https-")
        self.port, self.https = free_port(), free_port()
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.pem = make_certificate(self.home, 2)
        with open(os.path.join(self.home, "Pictova.CFG"), "w") as f:
            f.write(f"""[General]
Duration=1
Duration Units=0
Image Width=320
Image Height=240
[WEB Server]
Enable=1
Port={self.port}
Listen Address=127.0.0.1
Live View=1
{web}HTTPS Port={self.https}
Certificate File={os.path.join(self.home, cert)}
Key File={os.path.join(self.home, key)}
Redirect HTTP=1
[IMAGE]
Device=test
""")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "keys"))
        self.out = open(os.path.join(self.dir, "out.txt"), "w+")
        self.proc = subprocess.Popen([PICTOVA, "--home", self.home, "--headless"], cwd=self.dir,
                                     stdout=self.out, stderr=subprocess.STDOUT, env=env)
        self.wait_output("Live view at")

    def tearDown(self):
        end_process(self.proc)
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def output(self):
        self.out.flush()
        with open(self.out.name) as f:
            return f.read()

    def wait_output(self, text, count=1):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.output().count(text) >= count:
                return
            time.sleep(0.05)
        self.fail(f"no line with {text!r}:\n" + self.output())

    def tls(self, pem, source="127.0.0.1", rcvbuf=None):
        context = ssl.create_default_context(cadata=pem)
        raw = socket.socket()
        if rcvbuf:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        raw.bind((source, 0))
        raw.settimeout(20)
        raw.connect(("127.0.0.1", self.https))
        return context.wrap_socket(raw, server_hostname="localhost")

    def stream_from(self, source, rcvbuf=None):
        """A TLS /live.mjpg viewer from the address, with its status code."""
        s = self.tls(self.pem, source, rcvbuf)
        s.sendall(b"GET /live.mjpg HTTP/1.0\r\n\r\n")
        if rcvbuf:
            return s, None
        data = b""
        while b"\n" not in data:
            chunk = s.recv(4096)
            self.assertTrue(chunk, "no answer")
            data += chunk
        return s, data[9:12].decode()

    def plain(self, request):
        with socket.create_connection(("127.0.0.1", self.port), timeout=20) as s:
            s.sendall(request)
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        return data

    def test_stream_goes_on_across_a_renewal_at_sighup(self):
        self.start("cam.pem", "cam.key")
        self.assertIn(f"HTTPS listening on port {self.https}", self.output())
        stream = self.tls(self.pem)
        stream.sendall(b"GET /live.mjpg HTTP/1.0\r\n\r\n")
        data = b""

        def frames_until(count):
            nonlocal data
            while data.count(b"\xff\xd9") < count:
                chunk = stream.recv(65536)
                self.assertTrue(chunk, "the stream ended")
                data += chunk

        frames_until(2)
        self.assertTrue(data.startswith(b"HTTP/1.0 200 OK\n"))
        start = data.index(b"\xff\xd8")
        self.assertEqual(jpeg_size(data[start:data.index(b"\xff\xd9") + 2]), (320, 240))
        renewed = make_certificate(self.home, 3)
        self.proc.send_signal(signal.SIGHUP)
        self.wait_output("Profile read again")
        self.wait_output(f"HTTPS listening on port {self.https}", 2)
        with self.tls(renewed) as fresh:
            self.assertEqual(fresh.getpeercert(True), ssl.PEM_cert_to_DER_cert(renewed))
        frames_until(data.count(b"\xff\xd9") + 5)
        stream.close()
        answer = self.plain(b"GET /live.jpg HTTP/1.0\r\nHost: cam.example\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.0 302 Found\n"), answer)
        self.assertIn(b"\nLocation: https://cam.example/live.jpg\n", answer)

    def test_tls_viewers_that_stop_reading_are_cut_and_closed_ones_free_slots(self):
        self.start("cam.pem", "cam.key",
                   "Live Rate=2\nLive Max Clients=12\nLive Per Address=4\n")
        readers = [self.stream_from("127.0.0.5") for _ in range(4)]
        self.assertEqual([code for _, code in readers], ["200"] * 4)
        fifth, code = self.stream_from("127.0.0.5")
        self.assertEqual(code, "503")
        fifth.close()
        # Closed: its slot is free before the next frame is due.
        readers.pop()[0].close()
        time.sleep(0.1)
        again, code = self.stream_from("127.0.0.5")
        self.assertEqual(code, "200")
        readers.append((again, code))
        # Four that take nothing after the handshake hold their slots for
        # the first-frame time only; readers meanwhile get every frame.
        stalled = [self.stream_from("127.0.0.9", rcvbuf=4096)[0] for _ in range(4)]
        start = time.time()
        reader = readers[0][0]
        data = b""
        while time.time() - start < 4:
            chunk = reader.recv(65536)
            self.assertTrue(chunk, "a reader's stream ended")
            data += chunk
        self.assertGreaterEqual(data.count(b"\xff\xd9"), 6)
        later, code = self.stream_from("127.0.0.9")
        self.assertEqual(code, "200")
        later.close()
        # What a cut viewer still finds ends in the end of its stream.
        for s in stalled:
            s.settimeout(5)
            with self.assertRaises((ConnectionResetError, EOFError, ssl.SSLError)):
                while True:
                    if not s.recv(1 << 20):
                        raise EOFError
            s.close()
        for s, _ in readers:
            s.close()

    def test_unusable_certificate_is_one_line_and_http_serves(self):
        self.start("missing.pem", "cam.key")
        missing = os.path.join(self.home, "missing.pem")
        self.wait_output(f"*** ERROR *** HTTPS on port {self.https}: the certificate file "
                         f"{missing} cannot be read: No such file or directory; HTTPS is off")
        answer = self.plain(b"GET /live.jpg HTTP/1.0\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.0 200 OK\n"), answer[:200])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.https), timeout=5)


if __name__ == "__main__":
    unittest.main()
