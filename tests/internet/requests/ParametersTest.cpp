// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExternalControl.h"
#include "FixedClock.h"

#include <gtest/gtest.h>

namespace {

SPatternValues PictureValues(const std::string& strPath) {
    SPatternValues values;
    values.nCounter = 8;
    values.nPreviousCounter = 7;
    values.nImageWidth = 120;
    values.nImageHeight = 80;
    values.strOutputPath = strPath;
    return values;
}

} // namespace

TEST(UrlParameters, SubstitutedValuesArriveAsThemselves) {
    struct SCase {
        const char* pszWhy;
        std::string strUrl;
        std::string strPath;
        std::string strWanted;
    } cases[] = {
        {"no marker: unchanged, even odd bytes", "http://h/a b?x=1&y", "/p/q.jpg",
         "http://h/a b?x=1&y"},
        {"file and size", "http://h/s?file=%F&w=%W&h=%I", "/srv/img/foo.gif",
         "http://h/s?file=/srv/img/foo.gif&w=120&h=80"},
        {"name only and extension", "http://h/%Z?e=%E", "/srv/img/foo.gif",
         "http://h/foo.gif?e=gif"},
        {"a file name cannot add parameters", "http://h/s?file=%F&ok=1", "/img/a b&admin=1#x.jpg",
         "http://h/s?file=/img/a%20b%26admin%3D1%23x.jpg&ok=1"},
        {"previous counter and date codes", "http://h/?c=%C&d=%Y%O%D%H%M%S", "/a.jpg",
         "http://h/?c=7&d=261218160509"},
        {"unknown code and doubled marker vanish", "http://h/?a=%X&b=%%&c", "/a.jpg",
         "http://h/?a=&b=&c"},
    };
    for (const SCase& c : cases) {
        CFixedLocalClock clock(2026, 12, 18, 16, 5, 9);
        EXPECT_EQ(SubstituteUrlParameters(c.strUrl, PictureValues(c.strPath), clock), c.strWanted)
            << c.pszWhy;
    }
}

TEST(ShellParameters, DisplayShowsTheValuesAndTheShellGetsReferences) {
    CFixedLocalClock clock(2026, 12, 18, 16, 5, 9);
    SShellCommand cmd = BuildShellCommand("cp %F '/backup/%Z' && echo \"%W x %I\" # %X",
                                          PictureValues("/i/a;b.jpg"), clock);
    EXPECT_EQ(cmd.strDisplay, "cp /i/a;b.jpg '/backup/a;b.jpg' && echo \"120 x 80\" # ");
    EXPECT_EQ(cmd.strShell, "cp \"${PICTOVA_PARAM_1}\" '/backup/'\"${PICTOVA_PARAM_2}\"'' && "
                            "echo \"${PICTOVA_PARAM_3} x ${PICTOVA_PARAM_4}\" # ");
    EXPECT_EQ(cmd.arrValues, (std::vector<std::string>{"/i/a;b.jpg", "a;b.jpg", "120", "80"}));

    // All date and time codes of one line come from one reading of the clock.
    EXPECT_EQ(clock.Reads(), 1);

    SShellCommand plain = BuildShellCommand("touch /tmp/x", PictureValues("/a.jpg"), clock);
    EXPECT_EQ(plain.strShell, "touch /tmp/x");
    EXPECT_TRUE(plain.arrValues.empty());
}
