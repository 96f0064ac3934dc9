// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraLines.h"

#include "NullCaptureDevice.h"

#include <gtest/gtest.h>

namespace {

// A camera whose every open gives the reason it is handed, as the device
// layer does: each open starts its reporting afresh.
class CReportingCamera : public CNullCamera {
public:
    void SetStatusCallback(StatusCallback callback) override { m_callback = std::move(callback); }
    int32_t Open(int32_t, void*) override {
        if (!m_strReason.empty() && m_callback)
            m_callback(m_strReason);
        return m_strReason.empty() ? 1 : 0;
    }
    StatusCallback m_callback;
    std::string m_strReason;
};

} // namespace

// A camera that comes and goes while it is awaited: each change is one line,
// and the lines go back to where they went before once the router is gone.
TEST(CameraLinesTest, WhileAwaitedEachChangeIsOneLine) {
    CReportingCamera camera;
    std::vector<std::string> shown, restored;
    {
        CCameraLines lines(
            camera, [&](const std::string& l) { shown.push_back(l); },
            [&](const std::string& l) { restored.push_back(l); });
        camera.m_strReason = "no camera";
        camera.Open(0, nullptr); // the first open, before any wait
        lines.SetHideRepeats(true);
        for (const char* reason : {"no camera", "no camera", "busy", "busy", "busy", "no camera"}) {
            camera.m_strReason = reason;
            camera.Open(0, nullptr);
        }
        EXPECT_EQ(lines.LastLine(), "no camera");
        lines.SetHideRepeats(false);
        camera.Open(0, nullptr);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"no camera", "busy", "no camera", "no camera"}));
    camera.Open(0, nullptr);
    EXPECT_EQ(restored, std::vector<std::string>{"no camera"});
}
