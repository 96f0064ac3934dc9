// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibcameraModule.h"

#include "LcPixelFormats.h"
#include "LibcameraSource.h"

#include <cmath>

// Hands out capture sources and camera listings that share one running camera manager. Manager()
// starts it on demand through m_start and remembers it only weakly, so it lives as long as someone
// holds it and is started afresh after that. MakeSource touches no camera: the source calls back
// into Manager() when it opens. That callback captures this, so the module must outlive its
// sources.
CLibcameraModule::CLibcameraModule(LcManagerFactory start) : m_start(std::move(start)) {}

std::shared_ptr<ILcCameraManager> CLibcameraModule::Manager(std::string& error) {
    // The lock covers both the check and the start, so two callers at once cannot start two
    // managers. A failed start stores null, and the next call tries again.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<ILcCameraManager> manager = m_manager.lock();
    if (!manager) {
        manager = m_start(error);
        m_manager = manager;
    }
    return manager;
}

std::unique_ptr<ICaptureSource> CLibcameraModule::MakeSource(const SModuleSourceArgs& args) {
    return std::make_unique<CLibcameraSource>([this](std::string& error) { return Manager(error); },
                                              args.strArgument, args.nSkipFrames, *args.pStatus);
}

std::vector<SCameraInfo> CLibcameraModule::ListCameras() {
    std::vector<SCameraInfo> cameras;
    std::string error;
    // This local share keeps the manager alive through the listing, which m_manager alone would
    // not do.
    const std::shared_ptr<ILcCameraManager> manager = Manager(error);
    if (!manager)
        return cameras;
    for (const std::shared_ptr<ILcCamera>& camera : manager->Cameras()) {
        SCameraInfo info;
        info.kind = "libcamera";
        info.spec = "libcamera:" + camera->Id();
        info.name = camera->Model();
        info.driver = "libcamera";
        for (const SLcFormat& f : camera->Formats()) {
            SCameraFormat format;
            format.fourcc = CLcPixelFormats::Text(f.fourcc);
            format.code = f.fourcc;
            format.description = f.name.empty() ? format.fourcc : f.name;
            format.compressed = f.fourcc == CLcPixelFormats::kMjpeg;
            format.readable = CLcPixelFormats::IsReadable(f.fourcc);
            for (const auto& [width, height] : f.sizes)
                format.sizes.push_back({width, height, {}});
            // The range is given only when there are no single sizes to list; both steps are 1.
            if (f.sizes.empty() && f.maxWidth > 0)
                format.range =
                    SCameraFormat::SRange{f.minWidth, f.maxWidth, 1, f.minHeight, f.maxHeight, 1};
            info.formats.push_back(std::move(format));
        }
        for (const SLcControlInfo& c : camera->Controls()) {
            SCameraControl control;
            control.name = c.name;
            control.id = c.id;
            switch (c.type) {
            case SLcControlInfo::Type::Bool:
                control.type = SCameraControl::Type::Boolean;
                break;
            case SLcControlInfo::Type::Integer:
            case SLcControlInfo::Type::Float:
                control.type = SCameraControl::Type::Integer;
                break;
            case SLcControlInfo::Type::Other:
                control.type = SCameraControl::Type::Other;
                break;
            }
            // Rounding can widen or narrow a fractional range: 0 to 1.5 is listed as 0 to 2.
            control.minimum = std::llround(c.minimum);
            control.maximum = std::llround(c.maximum);
            control.def = std::llround(c.def);
            info.controls.push_back(std::move(control));
        }
        cameras.push_back(std::move(info));
    }
    return cameras;
}
