// SPDX-License-Identifier: GPL-3.0-or-later
// A fake V4L2 driver behind the camera seam: cameras with formats, sizes,
// controls and mmap buffers, which a test can unplug, make busy or make fail
// a dequeue. A frame is produced each time the source waits for one, and its
// first byte is the frame's number, so tests can tell which frame arrived.
#pragma once

#include "V4L2Api.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <sys/mman.h>
#include <vector>

// Stands in for the kernel side of a capture device, with one SFakeCamera per path holding
// settings, test conditions and driver state together. A descriptor from Open leads back to its
// camera by path, and Ioctl, Mmap and Poll work on that shared record. A capture goes S_FMT,
// REQBUFS, QUERYBUF with Mmap, QBUF, STREAMON, then Poll, which moves a buffer from queued to
// ready, and DQBUF, which hands it out. Buffers must be unmapped before they are freed, since
// Munmap finds them by address. Failures return -1, or MAP_FAILED from Mmap, with errno set.
struct SFakeControl {
    int32_t minimum, maximum, step, def;
    int32_t value;
};

// All state is public, so a test can set conditions before or during a capture and read the
// counters afterwards. Formats and sizes must not be empty: S_FMT falls back on the first entry of
// each.
struct SFakeCamera {
    // What the driver offers.
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<uint32_t> formats = {V4L2_PIX_FMT_RGB24};
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{320, 240}, {640, 480}, {1280, 720}};
    std::map<uint32_t, SFakeControl> controls;
    bool stepwise = false;          // any size from sizes.front() to sizes.back(), step 8
    std::vector<uint8_t> jpegFrame; // what an MJPEG camera sends

    // Conditions a test sets.
    bool present = true;
    bool busy = false;    // another program streams from it
    bool denied = false;  // this user may not open it
    int failDequeues = 0; // this many dequeues fail with EIO

    // What the driver saw.
    int opens = 0;
    int openFds = 0;
    bool streaming = false;
    uint32_t width = 0, height = 0, pixelFormat = 0;
    uint32_t produced = 0; // frames made so far
    std::vector<std::vector<uint8_t>> buffers;
    int mapped = 0;
    // Buffer indexes: QBUF appends to queued, Poll moves the oldest to ready, and DQBUF takes it
    // from there.
    std::deque<uint32_t> queued, ready;
};

class CFakeV4L2 : public IV4L2Api {
public:
    std::map<std::string, SFakeCamera> cameras;

    // A busy camera still opens; the refusal comes later, from S_FMT, REQBUFS or STREAMON.
    int Open(const std::string& path, int) override {
        auto it = cameras.find(path);
        if (it == cameras.end() || !it->second.present)
            return Fail(ENOENT);
        if (it->second.denied)
            return Fail(EACCES);
        ++it->second.opens;
        ++it->second.openFds;
        m_fds.push_back(path);
        // The path was just added, so the first descriptor is 1 + 2 = 3, which Camera() turns back
        // into index 0. Entries are never removed, so no number is given twice.
        return static_cast<int>(m_fds.size()) + 2;
    }
    int Close(int fd) override {
        if (SFakeCamera* c = Camera(fd)) {
            --c->openFds;
            c->streaming = false;
            c->buffers.clear();
            c->queued.clear();
            c->ready.clear();
        }
        return 0;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        SFakeCamera* c = Camera(fd);
        if (!c)
            return Fail(EBADF);
        if (!c->present)
            return Fail(ENODEV);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::strcpy(reinterpret_cast<char*>(cap->card), "Fake Camera");
            cap->capabilities = c->caps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            if (d->index >= c->formats.size())
                return Fail(EINVAL);
            d->pixelformat = c->formats[d->index];
            d->flags = d->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* f = static_cast<v4l2_frmsizeenum*>(arg);
            // A stepwise driver describes its sizes in a single entry, so index 1 already ends the
            // enumeration.
            if (c->stepwise) {
                if (f->index > 0)
                    return Fail(EINVAL);
                f->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                f->stepwise = {c->sizes.front().first,  c->sizes.back().first,  8,
                               c->sizes.front().second, c->sizes.back().second, 8};
                return 0;
            }
            if (f->index >= c->sizes.size())
                return Fail(EINVAL);
            f->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            f->discrete.width = c->sizes[f->index].first;
            f->discrete.height = c->sizes[f->index].second;
            return 0;
        }
        // An unknown format or size does not fail: the request is rewritten in place, so the
        // caller must read back what it got.
        case VIDIOC_S_FMT: {
            if (c->busy)
                return Fail(EBUSY);
            auto& pix = static_cast<v4l2_format*>(arg)->fmt.pix;
            bool known = false;
            for (auto f : c->formats)
                known = known || f == pix.pixelformat;
            if (!known) // drivers substitute a format of their own
                pix.pixelformat = c->formats.front();
            auto size = c->sizes.front();
            for (auto s : c->sizes)
                if (s.first == pix.width && s.second == pix.height)
                    size = s;
            // Rounds down to a multiple of 8 and then clamps: with the default sizes 645x363
            // becomes 640x360, and 100x100 becomes 320x240.
            if (c->stepwise)
                size = {
                    std::clamp(pix.width / 8 * 8, c->sizes.front().first, c->sizes.back().first),
                    std::clamp(pix.height / 8 * 8, c->sizes.front().second,
                               c->sizes.back().second)};
            pix.width = size.first;
            pix.height = size.second;
            const bool rgb = pix.pixelformat == V4L2_PIX_FMT_RGB24;
            pix.bytesperline = rgb ? pix.width * 3 : 0;
            pix.sizeimage = rgb ? pix.width * pix.height * 3 : pix.width * pix.height;
            c->width = pix.width;
            c->height = pix.height;
            c->pixelFormat = pix.pixelformat;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (c->busy)
                return Fail(EBUSY);
            // New buffers are refused while any mapping remains, as replacing them would leave
            // mapped addresses dangling.
            if (r->count > 0 && c->mapped > 0)
                return Fail(EBUSY);
            // The buffer size is fixed here from the current format and jpegFrame, so both must be
            // set before buffers are requested.
            c->buffers.assign(r->count, std::vector<uint8_t>(FrameBytes(*c)));
            c->queued.clear();
            c->ready.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= c->buffers.size())
                return Fail(EINVAL);
            b->length = static_cast<uint32_t>(c->buffers[b->index].size());
            // The offset is only a token for Mmap, which divides by 4096 again: buffer 2 gets
            // 8192, whatever its real size.
            b->m.offset = b->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF:
            c->queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
            return 0;
        case VIDIOC_DQBUF: {
            // An injected failure leaves the ready queue alone, so the same frame can still be
            // dequeued once the count runs out.
            if (c->failDequeues > 0) {
                --c->failDequeues;
                return Fail(EIO);
            }
            if (c->ready.empty())
                return Fail(EAGAIN);
            auto* b = static_cast<v4l2_buffer*>(arg);
            b->index = c->ready.front();
            c->ready.pop_front();
            b->bytesused = static_cast<uint32_t>(c->pixelFormat == V4L2_PIX_FMT_RGB24
                                                     ? c->buffers[b->index].size()
                                                     : c->jpegFrame.size());
            b->flags = 0;
            return 0;
        }
        case VIDIOC_STREAMON:
            if (c->busy)
                return Fail(EBUSY);
            c->streaming = true;
            return 0;
        // Both queues are emptied, so buffers have to be queued again before a restarted stream
        // can produce frames.
        case VIDIOC_STREAMOFF:
            c->streaming = false;
            c->queued.clear();
            c->ready.clear();
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            auto it = c->controls.find(q->id);
            if (it == c->controls.end())
                return Fail(EINVAL);
            q->type = V4L2_CTRL_TYPE_INTEGER;
            q->minimum = it->second.minimum;
            q->maximum = it->second.maximum;
            q->step = it->second.step;
            q->default_value = it->second.def;
            q->flags = 0;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* ctl = static_cast<v4l2_control*>(arg);
            auto it = c->controls.find(ctl->id);
            if (it == c->controls.end())
                return Fail(EINVAL);
            // Stored as given, with no check against minimum, maximum or step.
            it->second.value = ctl->value;
            return 0;
        }
        default:
            return Fail(EINVAL);
        }
    }
    void* Mmap(size_t length, int, int, int fd, int64_t offset) override {
        SFakeCamera* c = Camera(fd);
        const size_t index = static_cast<size_t>(offset / 4096);
        if (!c || index >= c->buffers.size() || length > c->buffers[index].size()) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        ++c->mapped;
        return c->buffers[index].data();
    }
    int Munmap(void* addr, size_t) override {
        // Searches every camera, present or not, so mappings can still be released after an
        // unplug.
        for (auto& [path, c] : cameras)
            for (auto& b : c.buffers)
                if (b.data() == addr) {
                    --c.mapped;
                    return 0;
                }
        return Fail(EINVAL);
    }
    int Poll(int fd, int) override {
        SFakeCamera* c = Camera(fd);
        if (!c || !c->present)
            return Fail(ENODEV);
        // The timeout argument is ignored: with no buffer to fill, the call returns 0 at once, as
        // if the wait had run out.
        if (!c->streaming || c->queued.empty())
            return 0;
        Produce(*c);
        return 1;
    }
    // Paths come in the map's sorted order. Busy and denied cameras are listed too, since only
    // absence hides one.
    std::vector<std::string> ListDevices() override {
        std::vector<std::string> paths;
        for (const auto& [path, c] : cameras)
            if (c.present)
                paths.push_back(path);
        return paths;
    }

    // The camera leaves: every call on its open handles fails with ENODEV.
    void Unplug(const std::string& path) { cameras[path].present = false; }
    // Descriptors opened before the unplug work again, because they lead to the camera by its
    // path.
    void Replug(const std::string& path) { cameras[path].present = true; }

private:
    static int Fail(int err) {
        errno = err;
        return -1;
    }
    // RGB24 at 640x480 takes 640 * 480 * 3 = 921600 bytes; other formats get the JPEG's length
    // plus 1024 spare.
    static size_t FrameBytes(const SFakeCamera& c) {
        return c.pixelFormat == V4L2_PIX_FMT_RGB24 ? size_t{c.width} * c.height * 3
                                                   : c.jpegFrame.size() + 1024;
    }
    static void Produce(SFakeCamera& c) {
        const uint32_t index = c.queued.front();
        c.queued.pop_front();
        auto& buf = c.buffers[index];
        if (c.pixelFormat == V4L2_PIX_FMT_RGB24) {
            std::memset(buf.data(), 0x40, buf.size());
            // Taken modulo 256, so frame 256 carries 0 again, like frame 0. JPEG frames are copied
            // unchanged and carry no number.
            buf[0] = static_cast<uint8_t>(c.produced);
        } else {
            std::memcpy(buf.data(), c.jpegFrame.data(), c.jpegFrame.size());
        }
        ++c.produced;
        c.ready.push_back(index);
    }
    // Returns null for a number Open never gave out. Map entries do not move when others are
    // added, so the pointer survives new cameras.
    SFakeCamera* Camera(int fd) {
        const size_t i = static_cast<size_t>(fd - 3);
        if (fd < 3 || i >= m_fds.size())
            return nullptr;
        return &cameras[m_fds[i]];
    }

    std::vector<std::string> m_fds;
};
