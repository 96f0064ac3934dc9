// SPDX-License-Identifier: GPL-3.0-or-later
// A fake V4L2 driver behind the camera seam: cameras with formats, sizes,
// frame rates, controls and mmap buffers, which a test can unplug, make busy,
// make fail a dequeue or make lie about its frames. A frame is produced each
// time the source waits for one. An RGB24 frame is 0x40 throughout with the
// frame's number as its first byte, so tests can tell which frame arrived;
// any other format sends `frame` (padded to bytesperline when `padding` is set).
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
#include <utility>
#include <vector>

// Answers the calls of IV4L2Api from plain structures in memory. A test fills one SFakeCamera per
// device path, the code under test opens that path, and later calls find the camera again through
// the handle. Buffers go round a cycle: QBUF queues an index, Poll fills the oldest queued buffer
// and marks it ready, DQBUF hands it out. S_FMT has to come before REQBUFS, since the buffer size
// of RGB24 follows from the format set, and Poll makes no frame before STREAMON. Failures set
// errno, as system calls do.
struct SFakeControl {
    SFakeControl() = default;
    // The numbers are minimum, maximum, step, default and current value, so {-64, 64, 1, 0, 12}
    // runs from -64 to 64 and stands at 12.
    SFakeControl(int32_t min, int32_t max, int32_t stepBy, int32_t defaultValue, int32_t now,
                 uint32_t kind = V4L2_CTRL_TYPE_INTEGER, std::string label = "Control",
                 std::map<uint32_t, std::string> items = {}, uint32_t controlFlags = 0)
        : minimum(min), maximum(max), step(stepBy), def(defaultValue), value(now), type(kind),
          name(std::move(label)), menu(std::move(items)), flags(controlFlags) {}

    int32_t minimum = 0, maximum = 0, step = 1, def = 0;
    int32_t value = 0;
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    std::string name = "Control";
    std::map<uint32_t, std::string> menu; // menu items by index (gaps allowed)
    // Reported by QUERYCTRL but not acted on: the fake lets a control flagged inactive be set like
    // any other.
    uint32_t flags = 0;
};

// The offer, the test's switches and the record of what happened sit together in the map entry, so
// they outlast Close and a test can change or read them at any time.
struct SFakeCamera {
    // What the driver offers.
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::string card = "Fake Camera";
    std::vector<uint32_t> formats = {V4L2_PIX_FMT_RGB24};
    // Must not be empty: S_FMT falls back to the first entry, and a stepwise camera takes its
    // limits from the first and the last.
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{320, 240}, {640, 480}, {1280, 720}};
    std::vector<uint32_t> fps = {30, 15}; // at every size
    std::map<uint32_t, SFakeControl> controls;
    std::vector<std::string> stableNames;
    bool stepwise = false;      // any size from sizes.front() to sizes.back(), step 8
    // Its length is also the buffer size for these formats, so it has to be set before REQBUFS.
    std::vector<uint8_t> frame; // what a camera of any format but RGB24 sends
    // The colour fields S_FMT reports.
    uint32_t colorspace = 0, ycbcrEnc = 0, quantization = 0;
    uint32_t padding = 0; // bytes after each row beyond the least (RGB24 and packed formats)

    // Conditions a test sets.
    bool present = true;
    bool busy = false;             // another program streams from it
    bool denied = false;           // this user may not open it
    // This count and the two below run down as they are used, so the trouble passes by itself. One
    // frame can be both short and flagged as an error.
    int failDequeues = 0;          // this many dequeues fail with EIO
    int errorFrames = 0;           // this many frames come with V4L2_BUF_FLAG_ERROR
    int shortFrames = 0;           // this many frames come with half their bytes
    // Only the answer is changed; the fake goes on using the real row length for its buffers.
    bool zeroBytesPerLine = false; // S_FMT reports bytesperline 0
    // S_FMT answers these sizes with EINVAL although ENUM_FRAMESIZES lists them.
    std::vector<std::pair<uint32_t, uint32_t>> refusedSizes;

    // What the driver saw.
    int opens = 0;
    int openFds = 0;
    bool streaming = false;
    uint32_t width = 0, height = 0, pixelFormat = 0, bytesPerLine = 0;
    // Not reset by Close or by a new stream, so frame numbers run on when a camera is opened
    // again.
    uint32_t produced = 0; // frames made so far
    uint32_t dequeued = 0; // frames handed out
    // Mmap hands out pointers into these vectors. Unmap before Close or a REQBUFS of 0 empties the
    // list: afterwards Munmap cannot find the address, and mapped stays raised.
    std::vector<std::vector<uint8_t>> buffers;
    int mapped = 0;
    // Buffer indexes, oldest first. An index in neither list is with the caller until QBUF gives
    // it back.
    std::deque<uint32_t> queued, ready;
    // Refused calls are not recorded, as an unknown id or a value out of range returns earlier.
    std::vector<std::pair<uint32_t, int32_t>> sets; // every S_CTRL: id, value
};

// A handle leads to a path and the path to a camera, so two handles on one path share one stream,
// its buffers and its counters.
class CFakeV4L2 : public IV4L2Api {
public:
    std::map<std::string, SFakeCamera> cameras;

    // A busy camera still opens; EBUSY comes later, from S_FMT, REQBUFS or STREAMON. The open
    // flags are ignored.
    int Open(const std::string& path, int) override {
        auto it = cameras.find(path);
        if (it == cameras.end() || !it->second.present)
            return Fail(ENOENT);
        if (it->second.denied)
            return Fail(EACCES);
        ++it->second.opens;
        ++it->second.openFds;
        m_fds.push_back(path);
        // The first handle is 1 + 2 = 3, above the numbers of the three standard streams.
        return static_cast<int>(m_fds.size()) + 2;
    }
    // Works on an unplugged camera too, so openFds can come back to 0. The handle's entry stays in
    // m_fds, so closing it twice lowers openFds twice and shows as a wrong count.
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
        // A known handle whose camera has left gives ENODEV for every request; EBADF is for
        // numbers that were never handed out.
        if (!c->present)
            return Fail(ENODEV);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s",
                          c->card.c_str());
            std::strcpy(reinterpret_cast<char*>(cap->driver), "fake");
            std::strcpy(reinterpret_cast<char*>(cap->bus_info), "platform:fake");
            cap->capabilities = c->caps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // EINVAL past the last index is how V4L2 ends an enumeration; sizes and rates below
            // end the same way.
            if (d->index >= c->formats.size())
                return Fail(EINVAL);
            d->pixelformat = c->formats[d->index];
            const bool jpeg = d->pixelformat == V4L2_PIX_FMT_MJPEG;
            d->flags = jpeg ? V4L2_FMT_FLAG_COMPRESSED : 0;
            std::snprintf(reinterpret_cast<char*>(d->description), sizeof d->description,
                          "Format %u", d->index);
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* f = static_cast<v4l2_frmsizeenum*>(arg);
            if (c->stepwise) {
                if (f->index > 0)
                    return Fail(EINVAL);
                f->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                // The order is least, greatest and step, first for width and then for height:
                // {176, 144} and {1600, 1200} give widths 176 to 1600 and heights 144 to 1200.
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
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* f = static_cast<v4l2_frmivalenum*>(arg);
            if (f->index >= c->fps.size())
                return Fail(EINVAL);
            f->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            // V4L2 states the time per frame as a fraction of a second, so 30 fps is 1/30.
            f->discrete = {1, c->fps[f->index]};
            return 0;
        }
        case VIDIOC_S_FMT: {
            if (c->busy)
                return Fail(EBUSY);
            auto& pix = static_cast<v4l2_format*>(arg)->fmt.pix;
            // These sizes fail outright, whereas an unlisted size is replaced below. The check
            // comes before anything is stored, so the format set earlier stays in force.
            for (auto s : c->refusedSizes)
                if (s.first == pix.width && s.second == pix.height)
                    return Fail(EINVAL);
            bool known = false;
            for (auto f : c->formats)
                known = known || f == pix.pixelformat;
            if (!known) // drivers substitute a format of their own
                pix.pixelformat = c->formats.front();
            // Only an exact match replaces the first size: with the default list, a request for
            // 800x600 is answered with 320x240.
            auto size = c->sizes.front();
            for (auto s : c->sizes)
                if (s.first == pix.width && s.second == pix.height)
                    size = s;
            // Rounds down to a multiple of 8, then clamps. With limits 176x144 and 1600x1200,
            // 645x485 becomes 640x480 and 2000x100 becomes 1600x144.
            if (c->stepwise)
                size = {
                    std::clamp(pix.width / 8 * 8, c->sizes.front().first, c->sizes.back().first),
                    std::clamp(pix.height / 8 * 8, c->sizes.front().second,
                               c->sizes.back().second)};
            pix.width = size.first;
            pix.height = size.second;
            c->width = pix.width;
            c->height = pix.height;
            c->pixelFormat = pix.pixelformat;
            // Needs the width and format stored just above. RGB24 at 640 pixels with a padding of
            // 16 gives 1920 + 16 = 1936; MJPEG has no fixed rows and stays at 0 whatever the
            // padding.
            c->bytesPerLine = LeastBytesPerLine(*c) + (LeastBytesPerLine(*c) ? c->padding : 0);
            pix.bytesperline = c->zeroBytesPerLine ? 0 : c->bytesPerLine;
            // Worked out from the real row length even when bytesperline is reported as 0.
            pix.sizeimage = static_cast<uint32_t>(FrameBytes(*c));
            pix.colorspace = c->colorspace;
            pix.ycbcr_enc = c->ycbcrEnc;
            pix.quantization = c->quantization;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (c->busy)
                return Fail(EBUSY);
            // New buffers would free memory that is still mapped, so they are refused until Munmap
            // has been called for each. A count of 0 passes even then.
            if (r->count > 0 && c->mapped > 0)
                return Fail(EBUSY);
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
            // The offset is only a token that Mmap turns back into an index: buffer 2 gets 8192,
            // and 8192 / 4096 is 2. Buffers may well be larger than 4096 bytes.
            b->m.offset = b->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF:
            c->queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
            return 0;
        case VIDIOC_DQBUF: {
            // Comes before the look at ready, so a failed dequeue uses up no frame and the next
            // try can still get it.
            if (c->failDequeues > 0) {
                --c->failDequeues;
                return Fail(EIO);
            }
            // Only Poll moves buffers to ready, so a dequeue without a poll before it ends here.
            if (c->ready.empty())
                return Fail(EAGAIN);
            auto* b = static_cast<v4l2_buffer*>(arg);
            b->index = c->ready.front();
            c->ready.pop_front();
            b->bytesused = static_cast<uint32_t>(FrameBytes(*c));
            b->flags = 0;
            // Only the stated length is halved; the buffer itself holds the whole frame.
            if (c->shortFrames > 0) {
                --c->shortFrames;
                b->bytesused /= 2;
            }
            if (c->errorFrames > 0) {
                --c->errorFrames;
                b->flags = V4L2_BUF_FLAG_ERROR;
            }
            ++c->dequeued;
            return 0;
        }
        case VIDIOC_STREAMON:
            if (c->busy)
                return Fail(EBUSY);
            c->streaming = true;
            return 0;
        // Both lists are emptied, as V4L2 does on stopping, so buffers must be queued again before
        // another frame can come.
        case VIDIOC_STREAMOFF:
            c->streaming = false;
            c->queued.clear();
            c->ready.clear();
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            auto it = c->controls.end();
            // With this flag the id is a starting point: upper_bound finds the first control above
            // it, so an id of 0 gives the lowest. Passing back each id found walks through them
            // all until EINVAL.
            if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL)
                it = c->controls.upper_bound(q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL);
            else
                it = c->controls.find(q->id);
            if (it == c->controls.end())
                return Fail(EINVAL);
            *q = v4l2_queryctrl{};
            // The id found can differ from the one asked for, and the caller needs it to ask for
            // the next.
            q->id = it->first;
            q->type = it->second.type;
            std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "%s",
                          it->second.name.c_str());
            q->minimum = it->second.minimum;
            q->maximum = it->second.maximum;
            q->step = it->second.step;
            q->default_value = it->second.def;
            q->flags = it->second.flags;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* m = static_cast<v4l2_querymenu*>(arg);
            auto it = c->controls.find(m->id);
            // A gap in the menu gives EINVAL although later items may exist, so a caller has to
            // try each index from minimum to maximum.
            if (it == c->controls.end() || !it->second.menu.count(m->index))
                return Fail(EINVAL);
            std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "%s",
                          it->second.menu.at(m->index).c_str());
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* ctl = static_cast<v4l2_control*>(arg);
            auto it = c->controls.find(ctl->id);
            if (it == c->controls.end())
                return Fail(EINVAL);
            ctl->value = it->second.value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* ctl = static_cast<v4l2_control*>(arg);
            auto it = c->controls.find(ctl->id);
            if (it == c->controls.end())
                return Fail(EINVAL);
            // A value out of range is refused rather than clamped, and the old one stays. The step
            // is not checked.
            if (ctl->value < it->second.minimum || ctl->value > it->second.maximum)
                return Fail(ERANGE);
            it->second.value = ctl->value;
            c->sets.emplace_back(ctl->id, ctl->value);
            return 0;
        }
        default:
            return Fail(EINVAL);
        }
    }
    void* Mmap(size_t length, int, int, int fd, int64_t offset) override {
        SFakeCamera* c = Camera(fd);
        const size_t index = static_cast<size_t>(offset / 4096);
        // A mapping may be shorter than its buffer but not longer.
        if (!c || index >= c->buffers.size() || length > c->buffers[index].size()) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        ++c->mapped;
        return c->buffers[index].data();
    }
    int Munmap(void* addr, size_t) override {
        // The call carries no handle, so the address is looked for in the buffers of every camera,
        // unplugged ones included.
        for (auto& [path, c] : cameras)
            for (auto& b : c.buffers)
                if (b.data() == addr) {
                    --c.mapped;
                    return 0;
                }
        return Fail(EINVAL);
    }
    // Never sleeps and ignores the timeout: each successful call makes exactly one frame, so tests
    // run at full speed and frame counts are predictable.
    int Poll(int fd, int) override {
        SFakeCamera* c = Camera(fd);
        if (!c || !c->present)
            return Fail(ENODEV);
        // 0 means a timeout, here at once: the stream is off or the caller holds all the buffers.
        if (!c->streaming || c->queued.empty())
            return 0;
        Produce(*c);
        return 1;
    }
    std::vector<std::string> ListDevices() override {
        std::vector<std::string> paths;
        // Nodes that are denied or do not capture are still listed; sorting those out is left to
        // the caller.
        for (const auto& [path, c] : cameras)
            if (c.present)
                paths.push_back(path);
        return paths;
    }
    std::vector<std::string> StableNames(const std::string& node) override {
        auto it = cameras.find(node);
        return it == cameras.end() ? std::vector<std::string>{} : it->second.stableNames;
    }

    // The camera leaves: every call on its open handles fails with ENODEV.
    void Unplug(const std::string& path) { cameras[path].present = false; }
    // The camera returns with its settings, counters and stream state as they were, and handles
    // opened before it left work again.
    void Replug(const std::string& path) { cameras[path].present = true; }

private:
    static int Fail(int err) {
        errno = err;
        return -1;
    }
    // Row length without padding. Compressed formats have none and give 0; a format not named here
    // counts as one byte per pixel, as 8-bit Bayer has.
    static uint32_t LeastBytesPerLine(const SFakeCamera& c) {
        switch (c.pixelFormat) {
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24:
            return c.width * 3;
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY:
            return c.width * 2;
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG:
            return 0;
        default:
            return c.width;
        }
    }
    // Serves both as the size of each buffer and as the length of a full frame, so a change of
    // `frame` after REQBUFS makes the two differ.
    static size_t FrameBytes(const SFakeCamera& c) {
        if (c.pixelFormat == V4L2_PIX_FMT_RGB24)
            return size_t{c.bytesPerLine} * c.height;
        return c.frame.size();
    }
    static void Produce(SFakeCamera& c) {
        const uint32_t index = c.queued.front();
        c.queued.pop_front();
        auto& buf = c.buffers[index];
        if (c.pixelFormat == V4L2_PIX_FMT_RGB24) {
            std::memset(buf.data(), 0x40, buf.size());
            // Only the low byte fits, so frame 256 is marked 0 again.
            buf[0] = static_cast<uint8_t>(c.produced);
        } else {
            // Takes the smaller length, because a test may have changed `frame` since the buffers
            // were made.
            std::memcpy(buf.data(), c.frame.data(), std::min(buf.size(), c.frame.size()));
        }
        ++c.produced;
        c.ready.push_back(index);
    }
    SFakeCamera* Camera(int fd) {
        // Undoes the numbering in Open, so handle 3 is entry 0. A handle below 3 would wrap round
        // to a huge index, hence the separate test for it.
        const size_t i = static_cast<size_t>(fd - 3);
        if (fd < 3 || i >= m_fds.size())
            return nullptr;
        return &cameras[m_fds[i]];
    }

    // The path opened for each handle, in order of opening. Entries are never removed, so a number
    // is not given out twice.
    std::vector<std::string> m_fds;
};
