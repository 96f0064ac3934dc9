#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A loopback RTSP camera for the tests: GStreamer's RTSP server streaming
videotestsrc's colour bars at 100 % or 75 % (white, yellow, cyan, green,
magenta, red, blue from left to right) as H.264, H.265 or MJPEG at /cam,
H.264 and H.265 in limited range (as cameras send it) or full range.

Prints "PORT <n>" once it listens, then serves until it is ended.
"""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

ENCODERS = {
    "h264": "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate=2000"
    " ! rtph264pay name=pay0 pt=96 config-interval=1",
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate=2000"
    " ! rtph265pay name=pay0 pt=96 config-interval=1",
    # jpegenc writes the YUV it is given as it stands, and a JPEG is full
    # range: the bars are drawn in RGB and converted to full-range I420.
    "mjpeg": "video/x-raw,format=I420,colorimetry=1:4:0:0 ! jpegenc quality=95"
    " ! rtpjpegpay name=pay0 pt=26",
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--codec", choices=sorted(ENCODERS), default="h264")
    parser.add_argument("--size", default="320x240")
    parser.add_argument("--fps", type=int, default=10)
    parser.add_argument("--gop", type=int, default=10, help="frames from key frame to key frame")
    parser.add_argument("--bars", type=int, choices=(100, 75), default=100)
    parser.add_argument("--range", choices=("limited", "full"), default="limited")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", help="ask for this user (Digest) ...")
    parser.add_argument("--password", help="... and this password")
    args = parser.parse_args()

    Gst.init(None)
    width, height = args.size.split("x")
    full = args.codec == "mjpeg" or args.range == "full"
    drawn = ",format=RGB" if full else ""
    encoder = ENCODERS[args.codec].format(gop=args.gop)
    if full and args.codec != "mjpeg":
        encoder = "video/x-raw,format=I420,colorimetry=1:4:0:0 ! " + encoder
    launch = (
        f"( videotestsrc is-live=true pattern=smpte{args.bars}"
        f" ! video/x-raw{drawn},width={width},height={height},framerate={args.fps}/1"
        f" ! videoconvert ! {encoder} )"
    )
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)
    if args.user:
        auth = GstRtspServer.RTSPAuth()
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "camera")
        auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("camera", "media.factory.access", True)
        permissions.add_permission_for_role("camera", "media.factory.construct", True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory("/cam", factory)
    if server.attach(None) == 0:
        sys.exit(f"cannot listen on port {args.port}")
    print("PORT", server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
