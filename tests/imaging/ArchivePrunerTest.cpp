// SPDX-License-Identifier: GPL-3.0-or-later
// Keep Days and Keep Count: which names a pattern can produce, and what
// pruning removes from a directory that also holds other files.
#include "ArchivePruner.h"
#include "TempDir.h"

#include "Settings.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace {

// Checks which file names a pattern accepts and what pruning then deletes from a real temporary
// directory. The matcher tests work on names alone. The fixture tests create files with chosen
// modification times, prune by days, by count or by both, and compare the sorted list of what is
// left. The last test drives the pruner object through a run of captures, where its state between
// calls decides when a status line is sent. Ages are measured from one fixed moment, so results
// don't depend on the day the tests run.
constexpr time_t kNow = 1800000000;
constexpr time_t kDay = 86400;

TEST(NameMatcherTest, MatchesExactlyTheNamesThePatternCanProduce) {
    // Each row pairs names the pattern can yield with near misses that differ in one respect: a
    // counter of three characters instead of four, another case of the extension, a tail after it,
    // or an extra directory level. The extension "png" passed below counts only where
    // includeExtension is 1, as with "shot%c" giving "shot42.png". Dots, brackets and plus signs
    // in a pattern stand for themselves, so "axb(1)+" is foreign.
    struct SCase {
        const char* pattern;
        EPatternTable table;
        int includeExtension;
        std::vector<const char*> produced;
        std::vector<const char*> foreign;
    } cases[] = {
        {"cam%P.jpg",
         EPatternTable::OutputName,
         0,
         {"cam0007.jpg", "cam123456.jpg", "cam-001.jpg"},
         {"cam007.jpg", "cam0007.jpg.bak", "xcam0007.jpg", "cam0007.JPG", "cam0007.jpeg",
          "camABCD.jpg", "sub/cam0007.jpg"}},
        {"shot%c",
         EPatternTable::OutputName,
         1,
         {"shot0.png", "shot42.png"},
         {"shot.png", "shot42", "shot42.jpg", "shot4 2.png"}},
        {"%y%o%d-%h%m%s.jpg",
         EPatternTable::OutputName,
         0,
         {"261218-210000.jpg"},
         {"2612-210000.jpg", "261218-21000.jpg", "261218_210000.jpg", "capture.jpg"}},
        {"%Y/%J/t%p_%W.jpg",
         EPatternTable::ThumbnailName, // %W means nothing in a thumbnail name
         0,
         {"26/352/t0007_.jpg"},
         {"26/352/t0007_320.jpg", "26/t0007_.jpg", "26/352/x/t0007_.jpg"}},
        {"a.b(1)+%q%G", EPatternTable::OutputName, 0, {"a.b(1)+"}, {"axb(1)+", "a.b(1)+AM"}},
        {"capture.jpg", EPatternTable::OutputName, 0, {"capture.jpg"}, {"capture.jpg.jpg", "x"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        CNameMatcher matcher(c.pattern, c.table, c.includeExtension, "png");
        ASSERT_TRUE(matcher.IsUsable());
        for (const char* name : c.produced)
            EXPECT_TRUE(matcher.Matches(name)) << name;
        for (const char* name : c.foreign)
            EXPECT_FALSE(matcher.Matches(name)) << name;
    }
    // A fixed pattern can yield just one name. Codes alone don't make a name variable:
    // "cam%Wx%I.jpg" is still fixed, while a counter or an hour is not.
    EXPECT_TRUE(CNameMatcher("capture.jpg", EPatternTable::OutputName, 0, "").IsFixed());
    EXPECT_TRUE(CNameMatcher("cam%Wx%I.jpg", EPatternTable::OutputName, 0, "").IsFixed());
    EXPECT_FALSE(CNameMatcher("cam%P.jpg", EPatternTable::OutputName, 0, "").IsFixed());
    EXPECT_FALSE(CNameMatcher("%h.jpg", EPatternTable::OutputName, 0, "").IsFixed());
    // Patterns that name no file below the directory.
    for (const char* pattern : {"", "%x", "%", "day%d/", "a//b"})
        EXPECT_FALSE(CNameMatcher(pattern, EPatternTable::OutputName, 0, "").IsUsable()) << pattern;
}

// A second file of one name ("film-2.mp4") is numbered before its
// extension; a numbered matcher counts it with the pattern's own names.
TEST(NameMatcherTest, NumberedNamesMatchWhenAsked) {
    EXPECT_EQ(NumberedName("film_10.mp4", 1), "film_10.mp4");
    EXPECT_EQ(NumberedName("film_10.mp4", 2), "film_10-2.mp4");
    // Only a dot inside the last path component, and not at its start, begins an extension. The
    // number therefore goes to the very end of "day.d/film" and "a/.hidden".
    EXPECT_EQ(NumberedName("day.d/film", 3), "day.d/film-3");
    EXPECT_EQ(NumberedName("a/.hidden", 2), "a/.hidden-2");

    const CNameMatcher numbered("%y/film_%h", EPatternTable::OutputName, 1, "mp4", true);
    for (const char* name : {"26/film_10.mp4", "26/film_10-2.mp4", "26/film_10-12.mp4"})
        EXPECT_TRUE(numbered.Matches(name)) << name;
    // The first file carries no number, so "-1" is foreign, as is a zero-padded "-02". The number
    // belongs to the file name and not to a directory, which rules out "26-2/film_10.mp4".
    for (const char* name :
         {"26/film_10-1.mp4", "26/film_10-02.mp4", "26/film_10-x.mp4", "26/film_10.part1.mp4",
          "26/film_10-2.part1.mp4", "26/film_1-2.mp4", "26-2/film_10.mp4"})
        EXPECT_FALSE(numbered.Matches(name)) << name;
    EXPECT_FALSE(CNameMatcher("%y/film_%h", EPatternTable::OutputName, 1, "mp4")
                     .Matches("26/film_10-2.mp4"));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty
// directory. Names given to the helpers are relative to that directory.
class ArchivePrunerTest : public ::testing::Test {
public:
    // A file with its modification time nAge seconds before kNow.
    void Make(const std::string& name, time_t nAge, const std::string& text = "x") {
        fs::create_directories(fs::path(m_dir.Path(name)).parent_path());
        // The temporary stream is closed at the end of this statement, before the time is set. A
        // stream still open could flush later and replace the chosen time with the current one.
        std::ofstream(m_dir.Path(name)) << text;
        timeval times[2] = {{kNow - nAge, 0}, {kNow - nAge, 0}};
        utimes(m_dir.Path(name).c_str(), times);
    }
    // Lists files and symbolic links but not directories, so an empty directory left behind
    // doesn't show here and needs its own check. Directory iteration has no fixed order, hence the
    // sort.
    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(m_dir.Root()))
            if (!e.is_directory() || e.is_symlink())
                names.push_back(e.path().lexically_relative(m_dir.Root()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Zero for days or count switches that bound off. The name in keep is turned into a full path,
    // while an empty one is passed on empty, meaning no picture was just stored.
    SPruneResult Prune(const char* pattern, int days, int count, const std::string& keep = {},
                       const std::string& info = {}) {
        CNameMatcher matcher(pattern, EPatternTable::OutputName, 0, "jpg");
        return PruneDirectory(m_dir.Root(), matcher, days, count, kNow,
                              {keep.empty() ? keep : m_dir.Path(keep)}, info);
    }
    // What a user keeps beside the pictures, some of it very old.
    void MakeForeignFiles() {
        // At 90 days these files are past every day limit used in the tests, so only their names
        // or their place can save them. "old/cam0002.jpg" would match "cam%P.jpg" if it lay one
        // level higher.
        Make("notes.txt", 90 * kDay);
        Make("cam0001.jpg.bak", 90 * kDay);
        Make("camera.jpg", 90 * kDay);
        Make("old/cam0002.jpg", 90 * kDay);
        Make("capture.txt", 90 * kDay);
        // The link's own name fits "cam%P.jpg", yet it must neither be removed nor take one of the
        // places Keep Count allows.
        fs::create_symlink("notes.txt", m_dir.Path("cam0099.jpg"));
    }
    // Has to name the same files as MakeForeignFiles(), or every comparison through WithForeign()
    // fails.
    const std::vector<std::string> kForeign = {"cam0001.jpg.bak", "cam0099.jpg", "camera.jpg",
                                               "capture.txt",     "notes.txt",   "old/cam0002.jpg"};
    std::vector<std::string> WithForeign(std::vector<std::string> names) const {
        names.insert(names.end(), kForeign.begin(), kForeign.end());
        std::sort(names.begin(), names.end());
        return names;
    }

    CTempDir m_dir{"pictova-archive"};
};

TEST_F(ArchivePrunerTest, CounterPatternKeepsTheNewestCount) {
    MakeForeignFiles();
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        snprintf(name, sizeof name, "cam%04d.jpg", i);
        // Higher numbers are newer: cam0001 is 540 seconds old and cam0010 has age 0. With a count
        // of 3, numbers 8 to 10 stay and seven go.
        Make(name, (10 - i) * 60);
    }
    SPruneResult result = Prune("cam%P.jpg", 0, 3, "cam0010.jpg");
    EXPECT_EQ(result.nRemoved, 7);
    EXPECT_EQ(result.nFailed, 0);
    EXPECT_EQ(Left(), WithForeign({"cam0008.jpg", "cam0009.jpg", "cam0010.jpg"}));
    // Already in bounds: nothing more goes.
    EXPECT_EQ(Prune("cam%P.jpg", 0, 3, "cam0010.jpg").nRemoved, 0);
}

TEST_F(ArchivePrunerTest, DatedPatternKeepsTheLastDays) {
    MakeForeignFiles();
    Make("261218-2100.jpg", 0);
    Make("261217-2100.jpg", 1 * kDay);
    Make("261215-2100.jpg", 3 * kDay);
    Make("261201-0900.jpg", 17 * kDay);
    // With a limit of 2 days, the pictures aged 3 and 17 days go and those aged 0 and 1 day stay.
    // The second call allows 30 days, so there it is the count of 1 that removes the day-old
    // picture.
    EXPECT_EQ(Prune("%y%o%d-%h%m.jpg", 2, 0, "261218-2100.jpg").nRemoved, 2);
    EXPECT_EQ(Left(), WithForeign({"261217-2100.jpg", "261218-2100.jpg"}));
    // Both bounds: whichever removes more.
    EXPECT_EQ(Prune("%y%o%d-%h%m.jpg", 30, 1, "261218-2100.jpg").nRemoved, 1);
    EXPECT_EQ(Left(), WithForeign({"261218-2100.jpg"}));
}

TEST_F(ArchivePrunerTest, FixedNameRemovesNothingButWhatItMade) {
    MakeForeignFiles();
    Make("capture.jpg", 40 * kDay); // the picture just stored, however old its clock
    // The picture is 40 days old against a limit of 1 day, and stays because it is the one named
    // as just stored.
    EXPECT_EQ(Prune("capture.jpg", 1, 1, "capture.jpg").nRemoved, 0);
    EXPECT_EQ(Left(), WithForeign({"capture.jpg"}));
    // A pattern that names nothing removes nothing.
    EXPECT_EQ(Prune("%x", 1, 1).nRemoved, 0);
    EXPECT_EQ(Left(), WithForeign({"capture.jpg"}));
}

TEST_F(ArchivePrunerTest, DaySubdirectoriesGoWithTheirInfoFile) {
    Make("261218/cam2100.jpg", 0);
    Make("261218/capture.txt", 0);
    Make("261210/cam0900.jpg", 8 * kDay);
    Make("261210/capture.txt", 8 * kDay);
    Make("261209/cam0900.jpg", 9 * kDay);
    Make("261209/capture.txt", 9 * kDay);
    Make("261209/mine.txt", 9 * kDay); // keeps its directory and the info file beside it
    // Two pictures are past 7 days, aged 8 and 9. The result counts pictures only: the info file
    // deleted from 261210 isn't part of the 2.
    EXPECT_EQ(Prune("%y%o%d/cam%h%m.jpg", 7, 0, "261218/cam2100.jpg", "capture.txt").nRemoved, 2);
    EXPECT_EQ(Left(), (std::vector<std::string>{"261209/capture.txt", "261209/mine.txt",
                                                "261218/cam2100.jpg", "261218/capture.txt"}));
    // With its picture and info file gone the directory is empty and must go too, which Left()
    // can't show.
    EXPECT_FALSE(fs::exists(m_dir.Path("261210")));
}

TEST_F(ArchivePrunerTest, CountsGoOutAtMostOnceADay) {
    // A separate directory for the settings object, outside the tree that Left() lists.
    CTempDir program("pictova-archive-program");
    CSettings settings(program.Dir(), program.Dir());
    settings.m_strDirectory = m_dir.Path("pics");
    settings.m_strFileName = "cam%P";
    settings.m_bIncludeExtension = 1;
    settings.m_nFormat = 2;
    settings.m_bThumbnailGenerate = 1;
    settings.m_strThumbnailDirectory = m_dir.Path("thumbs");
    settings.m_strThumbnailFileName = "t%P.jpg";
    settings.m_bThumbnailExtension = 0;
    settings.m_nKeepCount = 2;
    CFakeClock clock(kNow);
    CArchivePruner pruner(clock);
    std::vector<std::string> lines;
    auto status = [&lines](const std::string& line) { lines.push_back(line); };

    auto capture = [&](int n) {
        char pic[32], thumb[32];
        snprintf(pic, sizeof pic, "pics/cam%04d.jpg", n);
        snprintf(thumb, sizeof thumb, "thumbs/t%04d.jpg", n);
        // The negative age puts the file n seconds after kNow, so each capture is newer than the
        // one before. Both files must exist before pruning, as they do after a real capture.
        Make(pic, -n);
        Make(thumb, -n);
        pruner.Prune(settings, m_dir.Path(pic), status);
    };
    // Captures 1 and 2 stay within the count. Capture 3 removes the first pair and sends the line;
    // captures 4 and 5 remove a pair each in silence, as the day's line has gone out.
    for (int n = 1; n <= 5; ++n)
        capture(n);
    EXPECT_EQ(lines, std::vector<std::string>{"Archive: removed 1 old picture and 1 thumbnail "
                                              "(Keep Days 0, Keep Count 2)."});
    // A day later the line may be sent again. It reports the two silent pairs plus the one capture
    // 6 removes, which makes 3.
    clock.SetNow(kNow + kDay);
    capture(6);
    EXPECT_EQ(lines.back(), "Archive: removed 3 old pictures and 3 thumbnails (Keep Days 0, "
                            "Keep Count 2).");
    EXPECT_EQ(Left(), (std::vector<std::string>{"pics/cam0005.jpg", "pics/cam0006.jpg",
                                                "thumbs/t0005.jpg", "thumbs/t0006.jpg"}));
    // Both bounds off: nothing is looked at.
    settings.m_nKeepCount = 0;
    // The clock moves on far enough for another line, so silence here comes from the bounds being
    // off. The four files left before and the new pair make 6.
    clock.SetNow(kNow + 3 * kDay);
    capture(7);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(Left().size(), 6u);
}

} // namespace
