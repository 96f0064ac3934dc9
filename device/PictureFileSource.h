// SPDX-License-Identifier: GPL-3.0-or-later
// Every grab delivers the same picture file, scaled to the grab size. The
// file is read again when it changes, so a user can swap the picture while
// the program runs.
#pragma once

#include "CaptureSource.h"
#include "DeviceStatus.h"

#include <ctime>

class CPictureFileSource : public ICaptureSource {
public:
    CPictureFileSource(std::string path, CDeviceStatus& status)
        : m_strPath(std::move(path)), m_status(status) {}

    // Never fails: a picture that is missing now may be there by the first
    // grab. A bad one is reported here already.
    bool Open() override {
        LoadIfChanged();
        return true;
    }
    void Close() override { m_picture = SFrame(); }
    bool Grab(SFrame& frame) override;

    std::string Describe() const override { return "Picture file " + m_strPath; }
    SizeList StandardSizes() const override;
    bool SupportsCustomSize() const override { return true; }
    void SetSize(int32_t width, int32_t height) override;
    // The grab size, or the picture's own size before one was set.
    std::pair<int32_t, int32_t> CurrentSize() const override;

private:
    bool LoadIfChanged();

    std::string m_strPath;
    CDeviceStatus& m_status;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    SFrame m_picture;
    time_t m_tLoadedMTime = 0;
    long long m_llLoadedSize = -1;
};
