#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The control page in headless Chromium, driven over its DevTools protocol on
# loopback: an admin logs in, changes the caption while a hand edit lands in
# the profile, takes a picture with Snap now and finds the new caption in
# it; a page of another loopback port that posts a form is refused, and so
# are plain POSTs without what a form of the page brings. Given a directory
# as the second argument, the page's screenshot is kept there
# (control-page.png: the README's picture).
import base64
import http.server
import json
import os
import re
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from devtools import DevTools, page_target, start_chromium  # noqa: E402
from loopback import end_process, free_port, png_rows  # noqa: E402

PICTOVA = sys.argv.pop(1)
SHOTS = sys.argv.pop(1) if len(sys.argv) > 1 and os.path.isdir(sys.argv[1]) else None

USER, PASSWORD = "admin", "correct horse"
AUTHORIZATION = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
# The caption's corner: the top right, with its background (Orientation 3).
BAND_ROWS = 40


def write_bmp(path, width, height):
    """A 24-bit BMP of colour bands: the camera's one unchanging scene."""
    stride = (width * 3 + 3) & ~3
    rows = b"".join(bytes(c for x in range(width) for c in (x * 40 % 256, y * 5 % 256, 120))
                    .ljust(stride, b"\0") for y in range(height))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + rows)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


class ControlRun(unittest.TestCase):
    """A headless run with the control page on, an admin, and a browser."""
    # Lines for the profile's [WEB Server] section (DIR: the run's directory).
    web_server = ""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pictova-control-")
        self.port = free_port()
        self.devtools_port = free_port()
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        write_bmp(os.path.join(self.dir, "scene.bmp"), 320, 240)
        self.profile = os.path.join(self.home, "Pictova.CFG")
        with open(self.profile, "w") as f:
            f.write(f"""[General]
Duration=1
Duration Units=2
Image Width=320
Image Height=240
Format=3
[Naming]
File Name=capture.png
[WEB Server]
Enable=1
Port={self.port}
Control Page=1
{self.web_server.replace("DIR", self.dir)}
[IMAGE]
Device=file:{self.dir}/scene.bmp
[Captions]
Draw=1
Text=Before
Orientation=3
Font Size=14
Font Color=16777215
Draw Background=1
""")
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "keys"), TZ="UTC")
        for user, password, role in ((USER, PASSWORD, "admin"),
                                     ("visitor", "visitor pass", "viewer")):
            subprocess.run([PICTOVA, "--home", self.home, "--add-user", user, "--role", role],
                           input=password + "\n", text=True, env=self.env, check=True,
                           capture_output=True)
        self.out_path = os.path.join(self.dir, "out.txt")
        self.out = open(self.out_path, "w")
        self.pictova = subprocess.Popen([PICTOVA, "--home", self.home, "--headless"],
                                        cwd=self.dir, stdout=self.out, stderr=subprocess.STDOUT,
                                        env=self.env)
        self.picture = os.path.join(self.home, "WebDocs", "capture.png")
        self.wait(lambda: os.path.exists(self.picture), "the first capture")
        self.browser = self.tools = None

    def tearDown(self):
        if self.tools:
            self.tools.close()
        for proc in (self.browser, self.pictova):
            if proc is not None:
                end_process(proc)
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def wait(self, condition, what, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                if condition():
                    return
            except OSError:
                pass
            time.sleep(0.1)
        self.fail("waited in vain for " + what + "; the run said:\n" + self.output())

    def output(self):
        with open(self.out_path) as f:
            return f.read()

    def start_browser(self):
        self.browser = start_chromium(f"{self.dir}/chromium", self.devtools_port, 1000, 1000)
        self.wait(lambda: page_target(self.devtools_port), "the browser's DevTools")
        tools = self.tools = DevTools(page_target(self.devtools_port))
        tools.call("Page.enable")
        tools.call("Network.enable")
        # The login: the admin's credentials go with every request.
        tools.call("Network.setExtraHTTPHeaders", headers={"Authorization": AUTHORIZATION})
        return tools

    def open_control(self, tools, width, height):
        tools.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                   deviceScaleFactor=1, mobile=width < 600)
        tools.call("Page.navigate", url=f"http://127.0.0.1:{self.port}/~control/")
        self.wait(lambda: tools.evaluate("document.readyState == 'complete' && "
                                         "document.querySelectorAll('form').length > 5"),
                  "the control page and its forms")

    def request(self, path, data=None, headers=None, cookie=None):
        """Status, headers and body of a request as the admin."""
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}",
                                     data=data.encode() if data is not None else None,
                                     headers=dict(headers or {}, Authorization=AUTHORIZATION))
        if cookie:
            req.add_header("Cookie", cookie)
        opener = urllib.request.build_opener(NoRedirect)
        try:
            with opener.open(req, timeout=20) as r:
                return r.status, r.headers, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode()

    def session(self):
        """The cookie and token a fresh visit of the page gets."""
        status, headers, page = self.request("/~control/")
        self.assertEqual(status, 200)
        cookie = headers["Set-Cookie"].split(";")[0]
        token = re.search(r'name="control-token" content="([0-9a-f]{32})"', page).group(1)
        return cookie, token

    def profile_text(self):
        with open(self.profile) as f:
            return f.read()


class ControlPageTest(ControlRun):
    def test_the_caption_changed_from_the_page_is_on_the_next_picture(self):
        with open(self.picture, "rb") as f:
            before = f.read()
        tools = self.start_browser()
        self.open_control(tools, 1000, 1000)
        # The state comes by itself: the running cycle and its first picture.
        self.wait(lambda: tools.evaluate("document.getElementById('cycle').textContent")
                  == "running", "the running cycle")
        self.wait(lambda: tools.evaluate("document.getElementById('picture').naturalWidth") == 320,
                  "the last picture in the page")
        self.assertIn("capture.png (stored)",
                      tools.evaluate("document.getElementById('capture').textContent"))
        self.assertTrue(tools.evaluate("document.getElementById('snap').disabled"),
                        "Snap now waits for a stopped cycle")
        tools.evaluate("document.getElementById('stop').click()")
        self.wait(lambda: tools.evaluate("document.getElementById('cycle').textContent")
                  == "stopped", "the stopped cycle")
        self.assertFalse(tools.evaluate("document.getElementById('snap').disabled"))

        # A person edits the profile by hand meanwhile.
        with open(self.profile, "a") as f:
            f.write("[User Info]\nName=Edited by hand\n")
        tools.evaluate("""(function () {
            document.querySelector('#f-Captions\\\\/Text').closest('details').open = true;
            const input = document.getElementById('f-Captions/Text');
            input.value = 'After the change';
            input.form.requestSubmit();
        })()""")
        self.wait(lambda: tools.evaluate("document.getElementById('f-Captions/Text').form"
                                         ".querySelector('.form-message').textContent")
                  == "Saved.", "the saved form")
        text = self.profile_text()
        self.assertIn("Text=After the change\n", text)
        self.assertIn("Name=Edited by hand\n", text, "the hand edit survives")
        self.wait(lambda: "Profile read again from" in self.output(), "the reload")

        tools.evaluate("document.getElementById('snap').click()")
        self.wait(lambda: tools.evaluate("document.getElementById('message').textContent")
                  == "Done: snap.", "Snap now done")
        def picture():
            with open(self.picture, "rb") as f:
                return f.read()
        self.wait(lambda: picture() != before, "the new picture")
        after = picture()
        width, channels, old_rows = png_rows(before)
        _, _, new_rows = png_rows(after)
        changed = [y for y, (a, b) in enumerate(zip(old_rows, new_rows)) if a != b]
        self.assertTrue(changed, "the caption is another")
        self.assertLess(max(changed), BAND_ROWS, "nothing but the caption's band changed")
        # The caption's black background reaches further left: the text is longer.
        def leftmost(rows):
            return min(x for row in rows[:BAND_ROWS] for x in range(width)
                       if row[x * channels:x * channels + 3] == b"\0\0\0")
        self.assertLess(leftmost(new_rows), leftmost(old_rows))

        self.wait(lambda: 'Control page (admin): Text (Captions) set to "After the change"' in
                  tools.evaluate("document.getElementById('lines').textContent"),
                  "the change in the page's status lines")
        self.assertIn("Control page (admin): snap", self.output())

        if SHOTS:
            tools.evaluate("document.querySelector('details').open = true; window.scrollTo(0, 0)")
            time.sleep(0.3)
            with open(os.path.join(SHOTS, "control-page.png"), "wb") as f:
                f.write(tools.screenshot())

        # A phone's width: one column, nothing beyond the screen.
        self.open_control(tools, 390, 844)
        self.assertLessEqual(tools.evaluate("document.documentElement.scrollWidth"), 390)
        boxes = tools.evaluate("[...document.querySelectorAll('main > section')]"
                               ".map(s => s.getBoundingClientRect().left)")
        self.assertEqual(len(set(boxes)), 1, "the sections stand in one column")

    def test_a_page_of_another_site_cannot_post(self):
        tools = self.start_browser()
        self.open_control(tools, 1000, 1000)
        self.wait(lambda: tools.evaluate("document.getElementById('cycle').textContent")
                  == "running", "the running cycle")
        # Another loopback port is another origin of the same site: the
        # browser sends the session cookie along, the Origin gives it away.
        control = f"http://127.0.0.1:{self.port}/~control/command"
        attack = (f'<form method="post" action="{control}"><input name="command" value="stop">'
                  '<input name="token" value="00000000000000000000000000000000"></form>'
                  '<script>document.forms[0].submit()</script>').encode()

        class Attack(http.server.BaseHTTPRequestHandler):
            timeout = 5  # a connection the browser opened ahead and left idle

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(attack)))
                self.end_headers()
                self.wfile.write(attack)

            def log_message(self, *args):
                pass

        site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Attack)
        site.daemon_threads = True
        threading.Thread(target=site.serve_forever, daemon=True).start()
        try:
            tools.call("Page.navigate", url=f"http://127.0.0.1:{site.server_port}/")
            self.wait(lambda: tools.evaluate("location.pathname") == "/~control/command",
                      "the form posted")
            self.wait(lambda: "another site" in tools.evaluate("document.body.textContent"),
                      "the refusal")
        finally:
            site.shutdown()
            site.server_close()
        self.assertRegex(self.output(), r"refused a POST to /~control/command from 127\.0\.0\.1 "
                                        r"\(admin\): the request came from a page of another site")
        self.assertNotIn("Control page (admin): stop", self.output())

    def test_posts_without_what_the_page_brings_are_refused(self):
        cookie, token = self.session()
        other_cookie, other_token = self.session()
        origin = {"Origin": f"http://127.0.0.1:{self.port}"}
        before = self.profile_text()
        cases = [
            ("a foreign Origin", "/~control/command", f"token={token}&command=stop",
             {"Origin": "http://127.0.0.1:1"}, cookie, 403, "another site"),
            ("no Origin or Referer", "/~control/command", f"token={token}&command=stop", {},
             cookie, 403, "another site"),
            ("no token", "/~control/command", "command=stop", origin, cookie, 403, "token"),
            ("another session's token", "/~control/command", f"token={other_token}&command=stop",
             origin, cookie, 403, "token"),
            ("no session", "/~control/command", f"token={token}&command=stop", origin, None, 403,
             "no session"),
            ("a value out of range", "/~control/settings",
             f"token={token}&General/Image%20Quality=101", origin, cookie, 400,
             "Image Quality (General): a whole number from 0 to 100"),
            ("a text of 1 MB", "/~control/settings",
             f"token={token}&Captions/Text=" + "x" * (1 << 20), origin, cookie, 400,
             "Text (Captions): 1048576 bytes"),
            ("a line break in a text", "/~control/settings",
             f"token={token}&Captions/Text=a%0A%5BGeneral%5D", origin, cookie, 400,
             "control character"),
            ("a setting that is not one", "/~control/settings",
             f"token={token}&WEB%20Server/Root%20Directory=/", origin, cookie, 400,
             "no setting is named"),
        ]
        for name, path, body, headers, jar, status, message in cases:
            got, _, text = self.request(path, body, headers, jar)
            self.assertEqual(got, status, name)
            self.assertIn(message, text, name)
        self.assertEqual(self.profile_text(), before, "nothing was written")
        self.assertNotIn("Control page (admin): stop", self.output())
        self.assertEqual(self.output().count("Control page: refused a POST"), 5)
        # After the logout the session's token is worth nothing.
        self.assertEqual(self.request("/~control/logout", f"token={token}", origin, cookie)[0], 200)
        got, _, text = self.request("/~control/command", f"token={token}&command=stop", origin,
                                    cookie)
        self.assertEqual((got, json.loads(text)["error"]), (403, "no session"))
        # The other session goes on.
        got, _, text = self.request("/~control/command", f"token={other_token}&command=stop",
                                    origin, other_cookie)
        self.assertEqual((got, text), (200, '{"message":"stop"}'))

    def test_a_password_is_written_sealed_and_never_read_back(self):
        cookie, token = self.session()
        origin = {"Origin": f"http://127.0.0.1:{self.port}"}
        secret = "n0t-for-anyone"
        status, _, text = self.request("/~control/settings", f"token={token}&FTP/Pwd={secret}",
                                       origin, cookie)
        self.assertEqual((status, json.loads(text)["message"]), (200, "saved: Pwd (FTP)"))
        self.assertRegex(self.profile_text(), r"\[FTP\][^[]*\nPwd=enc1:")
        self.assertNotIn(secret, self.profile_text())
        self.wait(lambda: "Control page (admin): Pwd (FTP) set to a new password" in self.output(),
                  "the change's line")
        # An empty field keeps it; the forms say only that one is stored.
        stored = self.profile_text()
        status, _, text = self.request("/~control/settings", f"token={token}&FTP/Pwd=", origin,
                                       cookie)
        self.assertEqual((status, json.loads(text)["message"]), (200, "nothing changed"))
        self.assertEqual(self.profile_text(), stored)
        status, _, forms = self.request("/~control/settings", cookie=cookie)
        self.assertEqual(status, 200)
        self.assertNotIn(secret, forms)
        self.assertNotIn(secret, self.output())
        fields = [f for sheet in json.loads(forms)["sheets"] for page in sheet["pages"]
                  for f in page["fields"] if f["name"] == "FTP/Pwd"]
        self.assertEqual([(f["value"], f["stored"]) for f in fields], [(None, True)])

    def test_a_reload_takes_up_new_users_and_the_page_turned_off(self):
        subprocess.run([PICTOVA, "--home", self.home, "--add-user", "second", "--role", "admin"],
                       input="second pass\n", text=True, env=self.env, check=True,
                       capture_output=True)
        second = "Basic " + base64.b64encode(b"second:second pass").decode()
        self.pictova.send_signal(signal.SIGHUP)
        self.wait(lambda: "Profile read again" in self.output(), "the reload")
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/~control/",
                                     headers={"Authorization": second})
        with urllib.request.urlopen(req, timeout=20) as r:
            self.assertEqual(r.status, 200)
        # Turned off from the page itself: gone once the change is applied.
        cookie, token = self.session()
        status, _, _ = self.request("/~control/settings",
                                    f"token={token}&WEB%20Server/Control%20Page=0",
                                    {"Origin": f"http://127.0.0.1:{self.port}"}, cookie)
        self.assertEqual(status, 200)
        self.wait(lambda: self.output().count("Profile read again") == 2, "the second reload")
        self.assertEqual(self.request("/~control/")[0], 404)

    def test_the_page_is_the_admins_and_loads_nothing_from_elsewhere(self):
        status, headers, _ = self.request("/~control/")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Security-Policy"],
                         "default-src 'self'; frame-ancestors 'none'")
        self.assertRegex(headers["Set-Cookie"], r"^pictova_control=[0-9a-f]{32}; Path=/~control/; "
                                                r"HttpOnly; SameSite=Strict$")
        status, headers, _ = self.request("/~control")
        self.assertEqual((status, headers["Location"]), (301, "/~control/"))
        # A client elsewhere, through a proxy on this machine, over plain HTTP.
        status, _, text = self.request("/~control/", headers={"X-Forwarded-For": "192.0.2.7"})
        self.assertEqual(status, 403)
        self.assertIn("served over HTTPS, or to a browser on this machine", text)
        # Without a login: asked for one; a viewer is no admin.
        with self.assertRaises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(f"http://127.0.0.1:{self.port}/~control/state")
        self.assertEqual(caught.exception.code, 401)
        # The state without a session of the page is refused as well.
        status, _, text = self.request("/~control/state")
        self.assertEqual((status, json.loads(text)["error"]),
                         (403, "no session: open the page again"))
        viewer = "Basic " + base64.b64encode(b"visitor:visitor pass").decode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/~control/",
                                     headers={"Authorization": viewer})
        with self.assertRaises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(req)
        self.assertEqual(caught.exception.code, 401)


@unittest.skipUnless(os.environ.get("PICTOVA_TLS") == "1", "built without HTTPS")
class ControlOverHttpsTest(ControlRun):
    def setUp(self):
        self.https = free_port()
        self.web_server = f"HTTPS Port={self.https}\nCertificate File=CERT/cam.pem\n" \
                          "Key File=CERT/cam.key"
        self.certificate = tempfile.mkdtemp(prefix="pictova-control-tls-")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-keyout", "cam.key", "-out",
                        "cam.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=DNS:localhost"],
                       cwd=self.certificate, check=True, capture_output=True)
        self.web_server = self.web_server.replace("CERT", self.certificate)
        super().setUp()
        self.wait(lambda: f"HTTPS listening on port {self.https}" in self.output(), "HTTPS")

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.certificate, ignore_errors=True)

    def test_over_https_the_cookie_is_secure_and_posts_go(self):
        with open(os.path.join(self.certificate, "cam.pem")) as f:
            context = ssl.create_default_context(cadata=f.read())
        base = f"https://localhost:{self.https}"
        opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context))
        page = urllib.request.Request(base + "/~control/", headers={"Authorization": AUTHORIZATION})
        with opener.open(page, timeout=20) as r:
            cookie = r.headers["Set-Cookie"]
            token = re.search(r'content="([0-9a-f]{32})"', r.read().decode()).group(1)
        self.assertRegex(cookie, r"; HttpOnly; SameSite=Strict; Secure$")
        post = urllib.request.Request(base + "/~control/command",
                                      data=f"token={token}&command=stop".encode(),
                                      headers={"Authorization": AUTHORIZATION,
                                               "Cookie": cookie.split(";")[0],
                                               "Origin": base})
        with opener.open(post, timeout=20) as r:
            self.assertEqual(r.read(), b'{"message":"stop"}')


if __name__ == "__main__":
    unittest.main()
