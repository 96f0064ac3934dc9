// SPDX-License-Identifier: GPL-3.0-or-later
// What the libcamera source asks of libcamera, behind one narrow seam: the
// module's choices (format, size, controls, which frame) are made against it
// and tested with a fake camera manager; SystemCameraManager.cpp is the one
// place that speaks libcamera's own API. Pixel formats are libcamera's
// codes (DRM fourccs, linear layout only); controls go by libcamera's names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

constexpr uint32_t LcFourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 |
           static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(d) << 24;
}

// A pixel format the camera offers, with its sizes.
struct SLcFormat {
    uint32_t fourcc = 0;
    std::string name; // libcamera's: "YUYV", "RGB888", "SRGGB10_CSI2P"
    std::vector<std::pair<int32_t, int32_t>> sizes; // discrete sizes, smallest first
    // The range of sizes it takes (all 0: none beyond the discrete sizes).
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// What the camera agreed to deliver.
struct SLcStream {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t stride = 0; // bytes per row of the first plane
    enum class Encoding { Unknown, Rec601, Rec709, Rec2020 };
    Encoding encoding = Encoding::Unknown; // Unknown: the format's default
    std::optional<bool> fullRange;         // unset: the format's default
};

struct SLcControlInfo {
    std::string name; // "Brightness"
    uint32_t id = 0;  // libcamera's numeric id
    enum class Type { Bool, Integer, Float, Other };
    Type type = Type::Other;
    double minimum = 0, maximum = 0, def = 0;
};

struct SLcControlValue {
    std::string name;
    std::variant<bool, int32_t, float> value;
    bool operator==(const SLcControlValue&) const = default;
};

// One completed frame: the whole image, planes one after the other.
struct SLcFrame {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool error = false; // the camera marked the frame as bad
};

class ILcCamera {
public:
    virtual ~ILcCamera() = default;
    virtual const std::string& Id() const = 0;
    virtual std::string Model() const = 0;
    // The formats of its viewfinder stream.
    virtual std::vector<SLcFormat> Formats() = 0;
    virtual std::vector<SLcControlInfo> Controls() = 0;

    // 0, or an errno (EBUSY: another program holds it).
    virtual int Acquire() = 0;
    virtual void Release() = 0;
    // Asks for the format at that size; the camera may adjust the size.
    // False when it refuses, with the reason in `error`.
    virtual bool Configure(uint32_t fourcc, int32_t width, int32_t height, SLcStream& got,
                           std::string& error) = 0;
    // Allocates the buffers and starts the stream with the controls.
    virtual bool Start(const std::vector<SLcControlValue>& controls, std::string& error) = 0;
    // Controls for the frames still to come.
    virtual void SetControls(const std::vector<SLcControlValue>& controls) = 0;
    // Waits up to timeoutMs for a frame newer than the last one taken and
    // hands the newest to `take`; 1 taken, 0 time-out, -1 the camera is gone.
    virtual int TakeNewestFrame(int timeoutMs,
                                const std::function<void(const SLcFrame&)>& take) = 0;
    virtual void Stop() = 0;
};

class ILcCameraManager {
public:
    virtual ~ILcCameraManager() = default;
    virtual std::vector<std::shared_ptr<ILcCamera>> Cameras() = 0;
};

// Makes the process's camera manager, started (libcamera allows one at a
// time), or null with the reason in `error`.
using LcManagerFactory = std::function<std::shared_ptr<ILcCameraManager>(std::string& error)>;
