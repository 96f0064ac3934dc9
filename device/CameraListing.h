// SPDX-License-Identifier: GPL-3.0-or-later
// What the program can tell about each camera it reaches, for
// `pictova --list-devices` and the desktop's camera page: one record per
// camera, filled by each kind of source (V4L2 here; other kinds add theirs
// to ListCameras).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IV4L2Api;

struct SCameraFrameSize {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> fps; // frame rates at this size, highest first; empty: not told
};

struct SCameraFormat {
    std::string fourcc;      // "YUYV", "MJPG", ... (the source's own code as text)
    uint32_t code = 0;       // the source's own code (V4L2: the pixel format)
    std::string description; // the driver's name for it
    bool compressed = false;
    bool readable = false; // the program can take pictures in this format
    // Discrete sizes, smallest first; for a size range its two ends.
    std::vector<SCameraFrameSize> sizes;
    struct SRange {
        int32_t minWidth = 0, maxWidth = 0, stepWidth = 1;
        int32_t minHeight = 0, maxHeight = 0, stepHeight = 1;
    };
    std::optional<SRange> range; // set when the camera takes any size in a range
};

struct SCameraControl {
    enum class Type { Integer, Boolean, Menu, IntegerMenu, Button, Other };

    std::string name; // as the camera names it: "Brightness"
    uint32_t id = 0;  // the source's own identifier (V4L2: the control id)
    Type type = Type::Integer;
    int64_t minimum = 0, maximum = 0, step = 1, def = 0;
    std::optional<int64_t> current; // unset where it cannot be read (a button)
    bool readOnly = false;
    bool inactive = false; // e.g. an exposure time while automatic exposure is on
    std::vector<std::pair<int64_t, std::string>> menu; // menu items: value, name
};

struct SCameraInfo {
    std::string kind;                // "v4l2", ...
    std::string spec;                // the Device value that selects it: "v4l2:/dev/v4l/by-id/..."
    std::string name;                // the card's name
    std::string driver;              // "uvcvideo"
    std::string bus;                 // "usb-0000:00:14.0-1"
    std::string node;                // "/dev/video0"
    std::vector<std::string> byId;   // /dev/v4l/by-id/... names of the node
    std::vector<std::string> byPath; // /dev/v4l/by-path/... names of the node
    std::vector<SCameraFormat> formats;
    std::vector<SCameraControl> controls;
    // Set when the camera could not be asked (e.g. "Permission denied"); the
    // record then holds only what was known without it.
    std::string problem;
};

// The V4L2 capture devices behind `api` (metadata and output nodes left out).
std::vector<SCameraInfo> ListV4L2Cameras(IV4L2Api& api);
// Every camera the program can reach, of every kind it has.
std::vector<SCameraInfo> ListCameras();
// The listing as `pictova --list-devices` prints it, one block per camera.
std::string FormatCameraListing(const std::vector<SCameraInfo>& cameras);
// "YUYV" for V4L2_PIX_FMT_YUYV; a big-endian variant ends in "-BE".
std::string FourccText(uint32_t code);
