// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilmSegment.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <unistd.h>

// Scales RGB frames to 4:2:0, encodes them and muxes the packets into an MP4 file. Create hands
// out a segment only after Open has set up the encoder, the file and its header; AddFrame then
// fills one reused frame and Encode writes whatever packets come out. Close drains the encoder,
// writes the trailer and closes the file. A failure is remembered: AddFrame refuses from then on,
// and Close cuts the file back to m_nWholeBytes. The output deleter closes the file before freeing
// the context, which would not close it by itself.
void SFormatContextClose::operator()(AVFormatContext* context) const {
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&context->pb);
    avformat_free_context(context);
}

namespace {

struct SEncoderChoice {
    const char* pszCodec;
    const char* pszEncoders[3];
};
// In order of preference: the AV1 encoders Debian's libavcodec may carry.
constexpr SEncoderChoice kEncoders[] = {
    {"h264", {"libx264", nullptr, nullptr}},
    {"openh264", {"libopenh264", nullptr, nullptr}},
    {"av1", {"libsvtav1", "libaom-av1", "librav1e"}},
};

// Quality 0..51 (the H.264 CRF scale) on the encoder's own scale.
void SetQuality(AVCodecContext* pEncoder, const std::string& strEncoder, int nQuality) {
    const std::string crf = std::to_string(nQuality);
    if (strEncoder == "libx264") {
        av_opt_set(pEncoder->priv_data, "preset", "medium", 0);
        av_opt_set(pEncoder->priv_data, "crf", crf.c_str(), 0);
    } else if (strEncoder == "libsvtav1" || strEncoder == "libaom-av1") {
        // The top of the scale, 51, becomes 63; 23 becomes 1449 / 51, cut to 28.
        av_opt_set_int(pEncoder->priv_data, "crf", nQuality * 63 / 51, 0);
    } else if (strEncoder == "librav1e") {
        // Five steps for each step of quality: 23 becomes 115 and 51 becomes 255.
        av_opt_set_int(pEncoder->priv_data, "qp", nQuality * 255 / 51, 0);
    } else {
        // Equal bounds ask the encoder for one fixed quantizer.
        pEncoder->qmin = pEncoder->qmax = nQuality;
    }
}

} // namespace

// The first listed encoder that libavcodec carries wins. strError is left untouched on success,
// since CheckCodec returns it as its whole answer.
const AVCodec* FindFilmEncoder(const std::string& strCodec, std::string& strError) {
    for (const SEncoderChoice& choice : kEncoders) {
        if (strCodec != choice.pszCodec)
            continue;
        for (const char* pszName : choice.pszEncoders)
            if (pszName)
                if (const AVCodec* pCodec = avcodec_find_encoder_by_name(pszName))
                    return pCodec;
        strError = "this build's libavcodec has no " + strCodec + " encoder";
        return nullptr;
    }
    strError = "unknown codec \"" + strCodec + "\" (use h264, openh264 or av1)";
    return nullptr;
}

// A segment dropped without Close still gets its last frames and its trailer.
CFilmSegment::~CFilmSegment() {
    if (!m_bClosed)
        Close();
}

std::unique_ptr<CFilmSegment>
CFilmSegment::Create(const std::string& strPath, const SFilmFormat& format, std::string& strError) {
    std::unique_ptr<CFilmSegment> pSegment(new CFilmSegment);
    if (!pSegment->Open(strPath, format)) {
        strError = pSegment->m_strError;
        // Nothing was recorded that needs finishing, so the destructor must skip Close; the
        // members free whatever Open had set up.
        pSegment->m_bClosed = true;
        return nullptr;
    }
    return pSegment;
}

// Returns false so callers can fail and return in one statement. A negative nError adds libav's
// text; 0 leaves strWhat alone.
bool CFilmSegment::Fail(const std::string& strWhat, int nError) {
    m_bFailed = true;
    m_strError = strWhat + (nError < 0 ? ": " + AvErrorText(nError) : std::string());
    return false;
}

bool CFilmSegment::Open(const std::string& strPath, const SFilmFormat& format) {
    // 4:2:0 wants an even size.
    m_nWidth = format.nWidth;
    m_nHeight = format.nHeight;
    // Clearing the lowest bit rounds down: 641 becomes 640, and 1 becomes 0, which is refused
    // below.
    const int nEvenWidth = format.nWidth & ~1;
    const int nEvenHeight = format.nHeight & ~1;
    if (nEvenWidth < 2 || nEvenHeight < 2)
        return Fail("a film frame must be at least 2 x 2 pixels", 0);
    std::string strError;
    const AVCodec* pCodec = FindFilmEncoder(format.strCodec, strError);
    if (!pCodec)
        return Fail(strError, 0);

    AVFormatContext* pOutput = nullptr;
    int nResult = avformat_alloc_output_context2(&pOutput, nullptr, "mp4", strPath.c_str());
    if (nResult < 0)
        return Fail("cannot make an MP4 film", nResult);
    m_pOutput.reset(pOutput);

    m_pEncoder.reset(avcodec_alloc_context3(pCodec));
    AVCodecContext* pEncoder = m_pEncoder.get();
    pEncoder->width = nEvenWidth;
    pEncoder->height = nEvenHeight;
    pEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so at 25 frames a second pts 50 is shown at two seconds.
    pEncoder->time_base = AVRational{1, format.nFrameRate};
    pEncoder->framerate = AVRational{format.nFrameRate, 1};
    // A key frame, and so a fragment on disk, every second of film.
    pEncoder->gop_size = format.nFrameRate;
    // Pictures come one at a time, seconds apart: one encoder thread does
    // the work with the least CPU, and holds back the fewest frames.
    pEncoder->thread_count = 1;
    // MP4 keeps the codec's headers in the file header, not in the packets, and the encoder must
    // know this before it is opened.
    if (m_pOutput->oformat->flags & AVFMT_GLOBALHEADER)
        pEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    SetQuality(pEncoder, pCodec->name, format.nQuality);
    nResult = avcodec_open2(pEncoder, pCodec, nullptr);
    if (nResult < 0)
        return Fail(std::string("cannot open the ") + pCodec->name + " encoder", nResult);

    m_pStream = avformat_new_stream(m_pOutput.get(), nullptr);
    if (!m_pStream)
        return Fail("cannot add the film's stream", AVERROR(ENOMEM));
    // Only a hint: writing the header may change the stream's time base, which is why Encode
    // rescales each packet.
    m_pStream->time_base = pEncoder->time_base;
    avcodec_parameters_from_context(m_pStream->codecpar, pEncoder);

    nResult = avio_open(&m_pOutput->pb, strPath.c_str(), AVIO_FLAG_WRITE);
    if (nResult < 0)
        return Fail("cannot create " + strPath, nResult);
    AVDictionary* pOptions = nullptr;
    // The header is written up front without samples, so the file can be read without a trailer;
    // each key frame then starts a fragment whose offsets count from its own start.
    av_dict_set(&pOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // Each fragment reaches the file as soon as it is complete.
    av_dict_set(&pOptions, "flush_packets", "1", 0);
    nResult = avformat_write_header(m_pOutput.get(), &pOptions);
    av_dict_free(&pOptions);
    // Output is buffered, so a failed write may show only in the I/O context's error field.
    if (nResult >= 0)
        nResult = m_pOutput->pb->error;
    if (nResult < 0)
        return Fail("cannot write to " + strPath, nResult);
    m_strPath = strPath;
    // The header is the first part worth keeping: a later failure never truncates below it.
    m_nWholeBytes = avio_tell(m_pOutput->pb);

    // Reads the size as given and scales to the even one, 641 x 481 to 640 x 480.
    m_pScale.reset(sws_getContext(format.nWidth, format.nHeight, AV_PIX_FMT_RGB24, nEvenWidth,
                                  nEvenHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr));
    m_pFrame.reset(av_frame_alloc());
    m_pPacket.reset(av_packet_alloc());
    if (!m_pScale || !m_pFrame || !m_pPacket)
        return Fail("out of memory", AVERROR(ENOMEM));
    m_pFrame->format = AV_PIX_FMT_YUV420P;
    m_pFrame->width = nEvenWidth;
    m_pFrame->height = nEvenHeight;
    nResult = av_frame_get_buffer(m_pFrame.get(), 0);
    if (nResult < 0)
        return Fail("out of memory", nResult);
    return true;
}

bool CFilmSegment::AddFrame(const uint8_t* pRgb) {
    if (m_bFailed || m_bClosed)
        return false;
    // The encoder may still hold the last frame's buffer.
    const int nResult = av_frame_make_writable(m_pFrame.get());
    if (nResult < 0)
        return Fail("out of memory", nResult);
    const uint8_t* const planes[1] = {pRgb};
    // Rows come without padding, 1,920 bytes at 640 pixels, so pRgb must hold m_nHeight such rows.
    const int strides[1] = {m_nWidth * 3};
    // Rows beyond an even height are left out.
    sws_scale(m_pScale.get(), planes, strides, 0, m_nHeight, m_pFrame->data, m_pFrame->linesize);
    // Times count frames, not the clock: pictures taken a minute apart still follow each other by
    // one tick.
    m_pFrame->pts = m_nNextPts++;
    return Encode(m_pFrame.get());
}

bool CFilmSegment::Encode(const AVFrame* pFrame) {
    int nResult = avcodec_send_frame(m_pEncoder.get(), pFrame);
    if (nResult < 0)
        return Fail("cannot encode a frame", nResult);
    for (;;) {
        nResult = avcodec_receive_packet(m_pEncoder.get(), m_pPacket.get());
        // Both are normal ends: the encoder wants another frame, or it is empty after the null
        // frame. A frame may thus yield no packet yet.
        if (nResult == AVERROR(EAGAIN) || nResult == AVERROR_EOF)
            return true;
        if (nResult < 0)
            return Fail("cannot encode a frame", nResult);
        // Set before the rescale, while 1 still means one frame. With a stream time base of
        // 1/12800 at 25 frames a second it becomes 512.
        if (m_pPacket->duration == 0)
            m_pPacket->duration = 1;
        av_packet_rescale_ts(m_pPacket.get(), m_pEncoder->time_base, m_pStream->time_base);
        m_pPacket->stream_index = m_pStream->index;
        // Takes over the packet's data and leaves m_pPacket blank for the next receive.
        nResult = av_interleaved_write_frame(m_pOutput.get(), m_pPacket.get());
        if (nResult >= 0)
            nResult = m_pOutput->pb->error;
        if (nResult < 0)
            return Fail("cannot write the film", nResult);
        // Fragments reach the file whole, each flushed at once.
        m_nWholeBytes = avio_tell(m_pOutput->pb);
    }
}

bool CFilmSegment::Close() {
    // A repeated call does nothing and gives the same result.
    if (m_bClosed)
        return !m_bFailed;
    m_bClosed = true;
    if (!m_bFailed) {
        // The null frame makes the encoder give up the frames it still holds; they must be written
        // before the trailer.
        Encode(nullptr);
        // A failed write leaves the fragments before it, which play.
        const int nResult = av_write_trailer(m_pOutput.get());
        // An error from the drain is kept instead of being replaced by the trailer's.
        if (nResult < 0 && !m_bFailed)
            Fail("cannot finish the film", nResult);
    }
    // Closing comes before the truncation, or bytes still buffered would be written after the cut.
    m_pOutput.reset();
    // A fragment cut short (a full disk) would stop readers before the
    // whole ones: the file ends where the last whole one does.
    if (m_bFailed && m_nWholeBytes > 0 && ::truncate(m_strPath.c_str(), m_nWholeBytes) != 0)
        m_strError += "; its last fragment is cut short";
    return !m_bFailed;
}
