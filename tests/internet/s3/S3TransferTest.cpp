// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the object-store host field, object keys, content types and the
// store's error documents.
#include "S3Transfer.h"

#include <gtest/gtest.h>

TEST(S3TransferTest, HostFormsGiveTheBucketUrl) {
    struct SCase {
        const char* host;
        const char* region;
        const char* url;
        const char* prefix;
    } cases[] = {
        {"s3://cams", "", "https://cams.s3.us-east-1.amazonaws.com", ""},
        {"S3://cams/site/live", "eu-west-3", "https://cams.s3.eu-west-3.amazonaws.com",
         "site/live"},
        // A dotted bucket does not fit the wildcard certificate: by path.
        {"s3://cams.example.org", "us-east-1",
         "https://s3.us-east-1.amazonaws.com/cams.example.org", ""},
        {"s3+https://r2.example.net/cams", "auto", "https://r2.example.net/cams", ""},
        {"s3+http://127.0.0.1:9000/cams/a", "", "http://127.0.0.1:9000/cams", "a"},
        {"s3+http://[::1]:9000/cams", "", "http://[::1]:9000/cams", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_TRUE(IsS3Host(c.host));
        CS3Location location;
        EXPECT_EQ(ParseS3Location(c.host, c.region, location), "");
        EXPECT_EQ(location.m_strBucketUrl, c.url);
        EXPECT_EQ(location.m_strPrefix, c.prefix);
        EXPECT_EQ(location.m_strRegion, *c.region ? c.region : "us-east-1");
    }
    for (const char* host : {"ftp.example.net", "ftps://h", "sftp://h", "s3.example.net"})
        EXPECT_FALSE(IsS3Host(host)) << host;
}

TEST(S3TransferTest, BadHostsAndRegionsAreRefused) {
    struct SCase {
        const char* host;
        const char* region;
        const char* start;
    } cases[] = {
        {"s3:///x", "", "S3: the host \"s3:///x\" names no bucket"},
        {"s3://ca ms", "", "S3: \"ca ms\" is not a bucket name."},
        {"s3+https://AKIA:Sesame@host/cams", "", "S3: the host holds credentials ('@')"},
        {"s3://AKIA:Sesame@cams", "", "S3: the host holds credentials ('@')"},
        {"s3+https://host:port/cams", "",
         "S3: the endpoint \"s3+https://host:port/cams\" is "
         "not a URL ("},
        {"s3+https://host?x=1/cams", "",
         "S3: the endpoint \"s3+https://host?x=1/cams\" is not "
         "a URL ("},
        {"s3://cams", "us-east-1\t", "S3: the region \"us-east-1\t\" contains blanks"},
        {"s3://cams", "us:east", "S3: the region \"us:east\" is not a region name"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.host);
        CS3Location location;
        std::string problem = ParseS3Location(c.host, c.region, location);
        EXPECT_EQ(problem.rfind(c.start, 0), 0u) << problem;
        EXPECT_EQ(problem.find("Sesame"), std::string::npos) << problem;
    }
}

TEST(S3TransferTest, KeysJoinPrefixDirectoryAndName) {
    EXPECT_EQ(S3ObjectKey("", "/", "cam.jpg"), "cam.jpg");
    EXPECT_EQ(S3ObjectKey("", "", "cam.jpg"), "cam.jpg");
    EXPECT_EQ(S3ObjectKey("site/", "\\pub\\cam\\", "cam.jpg"), "site/pub/cam/cam.jpg");
    EXPECT_EQ(S3ObjectKey("site", "/pub/", "/cam.jpg"), "site/pub/cam.jpg");
}

TEST(S3TransferTest, ContentTypesByExtension) {
    EXPECT_EQ(S3ContentType("cam0001.jpg"), "image/jpeg");
    EXPECT_EQ(S3ContentType("cam.PNG"), "image/png");
    EXPECT_EQ(S3ContentType("x.gif"), "image/gif");
    EXPECT_EQ(S3ContentType("x.bmp"), "image/bmp");
    EXPECT_EQ(S3ContentType("capture.webp"), "image/webp");
    EXPECT_EQ(S3ContentType("cam0001.AVIF"), "image/avif");
    EXPECT_EQ(S3ContentType("capture.txt"), "text/plain");
    EXPECT_EQ(S3ContentType("timelapse_270103_0000.mp4"), "video/mp4");
    EXPECT_EQ(S3ContentType("capture"), "application/octet-stream");
    EXPECT_EQ(S3ContentType("dir.d/capture"), "application/octet-stream");
}

TEST(S3TransferTest, ErrorDocumentsGiveCodeAndMessage) {
    std::string code, message;
    ASSERT_TRUE(ParseS3Error("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>"
                             "AccessDenied</Code><Message>Access &amp; &lt;denied&gt;\n"
                             "here</Message><RequestId>1</RequestId></Error>",
                             code, message));
    EXPECT_EQ(code, "AccessDenied");
    EXPECT_EQ(message, "Access & <denied> here");
    EXPECT_FALSE(ParseS3Error("<html>Bad gateway</html>", code, message));
    EXPECT_FALSE(ParseS3Error("", code, message));
}
