#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The shipped page in headless Chromium, driven over its DevTools protocol on
# loopback: the page shows the picture, and after the next capture the
# picture is replaced in the page without reloading it; the browser shows the
# live stream too. Given a directory as the second argument, the screenshots
# are kept there (web-page.png, live-view.png: the README's pictures).
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from devtools import DevTools, page_target, start_chromium  # noqa: E402
from loopback import end_process, free_port, png_rows  # noqa: E402

PICTOVA = sys.argv.pop(1)
# Where to keep the screenshots of the page and of the live view, if asked.
SHOTS = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None


def png_colours(data):
    """The number of distinct colours on a sample grid of an 8-bit RGB(A) PNG."""
    width, channels, rows = png_rows(data)
    colours = set()
    for y, line in enumerate(rows):
        if y % 9 == 0:
            for x in range(0, width * channels, channels * 11):
                colours.add(bytes(line[x:x + 3]))
    return len(colours)


def write_bmp(path, width, height):
    """A 24-bit BMP of colour bands, for the picture-file camera."""
    stride = (width * 3 + 3) & ~3
    rows = b"".join(bytes(c for x in range(width) for c in (x * 40 % 256, y * 5 % 256, 200))
                    .ljust(stride, b"\0") for y in range(height))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + rows)


TIME_FORMAT = r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [A-Z][A-Za-z0-9+-]*$"


class PageRun(unittest.TestCase):
    """A headless run with the shipped page and a browser beside it."""
    # The camera of the run, and more lines for its [WEB Server] section.
    device = "test"
    web_server = ""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pictova-page-")
        self.port = free_port()
        self.devtools_port = free_port()
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        device = self.device.replace("DIR", self.dir)
        with open(os.path.join(home, "Pictova.CFG"), "w") as f:
            f.write(f"""[General]
Duration=2
Duration Units=0
Image Width=640
Image Height=480
[WEB Server]
Enable=1
Port={self.port}
Live View=1
Live Caption=1
{self.web_server}
[HTML Document]
Use Template=1
[IMAGE]
Device={device}
[Captions]
Draw=1
Text=Pictova %H:%M:%S
Orientation=3
Font Size=14
Font Color=16777215
Draw Background=1
""")
        # The zone of the camera, not of the browser (which runs on UTC).
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "keys"),
                   TZ="America/New_York")
        self.out = open(os.path.join(self.dir, "out.txt"), "w")
        self.pictova = subprocess.Popen([PICTOVA, "--home", home, "--headless"], cwd=self.dir,
                                        stdout=self.out, stderr=subprocess.STDOUT, env=env)
        self.root = os.path.join(home, "WebDocs")
        if self.device == "test":
            self.wait(lambda: os.path.exists(os.path.join(self.root, "capture.jpg")), "a capture")
        else:
            self.wait(lambda: os.path.exists(os.path.join(self.root, "index.html")), "the page")
        self.browser = start_chromium(f"{self.dir}/chromium", self.devtools_port, 720, 720)
        self.wait(self.page_target, "the browser's DevTools")

    def tearDown(self):
        for proc in (self.browser, self.pictova):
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
        self.fail("waited in vain for " + what)

    def page_target(self):
        self.target = page_target(self.devtools_port)
        return self.target

    def open_page(self, width, height):
        tools = DevTools(self.target)
        tools.call("Page.enable")
        tools.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                   deviceScaleFactor=1, mobile=False)
        tools.call("Page.navigate", url=f"http://127.0.0.1:{self.port}/")
        self.wait(lambda: tools.evaluate("location.protocol == 'http:' && "
                                         "document.readyState == 'complete'"), "the page")
        return tools

    def visible(self, tools, element_id):
        return tools.evaluate(f"(function () {{ var r = document.getElementById('{element_id}')"
                              ".getBoundingClientRect(); return r.width > 0 && r.height > 0; })()")



class ShippedPageTest(PageRun):
    def test_the_page_fits_the_window_and_keeps_the_servers_time(self):
        tools = self.open_page(1280, 800)
        self.wait(lambda: tools.evaluate("document.getElementById('picture').naturalWidth") == 640,
                  "the picture in the page")
        box = tools.evaluate("(function () { var i = document.getElementById('picture')"
                             ".getBoundingClientRect(), c = document.querySelector('figcaption')"
                             ".getBoundingClientRect(); return [i.width, i.height, c.bottom]; })()")
        self.assertLessEqual(box[0], 640, "not stretched beyond its own size")
        self.assertAlmostEqual(box[0] / box[1], 640 / 480, delta=0.02)
        self.assertLessEqual(box[2], 800, "the caption line is in view without scrolling")
        taken = tools.evaluate("document.getElementById('taken').textContent")
        self.assertRegex(taken, TIME_FORMAT)
        self.assertTrue(taken.endswith(" EST") or taken.endswith(" EDT"), taken)
        # A new picture, then a reload: the same format, from the server.
        self.wait(lambda: tools.evaluate("document.getElementById('taken').textContent") != taken,
                  "the next picture's time", 20)
        self.assertRegex(tools.evaluate("document.getElementById('taken').textContent"),
                         TIME_FORMAT)
        tools.call("Page.reload", ignoreCache=True)
        time.sleep(0.5)
        self.wait(lambda: tools.evaluate("document.readyState") == "complete", "the reload")
        self.assertRegex(tools.evaluate("document.getElementById('taken').textContent"),
                         TIME_FORMAT)
        # A phone's width: the picture narrows with the window.
        tools.call("Emulation.setDeviceMetricsOverride", width=390, height=844,
                   deviceScaleFactor=1, mobile=True)
        self.assertLessEqual(tools.evaluate(
            "document.getElementById('picture').getBoundingClientRect().right"), 390)
        # The program's own template is not for viewers, however it is spelled.
        for path in ("/index.template", "//index.template", "/./index.template"):
            with self.assertRaises(urllib.error.HTTPError) as caught:
                urllib.request.urlopen(f"http://127.0.0.1:{self.port}{path}")
            self.assertEqual(caught.exception.code, 404, path)

    def test_the_page_shows_the_picture_and_replaces_it_in_place(self):
        tools = self.open_page(720, 660)
        self.wait(lambda: tools.evaluate(
            "document.readyState == 'complete' && document.getElementById('picture')"
            ".naturalWidth") == 640, "the picture in the page")
        self.assertTrue(tools.evaluate(
            "getComputedStyle(document.getElementById('live')).display != 'none'"))
        self.assertEqual(tools.evaluate("document.querySelector('#live a').getAttribute('href')"),
                         "live.mjpg")
        shot = base64.b64decode(tools.call("Page.captureScreenshot", format="png")["data"])
        self.assertGreater(png_colours(shot), 8, "the test card's colours are on the screen")
        if SHOTS:
            with open(os.path.join(SHOTS, "web-page.png"), "wb") as f:
                f.write(shot)
        tools.evaluate("window.pictovaMark = 1")
        first = tools.evaluate("document.getElementById('picture').src")
        # The next capture arrives; the page swaps the picture by itself.
        self.wait(lambda: tools.evaluate("document.getElementById('picture').src") != first,
                  "the picture replaced", 20)
        self.assertIn("capture.jpg?t=", tools.evaluate("document.getElementById('picture').src"))
        self.assertEqual(tools.evaluate("window.pictovaMark"), 1, "the page was not reloaded")
        self.wait(lambda: tools.evaluate(
            "document.getElementById('picture').complete && "
            "document.getElementById('picture').naturalWidth") == 640, "the new picture loaded")

        # The live view's link, followed: the browser plays the stream.
        tools.call("Page.navigate", url=f"http://127.0.0.1:{self.port}/live.mjpg")
        self.wait(lambda: tools.evaluate("document.images.length && document.images[0].naturalWidth")
                  == 640, "the live stream in the browser")
        time.sleep(1)
        shot = base64.b64decode(tools.call("Page.captureScreenshot", format="png")["data"])
        self.assertGreater(png_colours(shot), 8)
        if SHOTS:
            with open(os.path.join(SHOTS, "live-view.png"), "wb") as f:
                f.write(shot)


class PictureFormatsTest(PageRun):
    """The page offers AVIF and WebP copies of each picture, JPEG the fallback."""
    web_server = "Extra Formats=webp avif"

    def test_the_browser_shows_each_format_and_the_page_picks_avif(self):
        for name in ("capture.avif", "capture.webp"):
            self.wait(lambda: os.path.exists(os.path.join(self.root, name)), name)
        tools = self.open_page(1280, 800)
        # Each copy on its own: served with its type, decoded at the picture's size.
        for name, kind in (("capture.webp", "image/webp"), ("capture.avif", "image/avif")):
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/{name}") as r:
                self.assertEqual(r.headers["Content-Type"], kind)
            tools.call("Page.navigate", url=f"http://127.0.0.1:{self.port}/{name}")
            self.wait(lambda: tools.evaluate("document.images.length == 1 && "
                                             "document.images[0].naturalWidth") == 640, name)
            self.assertEqual(tools.evaluate("document.images[0].naturalHeight"), 480)

        tools = self.open_page(1280, 800)
        self.wait(lambda: tools.evaluate("document.getElementById('picture').naturalWidth") == 640,
                  "the picture in the page")
        self.assertIn("/capture.avif", tools.evaluate("document.getElementById('picture').currentSrc"))
        shot = base64.b64decode(tools.call("Page.captureScreenshot", format="png")["data"])
        self.assertGreater(png_colours(shot), 8, "the test card's colours are on the screen")
        # The next capture replaces it in place, still as AVIF.
        tools.evaluate("window.pictovaMark = 1")
        first = tools.evaluate("document.getElementById('picture').currentSrc")
        self.wait(lambda: tools.evaluate("document.getElementById('picture').currentSrc") != first,
                  "the picture replaced", 20)
        self.assertIn("/capture.avif?t=",
                      tools.evaluate("document.getElementById('picture').currentSrc"))
        self.assertEqual(tools.evaluate("window.pictovaMark"), 1, "the page was not reloaded")
        self.wait(lambda: tools.evaluate("document.getElementById('picture').naturalWidth") == 640,
                  "the new picture loaded")


class FirstMinuteTest(PageRun):
    """The page before the first picture: a picture file that is not there yet."""
    device = "file:DIR/picture.bmp"

    def test_a_placeholder_until_the_first_picture_then_the_picture(self):
        tools = self.open_page(1280, 800)
        self.assertTrue(self.visible(tools, "none"))
        self.assertIn("No picture has been taken yet",
                      tools.evaluate("document.getElementById('none').textContent"))
        self.assertRegex(tools.evaluate("document.getElementById('next').textContent"),
                         TIME_FORMAT)
        self.assertEqual(tools.evaluate(
            "getComputedStyle(document.querySelector('#none .nocam')).display"), "none",
            "the camera is there: a picture is due, not awaited")
        self.assertFalse(self.visible(tools, "picture"), "no broken picture")
        # No frame yet: the stream says so at once instead of sending nothing.
        started = time.time()
        with self.assertRaises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(f"http://127.0.0.1:{self.port}/live.mjpg", timeout=10)
        self.assertEqual(caught.exception.code, 503)
        self.assertEqual(caught.exception.headers["Retry-After"], "5")
        self.assertLess(time.time() - started, 6)

        tools.evaluate("window.pictovaMark = 1")
        write_bmp(os.path.join(self.dir, "picture.bmp"), 64, 48)
        self.wait(lambda: self.visible(tools, "picture"), "the first picture in the page", 20)
        self.assertFalse(self.visible(tools, "none"))
        self.assertEqual(tools.evaluate("document.getElementById('picture').naturalWidth"), 640)
        self.assertRegex(tools.evaluate("document.getElementById('taken').textContent"),
                         TIME_FORMAT)
        self.assertEqual(tools.evaluate("window.pictovaMark"), 1, "the page was not reloaded")


if __name__ == "__main__":
    unittest.main()
