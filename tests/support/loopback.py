# SPDX-License-Identifier: GPL-3.0-or-later
# What the Python tests share: free loopback ports, the end of a program they
# started and a look into JPEG and PNG files.
import signal
import socket
import struct
import subprocess
import sys
import zlib


# The sockets that hold the ports free_port gave, until the process ends.
_reserved = []


def free_port():
    """A port on 127.0.0.1 kept for this test process: a socket with
    SO_REUSEADDR is bound to it and never listens, so the kernel gives it to
    no other bind or connect (a test beside this one could otherwise take a
    port released before its server started), while a server that sets
    SO_REUSEADDR listens on it, stops and listens again."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    _reserved.append(s)
    return s.getsockname()[1]


def end_process(proc, seconds=15):
    """Asks proc to stop (SIGTERM) and waits; kills it when it has not ended
    within the seconds."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def jpeg_size(data):
    """Width and height from the first SOF marker; None when not a whole JPEG."""
    if not data.startswith(b"\xff\xd8") or not data.endswith(b"\xff\xd9"):
        return None
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    return None


def png_rows(data):
    """Width, channels and the unfiltered rows of an 8-bit RGB(A) PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    i, idat, width, channels = 8, b"", 0, 4
    while i < len(data):
        n = struct.unpack(">I", data[i:i + 4])[0]
        kind, body = data[i + 4:i + 8], data[i + 8:i + 8 + n]
        if kind == b"IHDR":
            width = struct.unpack(">I", body[:4])[0]
            channels = {2: 3, 6: 4}[body[9]]
        elif kind == b"IDAT":
            idat += body
        i += 12 + n
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for row in range(0, len(raw), stride + 1):
        kind, line = raw[row], bytearray(raw[row + 1:row + 1 + stride])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = line
        rows.append(line)
    return width, channels, rows


if __name__ == "__main__":
    # For shell tests: prints a port free_port keeps and holds it until a
    # SIGTERM ends the run (with status 0).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(free_port(), flush=True)
    signal.pause()
