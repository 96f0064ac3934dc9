// SPDX-License-Identifier: GPL-3.0-or-later
// The interface of the film module (pictova-film.so in the module
// directory, opened through CModuleLoader): timelapse films through
// libavcodec and libavformat, which the program itself does not link. It
// exports two symbols:
//
//   const uint32_t pictova_module_version = kFilmModuleVersion;
//   IFilmModule* pictova_film_module();   // its one object
//
// A film is written as segments: fragmented MP4 files that play up to their
// last whole fragment whatever happens to the program, joined into the one
// film when it is closed. The version changes whenever this header changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t kFilmModuleVersion = 1;
inline constexpr const char* kFilmModuleFactory = "pictova_film_module";
inline constexpr const char* kFilmModuleName = "pictova-film";

struct SFilmFormat {
    int nWidth = 0; // the frames' size; an odd size loses its last column or row
    int nHeight = 0;
    int nFrameRate = 25;
    std::string strCodec = "h264"; // h264, openh264 or av1
    int nQuality = 23;             // 0 best .. 51 smallest, mapped to each encoder's scale
};

// One segment being written.
class IFilmSegment {
public:
    virtual ~IFilmSegment() = default;
    // One frame of packed RGB (3 bytes a pixel) at the format's size. False
    // when it could not be written (Error() says why): what is on disk still
    // plays up to its last whole fragment, and the segment takes no more.
    virtual bool AddFrame(const uint8_t* pRgb) = 0;
    // Encodes what the encoder still holds and finishes the file.
    virtual bool Close() = 0;
    virtual const std::string& Error() const = 0;
};

struct SSegmentInfo {
    int nWidth = 0;
    int nHeight = 0;
    int64_t nFrames = 0; // whole frames, up to the last whole fragment
};

class IFilmModule {
public:
    virtual ~IFilmModule() = default;
    // Empty when strCodec can be written by this build, else why not.
    virtual std::string CheckCodec(const std::string& strCodec) = 0;
    // A new segment at strPath (replaced when it exists).
    virtual std::unique_ptr<IFilmSegment>
    CreateSegment(const std::string& strPath, const SFilmFormat& format, std::string& strError) = 0;
    // What a segment holds; false when it holds no whole frame.
    virtual bool ProbeSegment(const std::string& strPath, SSegmentInfo& info,
                              std::string& strError) = 0;
    // The whole frames of the segments, in order, as one MP4 film at
    // strPath (written beside it and renamed over it when complete).
    virtual bool JoinSegments(const std::vector<std::string>& parts, const std::string& strPath,
                              std::string& strError) = 0;
};

using FilmModuleFactory = IFilmModule* (*)();
