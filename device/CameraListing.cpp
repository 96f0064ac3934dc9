// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraListing.h"

#include "DeviceLayer.h"
#include "FrameConverter.h"
#include "V4L2Api.h"
#include "V4L2SystemApi.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

// Limits on what a driver may claim, so a faulty one cannot keep us asking.
constexpr uint32_t kMaxFormats = 64;
constexpr uint32_t kMaxSizes = 256;
constexpr uint32_t kMaxIntervals = 64;
constexpr int kMaxControls = 512;
constexpr int64_t kMaxMenuItems = 256;

// strnlen stops at the first NUL or after N bytes, so a field the driver filled to its last byte,
// with no terminator, is still read within its bounds.
template <size_t N> std::string FixedText(const uint8_t (&text)[N]) {
    const char* p = reinterpret_cast<const char*>(text);
    return std::string(p, strnlen(p, N));
}

// Asks one open device for its formats, sizes, rates and controls. It borrows the api and the
// descriptor, so both must outlive it, and the caller closes the descriptor. The enumerations ask
// for index 0, 1, 2, ... until the driver refuses or a limit is reached; what was gathered by then
// is kept.
class CV4L2Query {
public:
    CV4L2Query(IV4L2Api& api, int fd) : m_api(api), m_fd(fd) {}

    // Gives false for every refusal and drops the reason, so the loops end the same way whether
    // the driver has no more entries or the request failed.
    bool Ioctl(unsigned long request, void* arg) { return m_api.Ioctl(m_fd, request, arg) != -1; }

    // V4L2 tells the time between frames as a fraction of a second, so the rate is its reciprocal:
    // 1/30 gives 30, 1001/30000 gives about 29.97. The result is empty when the driver tells no
    // intervals for this format and size.
    std::vector<double> FrameRates(uint32_t pixelFormat, uint32_t width, uint32_t height) {
        std::vector<double> fps;
        for (uint32_t i = 0; i < kMaxIntervals; ++i) {
            // Zeroed anew on each round: the driver writes its answer into the same struct, and
            // nothing of it may leak into the next question.
            v4l2_frmivalenum iv{};
            iv.index = i;
            iv.pixel_format = pixelFormat;
            iv.width = width;
            iv.height = height;
            if (!Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &iv))
                break;
            if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                // A zero numerator would divide by zero; such an entry is passed over and the next
                // index is still asked.
                if (iv.discrete.numerator > 0)
                    fps.push_back(double(iv.discrete.denominator) / iv.discrete.numerator);
                continue;
            }
            // A range: its fastest and slowest rates.
            for (const v4l2_fract& f : {iv.stepwise.min, iv.stepwise.max})
                if (f.numerator > 0)
                    fps.push_back(double(f.denominator) / f.numerator);
            // V4L2 describes a range in a single entry, so there is no further index to ask for.
            break;
        }
        // Sorting through reverse iterators puts the highest rate first. unique drops only equal
        // neighbours, so it has to come after the sort; a range whose two ends are equal then
        // leaves one rate.
        std::sort(fps.rbegin(), fps.rend());
        fps.erase(std::unique(fps.begin(), fps.end()), fps.end());
        return fps;
    }

    // Lists the formats in the driver's order. The format's own code has to be filled in before
    // Sizes runs, because Sizes and FrameRates ask the driver with it.
    std::vector<SCameraFormat> Formats() {
        std::vector<SCameraFormat> formats;
        for (uint32_t i = 0; i < kMaxFormats; ++i) {
            v4l2_fmtdesc desc{};
            desc.index = i;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (!Ioctl(VIDIOC_ENUM_FMT, &desc))
                break;
            SCameraFormat format;
            format.code = desc.pixelformat;
            format.fourcc = FourccText(desc.pixelformat);
            format.description = FixedText(desc.description);
            format.compressed = (desc.flags & V4L2_FMT_FLAG_COMPRESSED) != 0;
            format.readable = CFrameConverter::CanConvert(desc.pixelformat);
            Sizes(format);
            formats.push_back(std::move(format));
        }
        return formats;
    }

    // Walks the controls by id rather than by index: with V4L2_CTRL_FLAG_NEXT_CTRL the driver
    // answers with the first control above the given id, so starting from 0 reaches the standard
    // and the driver's own controls alike.
    std::vector<SCameraControl> Controls() {
        std::vector<SCameraControl> controls;
        v4l2_queryctrl q{};
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        // The count bounds the walk even if a driver keeps answering with the same id.
        for (int n = 0; n < kMaxControls && Ioctl(VIDIOC_QUERYCTRL, &q); ++n) {
            // The id is saved because q is cleared before the next question, which must continue
            // from here.
            const uint32_t id = q.id;
            // Class entries are mere headings between groups of controls. They and the disabled
            // controls are left out, but the walk still goes on from their ids.
            if (!(q.flags & V4L2_CTRL_FLAG_DISABLED) && q.type != V4L2_CTRL_TYPE_CTRL_CLASS)
                controls.push_back(Control(q));
            q = v4l2_queryctrl{};
            q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return controls;
    }

private:
    // Fills format.sizes, and format.range for a camera that takes sizes in a range. A refusal at
    // index 0 leaves both empty.
    void Sizes(SCameraFormat& format) {
        for (uint32_t i = 0; i < kMaxSizes; ++i) {
            v4l2_frmsizeenum fs{};
            fs.index = i;
            fs.pixel_format = format.code;
            if (!Ioctl(VIDIOC_ENUM_FRAMESIZES, &fs))
                break;
            if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                const auto w = fs.discrete.width, h = fs.discrete.height;
                format.sizes.push_back({int32_t(w), int32_t(h), FrameRates(format.code, w, h)});
                continue;
            }
            const auto& r = fs.stepwise;
            // A step of 0 is raised to 1, so whoever counts through the range always moves
            // forward.
            format.range = SCameraFormat::SRange{
                int32_t(r.min_width),  int32_t(r.max_width),  int32_t(std::max(1u, r.step_width)),
                int32_t(r.min_height), int32_t(r.max_height), int32_t(std::max(1u, r.step_height))};
            // The two ends stand in for the whole range, each with the rates the driver gives at
            // that size; the sizes between them are told by range alone.
            format.sizes.push_back({int32_t(r.min_width), int32_t(r.min_height),
                                    FrameRates(format.code, r.min_width, r.min_height)});
            format.sizes.push_back({int32_t(r.max_width), int32_t(r.max_height),
                                    FrameRates(format.code, r.max_width, r.max_height)});
            break;
        }
        // Orders by area, with sizes of equal area kept in the driver's order.
        std::stable_sort(format.sizes.begin(), format.sizes.end(),
                         [](const auto& a, const auto& b) {
                             // Widened before multiplying: 65536 x 65536 is 2^32, which a 32-bit
                             // product could not hold.
                             return int64_t{a.width} * a.height < int64_t{b.width} * b.height;
                         });
    }

    // Turns the driver's description into a record, then asks for the menu items and the present
    // value where the control has them.
    SCameraControl Control(const v4l2_queryctrl& q) {
        SCameraControl c;
        c.name = FixedText(q.name);
        c.id = q.id;
        c.minimum = q.minimum;
        c.maximum = q.maximum;
        c.step = q.step;
        c.def = q.default_value;
        c.readOnly = (q.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
        c.inactive = (q.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
        switch (q.type) {
        case V4L2_CTRL_TYPE_INTEGER:
            c.type = SCameraControl::Type::Integer;
            break;
        case V4L2_CTRL_TYPE_BOOLEAN:
            c.type = SCameraControl::Type::Boolean;
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            c.type = q.type == V4L2_CTRL_TYPE_MENU ? SCameraControl::Type::Menu
                                                   : SCameraControl::Type::IntegerMenu;
            // The counter is 64-bit so that it can step past a maximum of 2147483647 and end the
            // loop. The distance from the minimum is bounded as well, so a menu claiming 0 to
            // 1000000 is asked for its first 256 indexes only.
            for (int64_t i = q.minimum; i <= q.maximum && i - q.minimum < kMaxMenuItems; ++i) {
                v4l2_querymenu m{};
                m.id = q.id;
                m.index = static_cast<uint32_t>(i);
                if (!Ioctl(VIDIOC_QUERYMENU, &m))
                    continue; // drivers leave gaps
                // The index is kept with each item because that is what the control's value refers
                // to. An integer menu has numbers instead of names, so its 64-bit value is written
                // out as the text.
                c.menu.emplace_back(i, q.type == V4L2_CTRL_TYPE_MENU
                                           ? FixedText(m.name)
                                           : std::to_string(static_cast<int64_t>(m.value)));
            }
            break;
        case V4L2_CTRL_TYPE_BUTTON:
            c.type = SCameraControl::Type::Button;
            break;
        default:
            c.type = SCameraControl::Type::Other;
            break;
        }
        // A button has no value and a write-only control cannot be read. When the driver refuses
        // the question, current stays unset too, which the listing shows by leaving the value out.
        if (c.type != SCameraControl::Type::Button && !(q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
            v4l2_control value{};
            value.id = q.id;
            if (Ioctl(VIDIOC_G_CTRL, &value))
                c.current = value.value;
        }
        return c;
    }

    IV4L2Api& m_api;
    int m_fd;
};

// The switch has no default label, so a compiler that checks enums can point out a type added
// later and not handled here.
const char* TypeText(SCameraControl::Type type) {
    switch (type) {
    case SCameraControl::Type::Integer:
        return "integer";
    case SCameraControl::Type::Boolean:
        return "boolean";
    case SCameraControl::Type::Menu:
        return "menu";
    case SCameraControl::Type::IntegerMenu:
        return "integer menu";
    case SCameraControl::Type::Button:
        return "button";
    case SCameraControl::Type::Other:
        break;
    }
    return "other";
}

// %.6g drops trailing zeros: 30 prints as "30" and 30000/1001 as "29.97". An empty list gives
// empty text without the unit, which FormatCameraListing tests to leave out the colon.
std::string RatesText(const std::vector<double>& fps) {
    std::string text;
    for (double f : fps) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.6g", text.empty() ? "" : ", ", f);
        text += buf;
    }
    return text.empty() ? text : text + " fps";
}

} // namespace

// The first letter is in the lowest byte: 0x56595559 holds 59 55 59 56, which reads "YUYV". The
// mask takes off each byte's top bit; in the fourth byte that bit is the big-endian flag, not part
// of the letter. Unprintable bytes become dots.
std::string FourccText(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0x7F);
        text += (c >= ' ' && c <= '~') ? c : '.';
    }
    // Padding goes before the suffix is added, so the code "Y16 " with the flag set reads "Y16-BE"
    // with no blank inside.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (code & (1u << 31))
        text += "-BE";
    return text;
}

// A node that cannot be opened is still listed, with the reason. One that opens but does not both
// capture and stream, or does not answer the capability question, is dropped without a record.
std::vector<SCameraInfo> ListV4L2Cameras(IV4L2Api& api) {
    std::vector<SCameraInfo> cameras;
    for (const std::string& node : api.ListDevices()) {
        SCameraInfo info;
        info.kind = "v4l2";
        info.node = node;
        // Names outside by-path all count as by-id.
        for (std::string& name : api.StableNames(node))
            (name.rfind("/dev/v4l/by-path/", 0) == 0 ? info.byPath : info.byId)
                .push_back(std::move(name));
        // The by-id name is preferred because the number in /dev/videoN can change when cameras
        // are plugged in again or found in another order.
        info.spec = "v4l2:" + (info.byId.empty() ? node : info.byId.front());

        const int fd = api.Open(node, O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            // errno is read at once, before another call can change it.
            info.problem = std::strerror(errno);
            cameras.push_back(std::move(info));
            continue;
        }
        CV4L2Query query(api, fd);
        v4l2_capability cap{};
        if (query.Ioctl(VIDIOC_QUERYCAP, &cap)) {
            // capabilities covers the whole device and device_caps this node alone. Where the
            // driver tells both, the node's own set must decide, or a metadata node would pass as
            // a camera on the strength of its sibling.
            const uint32_t caps =
                (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            // A UVC camera's second node carries metadata, not pictures.
            if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
                info.name = FixedText(cap.card);
                info.driver = FixedText(cap.driver);
                info.bus = FixedText(cap.bus_info);
                info.formats = query.Formats();
                info.controls = query.Controls();
                cameras.push_back(std::move(info));
            }
        }
        // Reached by every node that was opened, listed or not.
        api.Close(fd);
    }
    return cameras;
}

// The V4L2 cameras come first, then those of the modules; the records are moved, which leaves the
// second list's elements hollow.
std::vector<SCameraInfo> ListCameras() {
    CV4L2SystemApi api;
    std::vector<SCameraInfo> cameras = ListV4L2Cameras(api);
    std::vector<SCameraInfo> more = CDeviceLayer::ListModuleCameras();
    cameras.insert(cameras.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    return cameras;
}

// Builds the text block by block. A camera with a problem ends after its names, as it has no
// formats or controls to show.
std::string FormatCameraListing(const std::vector<SCameraInfo>& cameras) {
    std::string out;
    // One buffer serves every number below, so its content is copied into a string before the next
    // snprintf. Text longer than 255 characters is cut to fit.
    char buf[256];
    auto line = [&](const char* format, auto... args) {
        std::snprintf(buf, sizeof buf, format, args...);
        out += buf;
        out += '\n';
    };
    for (const SCameraInfo& cam : cameras) {
        if (!out.empty())
            out += '\n';
        // A camera that could not be opened has no card name, so its node serves as the title.
        std::string title = cam.name.empty() ? cam.node : cam.name;
        if (!cam.driver.empty())
            title += " (" + cam.driver + (cam.bus.empty() ? "" : ", " + cam.bus) + ")";
        out += title + "\n";
        out += "  Device: " + cam.spec + "\n";
        if (!cam.node.empty())
            out += "  node: " + cam.node + "\n";
        for (const std::string& name : cam.byId)
            out += "  by-id: " + name + "\n";
        for (const std::string& name : cam.byPath)
            out += "  by-path: " + name + "\n";
        if (!cam.problem.empty()) {
            out += "  cannot be opened: " + cam.problem + "\n";
            continue;
        }
        out += "  formats:\n";
        for (const SCameraFormat& f : cam.formats) {
            out += "    " + f.fourcc + " (" + f.description + ")" +
                   (f.compressed ? ", compressed" : "") +
                   (f.readable ? "" : ", not readable by pictova") + "\n";
            if (f.range) {
                const auto& r = *f.range;
                line("      any size from %dx%d to %dx%d, step %dx%d", r.minWidth, r.minHeight,
                     r.maxWidth, r.maxHeight, r.stepWidth, r.stepHeight);
            }
            for (const SCameraFrameSize& s : f.sizes) {
                const std::string rates = RatesText(s.fps);
                line("      %dx%d%s%s", s.width, s.height, rates.empty() ? "" : ": ",
                     rates.c_str());
            }
        }
        out += "  controls:\n";
        for (const SCameraControl& c : cam.controls) {
            // The inner function is called on the spot and returns a copy of the digits, so the id
            // can stand in the middle of the sum.
            std::string text = "    " + c.name + " (0x" + [&] {
                std::snprintf(buf, sizeof buf, "%08" PRIx32, c.id);
                return std::string(buf);
            }() + ") " + TypeText(c.type);
            // A button has no range, default or value to print. For the others a step of 1 goes
            // unsaid.
            if (c.type != SCameraControl::Type::Button) {
                std::snprintf(buf, sizeof buf, " %" PRId64 " to %" PRId64, c.minimum, c.maximum);
                text += buf;
                if (c.step > 1) {
                    std::snprintf(buf, sizeof buf, " step %" PRId64, c.step);
                    text += buf;
                }
                std::snprintf(buf, sizeof buf, ", default %" PRId64, c.def);
                text += buf;
                if (c.current) {
                    std::snprintf(buf, sizeof buf, ", current %" PRId64, *c.current);
                    text += buf;
                }
            }
            if (c.readOnly)
                text += ", read-only";
            if (c.inactive)
                text += ", inactive";
            out += text + "\n";
            for (const auto& [value, name] : c.menu) {
                std::snprintf(buf, sizeof buf, "      %" PRId64 ": ", value);
                out += buf + name + "\n";
            }
        }
    }
    return out;
}
