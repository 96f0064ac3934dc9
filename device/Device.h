// SPDX-License-Identifier: GPL-3.0-or-later
// The capture device layer as C-style Dev* operations over the configured
// source (a V4L2 camera, the test card or a picture file): a thin facade over
// one layer of its own, for tools at the edge. The program owns its camera
// through IDeviceApi (DeviceApi.h) instead.
//
// Every operation takes and returns 32-bit integers; out-arguments are
// pointers to 32-bit integers. Success is non-zero unless stated otherwise.
// Calls are serialised inside the layer, so a worker thread may grab while
// the UI thread asks for sizes, but only one grab runs at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- The operations table ------------------------------------------------

// Opens the selected source (see DevSelectSource; `auto` when none was
// selected). `flags` is 0; `owner` is the host's window, kept but unused.
// Returns 1 on success, 0 when no source could be opened (the status
// callback has the reason). A camera held by another program still returns
// 1 after the warning: the grabs take it once it is free.
int32_t DevOpen(int32_t flags, void* owner);
// Closes the source and releases the camera. Returns 1.
int32_t DevClose();
// 0: not open, nothing can be configured; 1: ready to take adjustments.
int32_t DevBeginConfig();
// Grabs one frame into the grab file, written through a temporary name and
// a rename: a JPEG when the name ends in .jpg or .jpeg, else a 24-bit BMP.
// 1 on success, 0 on failure (the last grab file is then left as it was).
int32_t DevGrab();
// The file each grab writes (relative names live in the current directory).
int32_t DevSetGrabFile(const char* fileName);
// The capture size of the next grab; a camera takes the nearest size it has.
int32_t DevSetGrabSize(int32_t width, int32_t height);
// Non-zero: grabs may run on a thread other than the one that opened.
int32_t DevAllowsWorkerThread();
// A one-line description of the source, e.g. "V4L2 camera ... (/dev/video0)".
// The text stays valid until the next DevOpen, DevClose or DevSelectSource
// (or until a camera that was busy at open names itself on a later call).
const char* DevGetInterfaceText();
// Non-zero when the grab file is written in that format (extension without
// the dot, any case): "jpg" for a camera that delivers MJPEG; otherwise
// the grab file is a 24-bit BMP.
int32_t DevCanWriteFormat(const char* extension);
// Adjustments, each -50..50 (0 is neutral). A camera maps them onto its
// controls where it has them; the layer applies the rest to the pixels.
int32_t DevSetColorBalance(int32_t red, int32_t green, int32_t blue);
int32_t DevSetBrightness(int32_t value);
int32_t DevSetContrast(int32_t value);
int32_t DevSetNegative(int32_t value);
// No source here has dialogs of its own: always 0.
int32_t DevHasOwnDialogs();
// No dialog to show; returns 0.
int32_t DevShowSizeDialog();
// Standard sizes of the open source, by index 0..count-1.
int32_t DevGetSizeCount();
int32_t DevGetSize(int32_t index, int32_t* width, int32_t* height);
// Non-zero: any width and height is taken as it is.
int32_t DevSupportsCustomSize();
// The size the source delivers now (after negotiation for a camera).
int32_t DevGetCurrentSize(int32_t* width, int32_t* height);
// Device parameters: 0 printer port, 2 capture mode. Stored, no effect on
// the sources here.
int32_t DevSetParameter(int32_t parameter, int32_t value);

// ---- Additions of this layer (optional for callers) ----------------------

// Chooses the source from the `Device` setting:
//   "auto"             the first V4L2 camera that opens (/dev/video*), else the test card
//   "test"             the test card, no hardware
//   "file:PATH"        every grab delivers the picture at PATH, scaled to the grab size
//   "v4l2:/dev/videoN" that camera (stable /dev/v4l/by-id/... names work too)
//   "libcamera:ID"     that libcamera camera ("libcamera:" alone: the first), through
//                      the pictova-libcamera module; `auto` tries these after V4L2
//   "http://..."       a network camera's JPEG snapshot URL, fetched at every grab (or https)
//   "mjpeg+http://..." a network camera's MJPEG stream, the newest picture at every grab
//   "rtsp://URL"       an RTSP camera, RTP over the RTSP connection ("rtsp+udp://URL":
//                      RTP over UDP), through the pictova-ffmpeg module
// `skipFrames` frames are dropped after a camera opens (`Skip Frames`).
// kDeviceSpecForms (DeviceApi.h) names the forms for messages.
// Closes an open source first. Returns 0 for a malformed spec (the current
// choice stays).
int32_t DevSelectSource(const char* spec, int32_t skipFrames);

// Receives the layer's status lines (no camera, camera busy, camera gone,
// unsupported format, failed grabs). Called on the thread that made the
// failing call while the layer is locked: a host with a UI thread posts the
// line there and never waits for it, nor calls Dev* from the callback. A
// failure that repeats is reported once, until the source works again.
using DevStatusCallback = std::function<void(const std::string& line)>;
void DevSetStatusCallback(DevStatusCallback callback);

// The named conditions behind the status lines.
enum class DevError : int32_t {
    None = 0,
    BadSource,         // the Device setting is not one of the forms above
    NoCamera,          // no such camera, or it is not a capture device
    CameraBusy,        // another program holds the camera
    CameraGone,        // the camera disappeared while open
    UnsupportedFormat, // no picture format or size the layer can take
    GrabFailed,        // the camera gave no frame this time
    BadPicture,        // the picture file is missing or not a picture
    WriteFailed,       // the grab file could not be written
    ModuleMissing,     // the kind of camera needs a module that is missing or does not fit
    NetworkFailed,     // a network camera cannot be reached or did not answer in time
    LoginRefused,      // a network camera asks for a login it was not given or refused it
    BadAnswer,         // a network camera answered with no picture (error, HTML, too big, cut)
};
// The condition of the last failing call since the source last worked.
DevError DevGetLastError();

// The pixels of the last successful grab, 24-bit RGB, rows top to bottom,
// 3 * width bytes each, without reading the grab file back. The pointer
// stays valid until the next DevGrab, DevClose or DevSelectSource, or until
// the layer is told the frame has served (IDeviceApi::ReleaseLastFrame).
// Returns 0 when there is no frame.
int32_t DevGetLastFrame(int32_t* width, int32_t* height, const uint8_t** rgb);

// When `fileName` names the very BMP grab file the last DevGrab wrote, still
// as it was written (same file, size and times), hands that frame's pixels
// to `take` (24-bit RGB as DevGetLastFrame gives them, which are the pixels
// the file holds) while the layer is locked, and returns 1; the caller then
// need not read the file back. Returns 0 otherwise: the file was replaced or
// changed, the grab file is a JPEG, or there is no frame.
using DevFrameReader = std::function<void(int32_t width, int32_t height, const uint8_t* rgb)>;
int32_t DevReadGrabbedFrame(const char* fileName, const DevFrameReader& take);

// Grabs one frame of the open source for a live view into `frame` (whose
// buffers are reused), without touching the grab file or the last grab's
// frame: `frame.jpeg` is the camera's own JPEG (Huffman tables added) when
// the source delivers MJPEG and no pixel adjustment is due, and empty
// otherwise; then `frame.rgb` holds 24-bit RGB as DevGetLastFrame gives it.
// The same open source serves DevGrab in between, so a timed grab never
// finds the camera busy. Returns 0 when no source is open or the grab failed.
struct SFrame;
int32_t DevGrabLiveFrame(SFrame& frame);
// The facade's own layer, as the camera interface.
class IDeviceApi;
IDeviceApi& DevFacadeDevice();
