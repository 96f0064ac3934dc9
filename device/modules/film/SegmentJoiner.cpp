// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentJoiner.h"

#include "FilmSegment.h"

#include <algorithm>
#include <cstdio>

namespace {

struct SInputClose {
    // Closes the file as well as freeing the context, unlike the output side, where the two are
    // separate steps.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputContextPtr = std::unique_ptr<AVFormatContext, SInputClose>;

// A segment opened for reading, at its video stream.
struct SSegmentReader {
    InputContextPtr pInput;
    int nStream = -1;

    bool Open(const std::string& strPath, std::string& strError) {
        AVFormatContext* pContext = nullptr;
        int nResult = avformat_open_input(&pContext, strPath.c_str(), nullptr, nullptr);
        if (nResult < 0) {
            strError = "cannot read " + strPath + ": " + AvErrorText(nResult);
            return false;
        }
        // Owned only from here: avformat_open_input frees the context itself when it fails.
        pInput.reset(pContext);
        nResult = avformat_find_stream_info(pContext, nullptr);
        // A failed stream search and a missing video stream both end as a negative index, so one
        // test covers them.
        nStream = nResult < 0
                      ? nResult
                      : av_find_best_stream(pContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (nStream < 0) {
            strError = strPath + " holds no film";
            return false;
        }
        return true;
    }
    AVStream* Stream() const { return pInput->streams[nStream]; }
    // The next whole packet of the stream; false at the end or at a cut.
    bool Next(AVPacket* pPacket) {
        for (;;) {
            // Releases the packet of the previous call, and those of other streams passed over in
            // this loop.
            av_packet_unref(pPacket);
            if (av_read_frame(pInput.get(), pPacket) < 0)
                return false;
            if (pPacket->flags & AV_PKT_FLAG_CORRUPT)
                return false;
            if (pPacket->stream_index == nStream)
                return true;
        }
    }
};

} // namespace

// Counts by reading the file to its end or its first cut, so nFrames holds only packets that can
// be read back. The size is filled in even when no frame is found.
bool CSegmentJoiner::Probe(const std::string& strPath, SSegmentInfo& info, std::string& strError) {
    SSegmentReader reader;
    if (!reader.Open(strPath, strError))
        return false;
    info.nWidth = reader.Stream()->codecpar->width;
    info.nHeight = reader.Stream()->codecpar->height;
    info.nFrames = 0;
    PacketPtr pPacket(av_packet_alloc());
    while (reader.Next(pPacket.get()))
        ++info.nFrames;
    if (info.nFrames == 0) {
        strError = strPath + " holds no whole frame";
        return false;
    }
    return true;
}

bool CSegmentJoiner::Join(const std::vector<std::string>& parts, const std::string& strPath,
                          std::string& strError) {
    // The film is built beside its final name and renamed when complete, so a failed join leaves
    // an existing film at strPath as it was.
    const std::string strTemp = strPath + ".joining";
    AVFormatContext* pContext = nullptr;
    int nResult = avformat_alloc_output_context2(&pContext, nullptr, "mp4", strTemp.c_str());
    if (nResult < 0) {
        strError = "cannot make an MP4 film: " + AvErrorText(nResult);
        return false;
    }
    OutputContextPtr pOutput(pContext);
    AVStream* pOut = nullptr;
    PacketPtr pPacket(av_packet_alloc());
    // Where the next segment's first decode time goes, in the film's time base.
    int64_t nOffset = AV_NOPTS_VALUE;
    int64_t nWritten = 0;
    bool bFailed = false;
    for (const std::string& strPart : parts) {
        SSegmentReader reader;
        std::string strSkipped;
        // A segment that never got a whole frame adds nothing.
        if (!reader.Open(strPart, strSkipped))
            continue;
        AVStream* pIn = reader.Stream();
        // The first segment that opens sets the codec parameters and time base for the whole film.
        // Later ones add only packets, so all parts must come from the same encoder settings.
        if (!pOut) {
            pOut = avformat_new_stream(pOutput.get(), nullptr);
            avcodec_parameters_copy(pOut->codecpar, pIn->codecpar);
            // Zero lets the MP4 muxer choose its own tag.
            pOut->codecpar->codec_tag = 0;
            pOut->time_base = pIn->time_base;
            nResult = avio_open(&pOutput->pb, strTemp.c_str(), AVIO_FLAG_WRITE);
            AVDictionary* pOptions = nullptr;
            // The index first: the film starts playing before it is all loaded.
            av_dict_set(&pOptions, "movflags", "faststart", 0);
            if (nResult >= 0)
                nResult = avformat_write_header(pOutput.get(), &pOptions);
            av_dict_free(&pOptions);
            if (nResult < 0) {
                strError = "cannot write " + strTemp + ": " + AvErrorText(nResult);
                bFailed = true;
                break;
            }
        }
        // The film starts with the first segment's first picture; each
        // later segment is decoded from where the last ended.
        int64_t nShift = AV_NOPTS_VALUE;
        int64_t nEnd = nOffset;
        while (reader.Next(pPacket.get())) {
            // Read from pOut each time, since writing the header may have changed its time base.
            av_packet_rescale_ts(pPacket.get(), pIn->time_base, pOut->time_base);
            if (nShift == AV_NOPTS_VALUE)
                nShift = nOffset == AV_NOPTS_VALUE ? -pPacket->pts : nOffset - pPacket->dts;
            pPacket->dts += nShift;
            pPacket->pts += nShift;
            // At least one tick, so decode times still rise across a join when a packet has no
            // duration.
            const int64_t nNext = pPacket->dts + std::max<int64_t>(pPacket->duration, 1);
            nEnd = nEnd == AV_NOPTS_VALUE ? nNext : std::max(nEnd, nNext);
            pPacket->stream_index = 0;
            // The byte position in the segment means nothing in the film; -1 marks it unknown.
            pPacket->pos = -1;
            nResult = av_interleaved_write_frame(pOutput.get(), pPacket.get());
            if (nResult < 0) {
                strError = "cannot write " + strTemp + ": " + AvErrorText(nResult);
                bFailed = true;
                break;
            }
            ++nWritten;
        }
        // A segment without a whole packet leaves the offset as it was.
        nOffset = nEnd;
        // The break above leaves only the packet loop; this one leaves the segments too.
        if (bFailed)
            break;
    }
    // Also covers an empty list and parts that do not open. In those cases no header was written,
    // and the trailer must not be either.
    if (!bFailed && nWritten == 0) {
        strError = "no segment holds a whole frame";
        bFailed = true;
    }
    if (!bFailed) {
        nResult = av_write_trailer(pOutput.get());
        if (nResult < 0) {
            strError = "cannot finish " + strTemp + ": " + AvErrorText(nResult);
            bFailed = true;
        }
    }
    // Closes the file before the rename, so that the buffered end of the film is written out
    // first.
    pOutput.reset();
    if (!bFailed && std::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        strError = "cannot rename " + strTemp + " to " + strPath;
        bFailed = true;
    }
    if (bFailed)
        std::remove(strTemp.c_str());
    return !bFailed;
}
