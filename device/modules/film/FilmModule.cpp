// SPDX-License-Identifier: GPL-3.0-or-later
// The pictova-film module: timelapse films through libavcodec and
// libavformat, whose sonames change from release to release.
#include "FilmModule.h"

#include "FilmSegment.h"
#include "SegmentJoiner.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

class CFilmModule : public IFilmModule {
public:
    std::string CheckCodec(const std::string& strCodec) override {
        std::string strError;
        FindFilmEncoder(strCodec, strError);
        return strError;
    }
    std::unique_ptr<IFilmSegment> CreateSegment(const std::string& strPath,
                                                const SFilmFormat& format,
                                                std::string& strError) override {
        return CFilmSegment::Create(strPath, format, strError);
    }
    bool ProbeSegment(const std::string& strPath, SSegmentInfo& info,
                      std::string& strError) override {
        return CSegmentJoiner::Probe(strPath, info, strError);
    }
    bool JoinSegments(const std::vector<std::string>& parts, const std::string& strPath,
                      std::string& strError) override {
        return CSegmentJoiner::Join(parts, strPath, strError);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) const uint32_t pictova_module_version =
    kFilmModuleVersion;
extern "C" __attribute__((visibility("default"))) IFilmModule* pictova_film_module() {
    // The program reports what fails; libav's own chatter stays out of its lines.
    av_log_set_level(AV_LOG_ERROR);
    static CFilmModule module;
    return &module;
}
