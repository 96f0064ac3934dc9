// SPDX-License-Identifier: GPL-3.0-or-later
// Remote names, host fields, the rate and the local temporary copies.
#include "FtpTransfer.h"
#include "Clock.h"
#include "FtpUpload.h"
#include "TempDir.h"
#include "TempFileCopy.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(FtpTransfer, RemotePathsUseForwardSlashesAndOneSeparator) {
    struct Case {
        std::string dir, name, path;
    } cases[] = {
        {"/", "cam.jpg", "/cam.jpg"},
        {"", "cam.jpg", "/cam.jpg"}, // an empty directory is the root
        {"/pub", "cam.jpg", "/pub/cam.jpg"},
        {"/pub/", "/cam.jpg", "/pub//cam.jpg"}, // both bring one: kept as written
        {"\\pub\\cam", "cam.jpg", "/pub/cam/cam.jpg"},
        {"pub\\", "snap1.tmp", "pub/snap1.tmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFtpTransfer::JoinRemotePath(c.dir, c.name), c.path) << c.dir << " + " << c.name;
}

TEST(FtpTransfer, HostFieldNamesProtocolAndHost) {
    struct Case {
        std::string host;
        FtpProtocol protocol;
        std::string hostPort, shown;
    } cases[] = {
        {"ftp.example.org", FtpProtocol::Ftp, "ftp.example.org", "ftp.example.org"},
        {"10.0.0.5:2121", FtpProtocol::Ftp, "10.0.0.5:2121", "10.0.0.5:2121"},
        {"FTPS://secure.example.org", FtpProtocol::Ftps, "secure.example.org",
         "FTPS://secure.example.org"},
        {"sftp://cam@box:2222/", FtpProtocol::Sftp, "box:2222", "sftp://box:2222/"},
        {"ftp://me:hunter2@host", FtpProtocol::Ftp, "host", "ftp://host"},
    };
    for (const Case& c : cases) {
        std::string hostPort;
        EXPECT_EQ(CFtpTransfer::ParseProtocol(c.host, &hostPort), c.protocol) << c.host;
        EXPECT_EQ(hostPort, c.hostPort) << c.host;
        EXPECT_EQ(CFtpTransfer::DisplayHost(c.host), c.shown) << c.host;
    }
}

TEST(FtpTransfer, RateCountsShortTransfersAsOneSecond) {
    struct Case {
        long long bytes, t0, t1, rate;
    } cases[] = {{70000, 100, 100, 70000},
                 {70000, 100, 101, 70000},
                 {70000, 100, 102, 35000},
                 {1000, 100, 107, 142}};
    for (const Case& c : cases)
        EXPECT_EQ(FtpTransferRate(c.bytes, c.t0, c.t1), c.rate) << c.t1 - c.t0 << " s";
}

TEST(FtpTransfer, UploadWithoutConnectionFails) {
    CFtpTransfer transfer("127.0.0.1:1", "u", "p", 0, "");
    EXPECT_EQ(transfer.Upload("/etc/hostname", "/", "x"), 0);
}

TEST(TempFileCopy, CopyLivesAsLongAsItsObject) {
    CTempDir temp("pictova-tmpcopy");
    const std::string dir = temp.Root();
    std::string source = dir + "/picture.jpg";
    std::ofstream(source, std::ios::binary) << "JPEGDATA";
    CFakeClock clock;

    std::string path;
    {
        CTempFileCopy copy(source, dir, clock);
        path = copy.GetPath();
        EXPECT_EQ(fs::path(path).filename().string().rfind("Snap", 0), 0u);
        EXPECT_TRUE(copy.IsCopied());
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "JPEGDATA");
        // The source may be replaced while the copy is read.
        std::ofstream(source, std::ios::binary) << "NEXT";
        EXPECT_EQ(fs::file_size(path), 8u);
    }
    EXPECT_FALSE(fs::exists(path));

    {
        CTempFileCopy missing(dir + "/gone.jpg", dir, clock);
        EXPECT_FALSE(missing.IsCopied());
        EXPECT_EQ(missing.GetErrno(), ENOENT);
        EXPECT_GT(clock.SleepCalls(), 0) << "opens are retried on the given clock";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "only the source remains";
}
