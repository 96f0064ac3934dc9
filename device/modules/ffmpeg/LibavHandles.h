// SPDX-License-Identifier: GPL-3.0-or-later
// Owning handles for libav objects, freed by their own functions.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

// Ties each libav object to a unique_ptr whose deleter is the library's own free function, so
// early returns release it too. Four of those functions take the pointer's address and null it;
// here that is the deleter's own parameter. unique_ptr does not call a deleter on null.
struct SPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct SCodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SCodecParametersFree {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct SScaleFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using PacketPtr = std::unique_ptr<AVPacket, SPacketFree>;
using AvFramePtr = std::unique_ptr<AVFrame, SFrameFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, SCodecContextFree>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, SCodecParametersFree>;
using ScalePtr = std::unique_ptr<SwsContext, SScaleFree>;

// libav's text for an error code.
inline std::string AvErrorText(int error) {
    // av_strerror writes a generic text even for a code it does not know, so its result needs no
    // check.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}
