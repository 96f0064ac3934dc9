// SPDX-License-Identifier: GPL-3.0-or-later
#include "PathUtil.h"

#include <gtest/gtest.h>

namespace {

// Pins down path joining and splitting with tables of inputs and exact expected strings, printing
// the input when a row fails. Joining adds a slash only when neither side brings a separator and
// the name is not empty, so "/img" with "" stays "/img" while "" with "x.jpg" becomes "/x.jpg".
// The splitting table runs every path through four functions, so one row shows how their answers
// fit together.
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

// Directory and name normally add up to the path, but "/img/file." gives "/img/" and "file",
// losing the dot. A leading dot counts for one function only: ".profile" has the extension
// "profile" yet keeps its whole name as base.
TEST(PathUtilTest, SplitFunctions) {
    struct SCase {
        const char* pszPath;
        const char* pszExtension;
        const char* pszName;
        const char* pszDirectory;
        const char* pszBase;
    };
    const SCase cases[] = {
        {"/img/cam0007.jpg", "jpg", "cam0007.jpg", "/img/", "cam0007"},
        {"cam.jpg", "jpg", "cam.jpg", "", "cam"},
        {"/x.jpg", "jpg", "x.jpg", "/", "x"},
        {"/img/archive.tar.gz", "gz", "archive.tar.gz", "/img/", "archive.tar"},
        {"/img/file.", "", "file", "/img/", "file"}, // a bare dot is no extension
        {"/img/noext", "", "noext", "/img/", "noext"},
        {"/a.b/c", "", "c", "/a.b/", "c"}, // a dot in the directory is not the file's
        {"/tmp/.profile", "profile", ".profile", "/tmp/", ".profile"},
        {"/img/", "", "", "/img/", ""},
        {"", "", "", "", ""},
        {"relative/dir/pic.PNG", "PNG", "pic.PNG", "relative/dir/", "pic"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(GetFileExtension(c.pszPath), c.pszExtension) << c.pszPath;
        EXPECT_EQ(GetFileNameOnly(c.pszPath), c.pszName) << c.pszPath;
        EXPECT_EQ(GetDirectoryPart(c.pszPath), c.pszDirectory) << c.pszPath;
        EXPECT_EQ(GetBaseName(c.pszPath), c.pszBase) << c.pszPath;
    }
}

} // namespace
