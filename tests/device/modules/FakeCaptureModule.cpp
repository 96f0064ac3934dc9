// SPDX-License-Identifier: GPL-3.0-or-later
// A capture module for the layer's tests, built as pictova-libcamera: its
// cameras "one" (the first) and "two" deliver a 4 x 2 frame of one grey;
// any other name is no camera. Built with FAKE_MODULE_VERSION it claims that
// version instead of the program's.
#include "CaptureModule.h"

namespace {

class CFakeModuleSource : public ICaptureSource {
public:
    CFakeModuleSource(const SModuleSourceArgs& args)
        : m_strName(args.strArgument.empty() ? "one" : args.strArgument),
          m_nSkipFrames(args.nSkipFrames), m_status(*args.pStatus) {}

    bool Open() override {
        if (m_strName == "one" || m_strName == "two")
            return true;
        m_status.Report(DevError::NoCamera, "Camera: no fake camera " + m_strName);
        return false;
    }
    void Close() override {}
    bool Grab(SFrame& frame) override {
        frame = SFrame();
        frame.width = 4;
        frame.height = 2;
        frame.rgb.assign(3 * 4 * 2, m_strName == "one" ? 0x11 : 0x22);
        return true;
    }
    std::string Describe() const override {
        return "Fake camera " + m_strName + " (skip " + std::to_string(m_nSkipFrames) + ")";
    }
    SizeList StandardSizes() const override { return {{4, 2}}; }
    bool SupportsCustomSize() const override { return false; }
    void SetSize(int32_t, int32_t) override {}
    std::pair<int32_t, int32_t> CurrentSize() const override { return {4, 2}; }

private:
    std::string m_strName;
    int32_t m_nSkipFrames;
    CDeviceStatus& m_status;
};

class CFakeModule : public ICaptureModule {
public:
    const char* Name() const override { return "fake"; }
    std::unique_ptr<ICaptureSource> MakeSource(const SModuleSourceArgs& args) override {
        return std::make_unique<CFakeModuleSource>(args);
    }
};

} // namespace

#ifdef FAKE_MODULE_VERSION
extern "C" __attribute__((visibility("default"))) const uint32_t pictova_module_version =
    FAKE_MODULE_VERSION;
extern "C" __attribute__((visibility("default"))) ICaptureModule* pictova_capture_module() {
    static CFakeModule module;
    return &module;
}
#else
PICTOVA_CAPTURE_MODULE(CFakeModule)
#endif
