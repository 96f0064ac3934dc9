// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtspAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(RtspAddressTest, ParsesTheFormsCamerasUse) {
    struct SCase {
        const char* spec;
        CRtspAddress::Transport transport;
        const char* openUrl;
        const char* shown;
    } cases[] = {
        {"rtsp://cam.local/stream1", CRtspAddress::Transport::Tcp, "rtsp://cam.local/stream1",
         "rtsp://cam.local/stream1"},
        {"RTSP+UDP://10.0.0.5:8554/live?channel=1", CRtspAddress::Transport::Udp,
         "rtsp://10.0.0.5:8554/live?channel=1", "RTSP+UDP://10.0.0.5:8554/live?..."},
        // The last '@' of the authority ends the userinfo; the path may hold one.
        {"rtsp://admin:a@b@10.0.0.5/h264/@main", CRtspAddress::Transport::Tcp,
         "rtsp://admin:a@b@10.0.0.5/h264/@main", "rtsp://10.0.0.5/h264/@main"},
        {"rtsp://[::1]:554/x", CRtspAddress::Transport::Tcp, "rtsp://[::1]:554/x",
         "rtsp://[::1]:554/x"},
    };
    for (const SCase& c : cases) {
        CRtspAddress address;
        std::string reason;
        ASSERT_TRUE(CRtspAddress::Parse(c.spec, address, reason)) << c.spec << ": " << reason;
        EXPECT_EQ(address.GetTransport(), c.transport) << c.spec;
        EXPECT_EQ(address.OpenUrl(), c.openUrl) << c.spec;
        EXPECT_EQ(address.Shown(), c.shown) << c.spec;
    }
}

TEST(RtspAddressTest, RefusesWhatIsNoCameraAddress) {
    for (const char* spec : {"rtsp://", "rtsp://user:pw@/path", "rtsp://:554/x", "http://cam/x",
                             "rtsp://cam/a b", "rtsp://cam/x\n"}) {
        CRtspAddress address;
        std::string reason;
        EXPECT_FALSE(CRtspAddress::Parse(spec, address, reason)) << spec;
        EXPECT_FALSE(reason.empty()) << spec;
    }
}

TEST(RtspAddressTest, TheSettingsLoginIsEncodedAndTakesThePlaceOfTheUrls) {
    CRtspAddress address;
    std::string reason;
    ASSERT_TRUE(CRtspAddress::Parse("rtsp+udp://cam:8554/live", address, reason));
    address.SetCredentials("ad min", "p@ss:w/rd%");
    EXPECT_EQ(address.OpenUrl(), "rtsp://ad%20min:p%40ss%3Aw%2Frd%25@cam:8554/live");
    EXPECT_EQ(address.Shown(), "rtsp+udp://cam:8554/live");

    ASSERT_TRUE(CRtspAddress::Parse("rtsp://own:pw@cam/live", address, reason));
    address.SetCredentials("", "");
    EXPECT_EQ(address.OpenUrl(), "rtsp://own:pw@cam/live");
    address.SetCredentials("other", "secret");
    EXPECT_EQ(address.OpenUrl(), "rtsp://other:secret@cam/live");
}

} // namespace
