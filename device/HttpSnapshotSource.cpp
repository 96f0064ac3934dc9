// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpSnapshotSource.h"

#include "FrameCodec.h"

#include <strings.h>
#include <thread>

size_t CHttpSnapshotSource::Receive(char* data, size_t size, size_t count, void* self) {
    auto* source = static_cast<CHttpSnapshotSource*>(self);
    const size_t nBytes = size * count;
    // An error page is not read: its status says enough.
    if (source->m_pBody->empty() && source->m_request.ResponseCode() >= 300)
        return 0;
    if (source->m_pBody->size() + nBytes > kMaxPictureBytes) {
        source->m_bTooLarge = true;
        return 0;
    }
    std::vector<uint8_t>& body = *source->m_pBody;
    body.insert(body.end(), data, data + nBytes);
    // Whatever the type says, the bytes tell a JPEG: the rest is not read.
    if (body.size() >= 2 && (body[0] != 0xFF || body[1] != 0xD8)) {
        source->m_bNotJpeg = true;
        return 0;
    }
    return nBytes;
}

bool CHttpSnapshotSource::Fail(DevError error, const std::string& why) {
    m_lastError = error;
    m_strLastWhy = why;
    m_backOff.Failed();
    return Report(error, why);
}

bool CHttpSnapshotSource::Grab(SFrame& frame) {
    if (!m_backOff.Ready()) // the same condition, already shown
        return Report(m_lastError, m_strLastWhy);
    frame.jpeg.clear();
    m_pBody = &frame.jpeg;
    m_bTooLarge = false;
    m_bNotJpeg = false;
    bool bPrepared = false;
    CURLcode code = CURLE_FAILED_INIT;
    // The request runs on a thread of its own that has ended when the grab
    // returns: the grab's thread may be a pool worker that ends while the
    // process exits, and OpenSSL, which libcurl brings, frees a thread's
    // state at its end and everything again at exit: both at once crash.
    std::thread([&] {
        bPrepared = m_request.Prepare(m_url, m_settings, m_deadlines.nAnswerMs);
        if (!bPrepared)
            return;
        CURL* h = m_request.Handle();
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Receive);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        // A length announced above the bound is refused before the body comes.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPictureBytes));
        code = curl_easy_perform(h);
    }).join();
    m_pBody = nullptr;
    if (!bPrepared)
        return Fail(DevError::NetworkFailed,
                    "cannot be asked: libcurl (libcurl.so.4) is not installed");

    const std::string strTooLarge =
        "sent a picture larger than " + std::to_string(kMaxPictureBytes >> 20) + " MB; refused";
    if (m_bTooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return Fail(DevError::BadAnswer, strTooLarge);
    const CCameraRequest::SFailure failure = m_request.Judge(code, HasLogin());
    if (failure.error != DevError::None)
        return Fail(failure.error, failure.why);
    int32_t w = 0, h2 = 0;
    const auto check = CFrameCodec::InspectJpeg(frame.jpeg.data(), frame.jpeg.size(), w, h2);
    if (m_bNotJpeg || check == CFrameCodec::JpegCheck::NotJpeg) {
        const std::string type = m_request.ContentType();
        const bool bStream = strncasecmp(type.c_str(), "multipart/", 10) == 0;
        return Fail(
            DevError::BadAnswer,
            "sent " + (type.empty() ? std::string("an answer of no type") : type) +
                ", not a JPEG picture" +
                (bStream ? " (a stream is read as mjpeg+" + m_url.FetchScheme() + "://...)" : ""));
    }
    if (code != CURLE_OK) // stopped by Receive for a reason it did not note
        return Fail(DevError::BadAnswer,
                    "stopped the answer (" + m_request.FailureText(code) + ")");
    if (check == CFrameCodec::JpegCheck::Truncated)
        return Fail(DevError::BadAnswer, "sent a truncated JPEG picture (" +
                                             std::to_string(frame.jpeg.size()) + " bytes)");
    if (check == CFrameCodec::JpegCheck::Unreadable)
        return Fail(DevError::BadAnswer, "sent a JPEG picture whose header cannot be read");

    Deliver(frame, w, h2);
    m_backOff.Succeeded();
    return true;
}
