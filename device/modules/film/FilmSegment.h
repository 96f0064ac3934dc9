// SPDX-License-Identifier: GPL-3.0-or-later
// One segment of a film: frames scaled to YUV, encoded and muxed as
// fragmented MP4, a fragment at each key frame, flushed to disk as it is
// written, so a segment cut short by a crash or a full disk plays up to its
// last whole fragment.
#pragma once

#include "FilmModule.h"
#include "LibavHandles.h"

struct SFormatContextClose {
    void operator()(AVFormatContext* context) const;
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, SFormatContextClose>;

// The encoder that writes strCodec here, or null with the reason.
const AVCodec* FindFilmEncoder(const std::string& strCodec, std::string& strError);

class CFilmSegment : public IFilmSegment {
public:
    ~CFilmSegment() override;
    // Null with strError when the encoder or the file cannot be opened.
    static std::unique_ptr<CFilmSegment> Create(const std::string& strPath,
                                                const SFilmFormat& format, std::string& strError);

    bool AddFrame(const uint8_t* pRgb) override;
    bool Close() override;
    const std::string& Error() const override { return m_strError; }

private:
    CFilmSegment() = default;
    bool Open(const std::string& strPath, const SFilmFormat& format);
    // Sends pFrame (null: the end) and writes every packet that comes out.
    bool Encode(const AVFrame* pFrame);
    bool Fail(const std::string& strWhat, int nError);

    OutputContextPtr m_pOutput;
    CodecContextPtr m_pEncoder;
    ScalePtr m_pScale;
    AvFramePtr m_pFrame;
    PacketPtr m_pPacket;
    AVStream* m_pStream = nullptr;
    int m_nWidth = 0; // the frames' size as given
    int m_nHeight = 0;
    int64_t m_nNextPts = 0;
    std::string m_strPath;
    int64_t m_nWholeBytes = 0; // the file up to its last whole fragment
    bool m_bFailed = false;
    bool m_bClosed = false;
    std::string m_strError;
};
