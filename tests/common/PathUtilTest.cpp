#include "PathUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(PathUtilTest, JoinPath) {
    struct SCase {
        const char* pszPath;
        const char* pszName;
        const char* pszExpected;
    };
    const SCase cases[] = {
        {"/img", "x.jpg", "/img/x.jpg"},
        {"/img/", "x.jpg", "/img/x.jpg"},
        {"/img", "/x.jpg", "/img/x.jpg"},
        {"/img/", "/x.jpg", "/img//x.jpg"}, // both sides bring one: kept as they are
        {"img\\", "x.jpg", "img\\x.jpg"},   // a backslash counts as a separator at a join
        {"/img", "\\x.jpg", "/img\\x.jpg"},
        {"", "x.jpg", "/x.jpg"},
        {"/img", "", "/img"},
        {"", "", ""},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(JoinPath(c.pszPath, c.pszName), c.pszExpected) << '"' << c.pszPath << "\" + \"" << c.pszName << '"';
    }
}

TEST(PathUtilTest, SplitFunctions) {
    struct SCase {
        const char* pszPath;
        const char* pszExtension;
        const char* pszName;
        const char* pszDirectory;
    };
    const SCase cases[] = {
        {"/img/cam0007.jpg", "jpg", "cam0007.jpg", "/img/"},
        {"cam.jpg", "jpg", "cam.jpg", ""},
        {"/x.jpg", "jpg", "x.jpg", "/"},
        {"/img/archive.tar.gz", "gz", "archive.tar.gz", "/img/"},
        {"/img/file.", "", "file", "/img/"}, // a bare dot is no extension
        {"/img/noext", "", "noext", "/img/"},
        {"/a.b/c", "", "c", "/a.b/"}, // a dot in the directory is not the file's
        {"/img/", "", "", "/img/"},
        {"", "", "", ""},
        {"relative/dir/pic.PNG", "PNG", "pic.PNG", "relative/dir/"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(GetFileExtension(c.pszPath), c.pszExtension) << c.pszPath;
        EXPECT_EQ(GetFileNameOnly(c.pszPath), c.pszName) << c.pszPath;
        EXPECT_EQ(GetDirectoryPart(c.pszPath), c.pszDirectory) << c.pszPath;
    }
}

} // namespace
