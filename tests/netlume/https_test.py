#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# netlume-serve over HTTPS with certificates made here by openssl: real
# clients (curl with the test CA, headless Chromium trusting the key), the
# protocol versions, a renewed certificate read at SIGHUP while a download
# runs, and the bad input: garbage instead of a handshake, handshakes that
# stall, certificate and key files that cannot be used.
import base64
import hashlib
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
import zlib  # noqa: F401 (maps libz, the stand-in for a foreign libssl)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import end_process, free_port  # noqa: E402

SERVE = sys.argv.pop(1)
BODY_1K = b"x" * 1023 + b"\n"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class Certificates:
    """A test CA with an intermediate, and server certificates for localhost."""

    def __init__(self, directory):
        self.dir = directory
        san = "subjectAltName=DNS:localhost,IP:127.0.0.1"
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "ecdsa.key", "-out", "ecdsa.pem", "-days", "2", "-subj",
                "/CN=localhost", "-addext", san, cwd=directory)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsa.key", "-out",
                "rsa.pem", "-days", "2", "-subj", "/CN=localhost", "-addext", san, cwd=directory)
        # Root, intermediate and a leaf signed by the intermediate; the
        # server sends leaf and intermediate, the client trusts the root.
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "root.key", "-out", "root.pem", "-days", "2", "-subj", "/CN=Test Root",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
        with open(os.path.join(directory, "ca.ext"), "w") as f:
            f.write("basicConstraints=critical,CA:TRUE,pathlen:0\n"
                    "keyUsage=critical,keyCertSign,cRLSign\n")
        with open(os.path.join(directory, "leaf.ext"), "w") as f:
            f.write(san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "inter.key", "-out", "inter.csr", "-subj", "/CN=Test Intermediate",
                cwd=directory)
        openssl("x509", "-req", "-in", "inter.csr", "-CA", "root.pem", "-CAkey", "root.key",
                "-CAcreateserial", "-days", "2", "-extfile", "ca.ext", "-out", "inter.pem",
                cwd=directory)
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=localhost", cwd=directory)
        openssl("x509", "-req", "-in", "leaf.csr", "-CA", "inter.pem", "-CAkey", "inter.key",
                "-CAcreateserial", "-days", "2", "-extfile", "leaf.ext", "-out", "leaf.pem",
                cwd=directory)
        with open(self.path("chain.pem"), "wb") as f:
            f.write(self.read("leaf.pem") + self.read("inter.pem"))
        # Expired: signed by the root for one day in 2000.
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "expired.key", "-out", "expired.csr", "-subj", "/CN=localhost",
                cwd=directory)
        os.makedirs(self.path("ca"))
        open(self.path("ca/index.txt"), "w").close()
        with open(self.path("ca/serial"), "w") as f:
            f.write("01\n")
        with open(self.path("ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca=d\n[d]\ndir=%s\ndatabase=$dir/index.txt\n"
                    "new_certs_dir=$dir\nserial=$dir/serial\ndefault_md=sha256\n"
                    "policy=p\nunique_subject=no\n[p]\ncommonName=supplied\n"
                    "[ext]\n%s\n" % (self.path("ca"), san))
        openssl("ca", "-batch", "-config", "ca.cnf", "-in", "expired.csr", "-cert", "root.pem",
                "-keyfile", "root.key", "-startdate", "20000101000000Z", "-enddate",
                "20000102000000Z", "-extensions", "ext", "-out", "expired.pem", cwd=directory)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def der(self, name):
        return ssl.PEM_cert_to_DER_cert(self.read(name).decode())

    def spki_hash(self, name):
        """Base64 SHA-256 of the certificate's public key, as Chromium takes it."""
        pub = subprocess.run(["openssl", "x509", "-in", self.path(name), "-pubkey", "-noout"],
                             capture_output=True, check=True).stdout
        der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pub,
                             capture_output=True, check=True).stdout
        return base64.b64encode(hashlib.sha256(der).digest()).decode()


class HttpsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="netlume-https-")
        cls.certs = Certificates(cls.dir)
        cls.root = os.path.join(cls.dir, "www")
        os.mkdir(cls.root)
        with open(os.path.join(cls.root, "one.txt"), "wb") as f:
            f.write(BODY_1K)
        with open(os.path.join(cls.root, "page.html"), "w") as f:
            f.write("<html><body><p id=ok>served over HTTPS</p></body></html>\n")
        os.mkdir(os.path.join(cls.root, "sub"))
        with open(os.path.join(cls.root, "sub", "index.html"), "w") as f:
            f.write("<p>sub</p>\n")
        cls.big = os.urandom(1 << 20) * 8
        with open(os.path.join(cls.root, "big.bin"), "wb") as f:
            f.write(cls.big)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                end_process(proc)
            proc.stdout.close()
            proc.stderr.close()

    def serve(self, cert, key, *extra, wait_https=True):
        self.port, self.https = free_port(), free_port()
        proc = subprocess.Popen([SERVE, "--root", self.root, "--listen", "127.0.0.1", "--port",
                                 str(self.port), "--https-port", str(self.https), "--cert",
                                 self.certs.path(cert), "--key", self.certs.path(key), *extra],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        self.assertIn(b"on port %d" % self.port, proc.stdout.readline())
        if wait_https:
            self.assertIn(b"over HTTPS on port %d" % self.https, proc.stdout.readline())
        return proc

    def curl(self, cafile, *args, url="/one.txt"):
        return subprocess.run(["curl", "-sS", "--max-time", "20", "--cacert",
                               self.certs.path(cafile), *args,
                               "https://localhost:%d%s" % (self.https, url)],
                              capture_output=True)

    def plain_get(self, path="/one.txt", host="localhost"):
        with socket.create_connection(("127.0.0.1", self.port), timeout=20) as s:
            s.sendall(b"GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" % (path.encode(), host.encode()))
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        return data

    def test_curl_verifies_each_kind_of_certificate_over_tls_12_and_13(self):
        cases = [("ecdsa.pem", "ecdsa.key", "ecdsa.pem"), ("rsa.pem", "rsa.key", "rsa.pem"),
                 ("chain.pem", "leaf.key", "root.pem")]
        for cert, key, ca in cases:
            with self.subTest(cert=cert):
                self.serve(cert, key)
                for version in ("1.2", "1.3"):
                    got = self.curl(ca, "--tlsv" + version, "--tls-max", version, "-w",
                                    "\n%{http_code}")
                    self.assertEqual(got.returncode, 0, got.stderr)
                    self.assertEqual(got.stdout, BODY_1K + b"\n200", version)
                self.tearDown()
                self.procs = []

    def test_old_protocols_and_an_expired_certificate_are_refused(self):
        self.serve("ecdsa.pem", "ecdsa.key")
        old = self.curl("ecdsa.pem", "--tlsv1.1", "--tls-max", "1.1")
        self.assertNotEqual(old.returncode, 0)
        self.assertIn(b"protocol version", old.stderr)
        self.tearDown()
        self.serve("expired.pem", "expired.key")
        expired = self.curl("root.pem")
        self.assertEqual(expired.returncode, 60, expired.stderr)
        self.assertIn(b"expired", expired.stderr)

    def test_large_body_status_page_and_redirects(self):
        self.serve("ecdsa.pem", "ecdsa.key", "--redirect-http")
        got = self.curl("ecdsa.pem", url="/big.bin")
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(hashlib.sha256(got.stdout).digest(), hashlib.sha256(self.big).digest())
        status = self.curl("ecdsa.pem", url="/~status")
        self.assertIn(b"Web Server Status", status.stdout)
        # The server's own redirects stay on HTTPS.
        directory = self.curl("ecdsa.pem", "-sI", url="/sub")
        self.assertIn(b"\nLocation: https://localhost:%d/sub/index.html\n" % self.https,
                      directory.stdout)
        for host, location in [("cam.example", b"https://cam.example/one.txt?a=1"),
                               ("cam.example:%d" % self.port,
                                b"https://cam.example:%d/one.txt?a=1" % self.https)]:
            with self.subTest(host=host):
                answer = self.plain_get("/one.txt?a=1", host)
                self.assertTrue(answer.startswith(b"HTTP/1.0 302 Found\n"), answer)
                self.assertIn(b"\nLocation: " + location + b"\n", answer)

    def test_chromium_shows_the_page_with_the_trusted_key(self):
        self.serve("ecdsa.pem", "ecdsa.key")
        args = ["chromium", "--headless", "--disable-gpu", "--user-data-dir=" +
                os.path.join(self.dir, "chromium"),
                "--ignore-certificate-errors-spki-list=" + self.certs.spki_hash("ecdsa.pem"),
                "--dump-dom", "https://localhost:%d/page.html" % self.https]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        dom = subprocess.run(args, capture_output=True, timeout=120).stdout
        self.assertIn(b"served over HTTPS", dom)

    def test_sighup_takes_a_renewed_certificate_while_a_download_runs(self):
        work = os.path.join(self.dir, "renew")
        os.makedirs(work, exist_ok=True)
        for name in ("ecdsa.pem", "ecdsa.key"):
            shutil.copy(self.certs.path(name), os.path.join(work, name))
        self.certs.dir, saved = work, self.certs.dir
        try:
            proc = self.serve("ecdsa.pem", "ecdsa.key")
            context = ssl.create_default_context(cafile=os.path.join(saved, "ecdsa.pem"))
            running = context.wrap_socket(socket.create_connection(("127.0.0.1", self.https)),
                                          server_hostname="localhost")
            running.settimeout(20)
            running.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
            received = running.recv(65536)
            # The renewal: a new key and certificate over the old files.
            openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", "ecdsa.key", "-out", "ecdsa.pem", "-days", "3", "-subj",
                    "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", cwd=work)
            proc.send_signal(signal.SIGHUP)
            self.assertIn(b"read again", proc.stdout.readline())
            renewed = ssl.create_default_context(cafile=os.path.join(work, "ecdsa.pem"))
            with renewed.wrap_socket(socket.create_connection(("127.0.0.1", self.https)),
                                     server_hostname="localhost") as fresh:
                self.assertEqual(fresh.getpeercert(True), self.certs.der("ecdsa.pem"))
            while chunk := running.recv(1 << 20):
                received += chunk
            running.close()
            self.assertEqual(len(received.partition(b"\n\n")[2]), len(self.big))
            self.assertTrue(received.endswith(self.big))
        finally:
            self.certs.dir = saved

    def test_unusable_files_leave_https_off_and_http_serving(self):
        junk = self.certs.path("junk.pem")
        with open(junk, "w") as f:
            f.write("not a certificate\n")
        cases = [("missing.pem", "ecdsa.key", "the certificate file %s cannot be read: No such "
                  "file or directory" % self.certs.path("missing.pem")),
                 ("junk.pem", "ecdsa.key", "the certificate file %s holds no PEM certificate"
                  % junk),
                 ("ecdsa.pem", "junk.pem", "the key file %s holds no PEM private key (or one "
                  "with a pass phrase)" % junk),
                 ("ecdsa.pem", "rsa.key", "the key file %s does not match the certificate file %s"
                  % (self.certs.path("rsa.key"), self.certs.path("ecdsa.pem")))]
        for cert, key, line in cases:
            with self.subTest(cert=cert, key=key):
                proc = self.serve(cert, key, wait_https=False)
                self.assertEqual(proc.stderr.readline().decode(),
                                 "netlume-serve: HTTPS is off: %s\n" % line)
                self.assertTrue(self.plain_get().endswith(BODY_1K))
                self.tearDown()
                self.procs = []

    def test_an_unusable_libssl_leaves_https_off_with_the_reason(self):
        # A library under OpenSSL's name that has none of its entry points.
        libs = os.path.join(self.dir, "libs")
        os.makedirs(libs, exist_ok=True)
        with open("/proc/self/maps") as maps:
            zlib_file = next(line.split()[-1] for line in maps if "/libz.so" in line)
        shutil.copy(zlib_file, os.path.join(libs, "libssl.so.3"))
        self.port, self.https = free_port(), free_port()
        proc = subprocess.Popen([SERVE, "--root", self.root, "--listen", "127.0.0.1", "--port",
                                 str(self.port), "--https-port", str(self.https), "--cert",
                                 self.certs.path("ecdsa.pem"), "--key",
                                 self.certs.path("ecdsa.key")],
                                env=dict(os.environ, LD_LIBRARY_PATH=libs),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        self.assertIn(b"on port %d" % self.port, proc.stdout.readline())
        line = proc.stderr.readline().decode()
        self.assertTrue(line.startswith("netlume-serve: HTTPS is off: TLS cannot be set up: "
                                        "libssl.so.3 lacks ERR_peek_last_error, "), line)
        self.assertTrue(self.plain_get().endswith(BODY_1K))

    def test_garbage_and_stalled_handshakes_hold_no_thread(self):
        proc = self.serve("ecdsa.pem", "ecdsa.key")
        with socket.create_connection(("127.0.0.1", self.https), timeout=20) as s:
            s.sendall(b"GET / HTTP/1.0\r\n\r\n")
            try:
                answer = s.recv(4096)
            except ConnectionResetError:
                answer = b""
            self.assertNotIn(b"HTTP/1.0", answer)
        threads = len(os.listdir("/proc/%d/task" % proc.pid))
        # Half a ClientHello, and nothing at all.
        stalled = []
        for i in range(40):
            s = socket.create_connection(("127.0.0.1", self.https), timeout=30)
            if i % 2:
                s.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
            stalled.append(s)
        time.sleep(1)
        self.assertLess(len(os.listdir("/proc/%d/task" % proc.pid)), threads + 5)
        self.assertEqual(self.curl("ecdsa.pem").stdout, BODY_1K)
        # Cut at the header deadline (20 s from the accept).
        started = time.monotonic()
        for s in stalled:
            try:
                self.assertEqual(s.recv(4096), b"")
            except ConnectionResetError:
                pass
            s.close()
        self.assertLess(time.monotonic() - started, 25)


if __name__ == "__main__":
    unittest.main()
