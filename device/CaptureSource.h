// SPDX-License-Identifier: GPL-3.0-or-later
// What every capture source offers the device layer.
#pragma once

#include "CameraControls.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One grabbed frame: RGB pixels, or the complete JPEG file a camera sent.
struct SFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // 3 * width * height, rows top to bottom
    std::vector<uint8_t> jpeg; // set instead of rgb by an MJPEG camera
    // The test card it holds, as the test card left it, so that the next card
    // drawn into the frame redraws only what moved; width 0 for anything
    // else. Whatever else writes rgb clears it.
    struct SCard {
        int32_t width = 0;
        int32_t height = 0;
        int32_t squareX = 0;
        char time[16] = {};
    } card;
};

// The picture adjustments, each -50..50, and the negative flag.
struct SAdjustments {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t negative = 0;

    bool IsNeutral() const {
        return red == 0 && green == 0 && blue == 0 && brightness == 0 && contrast == 0 &&
               negative == 0;
    }
};

using SizeList = std::vector<std::pair<int32_t, int32_t>>;

class ICaptureSource {
public:
    virtual ~ICaptureSource() = default;

    // False with the reason reported on the layer's status.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Grab(SFrame& frame) = 0;

    virtual std::string Describe() const = 0;
    // True when frames come as JPEG files (SFrame::jpeg) rather than pixels.
    virtual bool DeliversJpeg() const { return false; }
    virtual SizeList StandardSizes() const = 0;
    virtual bool SupportsCustomSize() const = 0;
    // The size asked for; a source without that size takes its nearest.
    virtual void SetSize(int32_t width, int32_t height) = 0;
    virtual std::pair<int32_t, int32_t> CurrentSize() const = 0;
    // The source applies what it can itself (again after a reopen); the rest
    // (PixelAdjustments) the layer applies to the pixels.
    virtual void SetAdjustments(const SAdjustments& wanted) { m_pixelAdjust = wanted; }
    virtual SAdjustments PixelAdjustments() const { return m_pixelAdjust; }
    // The controls the profile sets; a source applies those it has (again
    // after a reopen), each only when its value is new to the camera.
    virtual void SetCameraControls(const SCameraControls& wanted) { (void)wanted; }

private:
    SAdjustments m_pixelAdjust;
};
