// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoDecoder.h"

namespace {

// The YUVJ formats are the plain ones in full range.
AVPixelFormat WithoutJ(AVPixelFormat format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        // fullRange keeps the value the caller took from the picture's own colour range.
        return format;
    }
}

// The stream's matrix; one it leaves unsaid is BT.709 for HD, BT.601 below.
int Matrix(AVColorSpace space, int height) {
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        // An unsaid matrix at 720 rows gives BT.709, at 576 rows BT.601.
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

} // namespace

bool CVideoDecoder::Open(const AVCodecParameters& parameters, std::string& reason) {
    // Reopening drops the old context, frames, scaler and run position first.
    Close();
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        reason = std::string("no decoder for ") + avcodec_get_name(parameters.codec_id);
        return false;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), &parameters) < 0) {
        reason = "out of memory";
        return false;
    }
    // A still is taken from the newest packet: its picture must come out of
    // that packet, not frames later. Frame threads would hold pictures back;
    // slice threads do not.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    // Zero lets libavcodec choose the number of slice threads.
    context->thread_count = 0;
    const int error = avcodec_open2(context.get(), codec, nullptr);
    if (error < 0) {
        reason = std::string("cannot decode ") + avcodec_get_name(parameters.codec_id) + " (" +
                 AvErrorText(error) + ")";
        return false;
    }
    // Stored only once it has opened, so IsOpen() stays false after the failures above.
    m_context = std::move(context);
    m_decoded.reset(av_frame_alloc());
    m_newest.reset(av_frame_alloc());
    return m_decoded && m_newest;
}

// The width and height are kept, so Size() still tells the last converted size after closing.
void CVideoDecoder::Close() {
    m_context.reset();
    m_decoded.reset();
    m_newest.reset();
    m_scale.reset();
    m_nSerial = 0;
    m_nNext = 0;
}

// Needs an open context. The flush drops the reference pictures of the old run, and the unref
// keeps its last picture from passing as one of the new run.
void CVideoDecoder::Restart() {
    avcodec_flush_buffers(m_context.get());
    av_frame_unref(m_newest.get());
    m_nSerial = 0;
    m_nNext = 0;
}

bool CVideoDecoder::Send(const AVPacket* packet, bool wanted) {
    // Pictures nothing refers to matter only when they are the one taken.
    m_context->skip_frame = wanted ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
    // A damaged packet fails alone: the ones after it may still decode.
    if (avcodec_send_packet(m_context.get(), packet) < 0)
        return false;
    bool got = false;
    // One packet may release several pictures or none. Each one received is swapped into m_newest,
    // so after A and B it holds B, and the frame it replaced is emptied for the next receive.
    while (avcodec_receive_frame(m_context.get(), m_decoded.get()) == 0) {
        std::swap(m_decoded, m_newest);
        av_frame_unref(m_decoded.get());
        got = true;
    }
    return got;
}

bool CVideoDecoder::Decode(uint64_t serial, const std::vector<PacketPtr>& packets) {
    if (!m_context)
        return false;
    // A new run starts from a flushed decoder. Within run 7, after five packets NextPacket(7) is
    // 5; handing over two more brings m_nNext to 7.
    if (serial != m_nSerial) {
        Restart();
        m_nSerial = serial;
    }
    if (packets.empty())
        return m_newest->data[0] != nullptr;
    bool got = false;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i])
            got = Send(packets[i].get(), i + 1 == packets.size()) || got;
        // Empty and damaged packets count too, or the index would fall out of step with the run.
        ++m_nNext;
    }
    if (!got || m_newest->data[0] == nullptr) {
        // A decoder that still holds the picture back gives it up when
        // drained; it then starts over at the next run's key frame.
        Send(nullptr, true);
        const bool drained = m_newest->data[0] != nullptr;
        // A drained decoder takes no more packets until it is flushed. With the serial cleared,
        // NextPacket() gives 0 for the run just drained, so its packets are due again from the
        // first. m_newest is a separate frame and survives the flush for ToRgb.
        avcodec_flush_buffers(m_context.get());
        m_nSerial = 0;
        m_nNext = 0;
        return drained;
    }
    return true;
}

bool CVideoDecoder::ToRgb(SFrame& frame) {
    const AVFrame* picture = m_newest.get();
    if (!picture || !picture->data[0] || picture->width <= 0 || picture->height <= 0)
        return false;
    bool fullRange = picture->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = WithoutJ(static_cast<AVPixelFormat>(picture->format), fullRange);
    const int width = picture->width, height = picture->height;
    const int matrix = Matrix(picture->colorspace, height);
    const SScaleKey key{format, width, height, matrix, fullRange};
    // The scaler is reused until the format, size, matrix or range changes, which a stream may do
    // midway.
    if (!m_scale || !(key == m_scaleKey)) {
        m_scale.reset(sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!m_scale)
            return false;
        // The output is full-range RGB. Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed
        // point, leave brightness, contrast and saturation as they are.
        sws_setColorspaceDetails(m_scale.get(), sws_getCoefficients(matrix), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_scaleKey = key;
    }
    frame.width = width;
    frame.height = height;
    frame.card = SFrame::SCard();
    frame.jpeg.clear();
    // Rows are packed without padding: 640 x 480 takes 921,600 bytes, 1,920 a row. The cast comes
    // first so the product is not computed in int.
    frame.rgb.resize(static_cast<size_t>(width) * height * 3);
    uint8_t* const rows[4] = {frame.rgb.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 3, 0, 0, 0};
    // Size() is 0 x 0 until the first picture reaches this point.
    m_nWidth = width;
    m_nHeight = height;
    // sws_scale returns the rows it wrote; fewer than the full height is a failure.
    return sws_scale(m_scale.get(), picture->data, picture->linesize, 0, height, rows, strides) ==
           height;
}
