// SPDX-License-Identifier: GPL-3.0-or-later
// A camera manager and cameras behind the libcamera module's seam: the
// formats, sizes and controls a test gives, frames it queues, and a record
// of what the source asked for.
#pragma once

#include "LcCamera.h"

#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class CFakeLcCamera : public ILcCamera {
public:
    explicit CFakeLcCamera(std::string id) : m_strId(std::move(id)) {}

    // What the camera offers and how it behaves.
    std::string model = "imx219";
    std::vector<SLcFormat> formats;
    std::vector<SLcControlInfo> controls;
    int acquireError = 0;
    SLcStream::Encoding encoding = SLcStream::Encoding::Unknown;
    std::optional<bool> fullRange;
    uint32_t padding = 0;          // bytes added to each row's stride
    uint32_t configuredFourcc = 0; // set: the camera configures this instead
    bool gone = false;
    // Frames the camera has completed since the last take; the newest last.
    std::deque<std::vector<uint8_t>> frames;
    bool frameError = false;

    // What the source did.
    int acquired = 0;
    bool streaming = false;
    SLcStream configured;
    std::vector<SLcControlValue> startControls;
    std::vector<std::vector<SLcControlValue>> setControls;
    int takes = 0;

    const std::string& Id() const override { return m_strId; }
    std::string Model() const override { return model; }
    std::vector<SLcFormat> Formats() override { return formats; }
    std::vector<SLcControlInfo> Controls() override { return controls; }
    int Acquire() override {
        if (acquireError)
            return acquireError;
        ++acquired;
        return 0;
    }
    void Release() override { --acquired; }
    bool Configure(uint32_t fourcc, int32_t width, int32_t height, SLcStream& got,
                   std::string& error) override {
        if (streaming) {
            error = "busy streaming";
            return false;
        }
        got = SLcStream();
        got.fourcc = configuredFourcc ? configuredFourcc : fourcc;
        got.width = width;
        got.height = height;
        got.stride = StrideOf(got.fourcc, width) + padding;
        got.encoding = encoding;
        got.fullRange = fullRange;
        configured = got;
        return true;
    }
    bool Start(const std::vector<SLcControlValue>& values, std::string&) override {
        startControls = values;
        streaming = true;
        return true;
    }
    void SetControls(const std::vector<SLcControlValue>& values) override {
        setControls.push_back(values);
    }
    int TakeNewestFrame(int, const std::function<void(const SLcFrame&)>& take) override {
        if (gone)
            return -1;
        if (frames.empty())
            return 0;
        ++takes;
        const std::vector<uint8_t> newest = frames.back();
        frames.clear();
        take({newest.data(), newest.size(), frameError});
        return 1;
    }
    void Stop() override { streaming = false; }

    static uint32_t StrideOf(uint32_t fourcc, int32_t width) {
        if (fourcc == LcFourcc('Y', 'U', 'Y', 'V') || fourcc == LcFourcc('U', 'Y', 'V', 'Y'))
            return static_cast<uint32_t>(width) * 2;
        if (fourcc == LcFourcc('R', 'G', '2', '4') || fourcc == LcFourcc('B', 'G', '2', '4'))
            return static_cast<uint32_t>(width) * 3;
        if (fourcc == LcFourcc('M', 'J', 'P', 'G'))
            return 0;
        return static_cast<uint32_t>(width); // the planar formats' luma rows
    }

private:
    std::string m_strId;
};

class CFakeLcManager : public ILcCameraManager {
public:
    std::vector<std::shared_ptr<CFakeLcCamera>> cameras;
    std::vector<std::shared_ptr<ILcCamera>> Cameras() override {
        return {cameras.begin(), cameras.end()};
    }
};
