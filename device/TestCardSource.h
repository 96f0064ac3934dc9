// SPDX-License-Identifier: GPL-3.0-or-later
// A test card drawn at any size: colour bars, a grey ramp, a square that
// moves one step per frame and the local time, so successive frames differ.
#pragma once

#include "CaptureSource.h"
#include "Clock.h"

class CTestCardSource : public ICaptureSource {
public:
    explicit CTestCardSource(IClock& clock) : m_clock(clock) {}

    bool Open() override { return true; }
    void Close() override {}
    bool Grab(SFrame& frame) override;

    std::string Describe() const override { return "Test card (no camera)"; }
    SizeList StandardSizes() const override;
    bool SupportsCustomSize() const override { return true; }
    void SetSize(int32_t width, int32_t height) override;
    std::pair<int32_t, int32_t> CurrentSize() const override { return {m_nWidth, m_nHeight}; }

    // Draws frame number `frameNo` at `now` into `frame`.
    static void Draw(SFrame& frame, int32_t width, int32_t height, uint32_t frameNo,
                     const std::tm& now);

private:
    IClock& m_clock;
    int32_t m_nWidth = 320;
    int32_t m_nHeight = 240;
    uint32_t m_dwFrame = 0;
};
