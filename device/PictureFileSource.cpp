// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureFileSource.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// Keeps the decoded picture in m_picture and gives a grab either a copy of it or a version scaled
// to the set size. Grab calls LoadIfChanged first, which decodes again only when the file's time
// or size differs, and then asks CurrentSize for the target. That order matters, because until
// SetSize has given a size the target is the loaded picture's own. Failures are reported to
// m_status as BadPicture.
SizeList CPictureFileSource::StandardSizes() const {
    return {{160, 120}, {320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
}

void CPictureFileSource::SetSize(int32_t width, int32_t height) {
    // A zero or negative side leaves the earlier size in force. The sides are capped separately:
    // 10000 x 500 becomes 8192 x 500.
    if (width > 0 && height > 0) {
        m_nWidth = std::min(width, 8192);
        m_nHeight = std::min(height, 8192);
    }
}

std::pair<int32_t, int32_t> CPictureFileSource::CurrentSize() const {
    // SetSize sets both sides together, so testing the width is enough. With no size set and no
    // picture loaded the result is 0 x 0.
    if (m_nWidth > 0)
        return {m_nWidth, m_nHeight};
    return {m_picture.width, m_picture.height};
}

bool CPictureFileSource::LoadIfChanged() {
    struct stat st {};
    if (::stat(m_strPath.c_str(), &st) != 0) {
        m_status.Report(DevError::BadPicture, "Camera: cannot read the picture file " + m_strPath +
                                                  " (" + std::strerror(errno) + ")");
        // The picture loaded earlier stays, so a file that returns with the same time and size
        // needs no new decoding.
        return false;
    }
    if (!m_picture.rgb.empty() && st.st_mtime == m_tLoadedMTime && st.st_size == m_llLoadedSize)
        return true;

    int w = 0, h = 0, channels = 0;
    // The 3 asks for RGB pixels whatever the file holds; channels receives the file's own count.
    stbi_uc* pixels = stbi_load(m_strPath.c_str(), &w, &h, &channels, 3);
    if (!pixels) {
        // An empty picture fails the test above, so the next grab tries the file again even if it
        // has not changed.
        m_picture = SFrame();
        m_status.Report(DevError::BadPicture, "Camera: " + m_strPath +
                                                  " is not a picture that can be read (" +
                                                  stbi_failure_reason() + ")");
        return false;
    }
    m_picture.width = w;
    m_picture.height = h;
    m_picture.rgb.assign(pixels, pixels + static_cast<size_t>(w) * h * 3);
    stbi_image_free(pixels);
    m_tLoadedMTime = st.st_mtime;
    m_llLoadedSize = st.st_size;
    return true;
}

bool CPictureFileSource::Grab(SFrame& frame) {
    if (!LoadIfChanged())
        return false;
    const auto [w, h] = CurrentSize();
    frame.jpeg.clear();
    if (w == m_picture.width && h == m_picture.height) {
        frame = m_picture;
        return true;
    }
    frame.width = w;
    frame.height = h;
    frame.card = SFrame::SCard();
    frame.rgb.resize(static_cast<size_t>(w) * h * 3);
    // A stride of 0 means tightly packed rows. Each axis is scaled on its own, so the proportions
    // may change.
    if (!stbir_resize_uint8(m_picture.rgb.data(), m_picture.width, m_picture.height, 0,
                            frame.rgb.data(), w, h, 0, 3)) {
        m_status.Report(DevError::BadPicture, "Camera: cannot scale " + m_strPath);
        return false;
    }
    return true;
}
