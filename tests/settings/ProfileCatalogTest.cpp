// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileCatalog.h"
#include "Clock.h"
#include "ProfileFile.h"
#include "Settings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs a profile catalogue stored in registry.ini against a real temporary directory and checks
// what each operation does to the entries, the current profile and the profile files. Every test
// gets its own directory, fake clock and catalogue object, and begins with no registry.ini until a
// call or a CSettings constructor creates it. CSettings objects built on the same directory share
// the state through disk: what m_catalog stores decides the name, file name and path the next one
// takes. Catalogue entries and profile files are separate things, so an entry can exist without
// its file.
class ProfileCatalogTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so m_dir and m_clock must stay declared above
    // m_catalog, which receives the directory and the clock's address.
    ProfileCatalogTest() : m_catalog(m_dir.Dir(), &m_clock) {}

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        m_catalog.ListProfiles(names);
        return names;
    }

    CTempDir m_dir;
    CFakeClock m_clock;
    CProfileCatalog m_catalog;
};

} // namespace

TEST_F(ProfileCatalogTest, FirstStartCreatesTheDefaultProfile) {
    CSettings s(m_dir.Dir(), m_dir.Path("keys"));
    // The empty default proves the value is stored: without an argument the call returns
    // "(default)" even when there is no catalogue.
    EXPECT_EQ(m_catalog.GetCurrentProfile(""), "(default)");
    EXPECT_EQ(m_catalog.GetProfileFileName("(default)"), "Pictova.CFG");
    EXPECT_EQ(m_catalog.GetProfileDescription("(default)"), "Default Pictova Configuration");
    EXPECT_EQ(Names(), (std::vector<std::string>{"(default)"}));
    EXPECT_EQ(s.m_strProfileName, "(default)");
    EXPECT_EQ(s.m_strProfileDescription, "Default Pictova Configuration");
    // Building CSettings creates only the catalogue entry; the profile file appears with the first
    // Save.
    EXPECT_FALSE(m_dir.Exists("Pictova.CFG"));
    ASSERT_EQ(s.Save(), 1);
    EXPECT_TRUE(m_dir.Exists("Pictova.CFG"));

    // A second start changes nothing.
    std::string before = m_dir.Read("registry.ini");
    m_catalog.EnsureDefaultProfile();
    EXPECT_EQ(m_dir.Read("registry.ini"), before);
}

TEST_F(ProfileCatalogTest, DamagedCatalogueIsKeptAsideAndRecreated) {
    // The explicit length is needed because the text starts with a NUL byte, where conversion from
    // a plain literal would stop. 21 is the 20 bytes spelled out plus the literal's terminating
    // NUL.
    const std::string damaged("\x00\x01 not a catalogue \xff", 21);
    m_dir.Write("registry.ini", damaged);
    m_catalog.EnsureDefaultProfile();
    EXPECT_EQ(m_catalog.GetCurrentProfile(""), "(default)");
    EXPECT_EQ(m_dir.Read("registry.ini.bad"), damaged);

    // A current profile that is only empty is set again, the rest kept.
    m_dir.Write("registry.ini", "[SOFTWARE\\Tolvane\\Pictova\\Config]\nCurrent Profile=\n"
                                "[SOFTWARE\\Tolvane\\Pictova\\Profiles\\Day]\n"
                                "Profile File Name=Day.CFG\n");
    m_catalog.EnsureDefaultProfile();
    EXPECT_EQ(m_catalog.GetCurrentProfile(""), "(default)");
    // The repair appends the "(default)" entry after "Day", so the order shows that the existing
    // entry stayed in place.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Day", "(default)"}));
}

TEST_F(ProfileCatalogTest, DefaultsOfMissingValues) {
    EXPECT_EQ(m_catalog.GetCurrentProfile(), "(default)");
    EXPECT_EQ(m_catalog.GetCurrentProfile(""), "");
    // An unknown name yields the upper-case fallback, while a created default entry stores
    // "Pictova.CFG". The difference in case tells a fallback from a stored value.
    EXPECT_EQ(m_catalog.GetProfileFileName("nobody"), "PICTOVA.CFG");
    EXPECT_EQ(m_catalog.GetProfileDescription("nobody"), "");
    EXPECT_EQ(Names(), std::vector<std::string>{});
    EXPECT_EQ(m_catalog.ProfileFileExists("nobody"), 0);
}

TEST_F(ProfileCatalogTest, CopyMakesFileEntryAndCurrent) {
    m_catalog.EnsureDefaultProfile();
    // EnsureDefaultProfile makes no profile file, and a copy fails when its source file is
    // missing.
    m_dir.Write("Pictova.CFG", "[General]\nDuration=5\n");
    ASSERT_EQ(m_catalog.CopyProfile("(default)", "Night"), 1) << m_catalog.LastError();
    EXPECT_EQ(m_dir.Read("Night.CFG"), "[General]\nDuration=5\n");
    // The new file name is the profile name plus ".CFG"; the description is taken over from the
    // source entry.
    EXPECT_EQ(m_catalog.GetProfileFileName("Night"), "Night.CFG");
    EXPECT_EQ(m_catalog.GetProfileDescription("Night"), "Default Pictova Configuration");
    EXPECT_EQ(m_catalog.GetCurrentProfile(), "Night");
    EXPECT_EQ(m_catalog.ProfileFileExists("Night"), 1);

    // Names compare without regard to case.
    EXPECT_EQ(m_catalog.ProfileExists("NIGHT"), 1);
    EXPECT_EQ(m_catalog.ProfileExists("(DEFAULT)"), 1);
    EXPECT_EQ(m_catalog.ProfileExists("Nigh"), 0);
}

TEST_F(ProfileCatalogTest, FailedCopyLeavesTheCatalogue) {
    m_catalog.EnsureDefaultProfile();
    std::string before = m_dir.Read("registry.ini");
    // No Pictova.CFG on disk yet.
    EXPECT_EQ(m_catalog.CopyProfile("(default)", "Night"), 0);
    EXPECT_FALSE(m_catalog.LastError().empty());
    EXPECT_EQ(m_dir.Read("registry.ini"), before);

    // With the source file present, the failures below can come only from the names.
    m_dir.Write("Pictova.CFG", "");
    // A profile name becomes part of a section header and, on a copy, of a file name. So "]" and a
    // line break would damage the header, and a slash or backslash would act as a path separator.
    for (const char* bad : {"", "../up", "a]b", "x\ny", "back\\slash"}) {
        EXPECT_EQ(m_catalog.CopyProfile("(default)", bad), 0) << bad;
        EXPECT_EQ(m_catalog.RenameProfile("(default)", bad), 0) << bad;
    }
    EXPECT_EQ(m_dir.Read("registry.ini"), before);
}

TEST_F(ProfileCatalogTest, RenameKeepsTheFileAndDeleteKeepsTheFile) {
    m_catalog.EnsureDefaultProfile();
    m_dir.Write("Pictova.CFG", "");
    ASSERT_EQ(m_catalog.CopyProfile("(default)", "Night"), 1);
    m_catalog.SetProfileDescription("Night", "After dark");
    ASSERT_EQ(m_catalog.RenameProfile("Night", "Evening"), 1);
    EXPECT_EQ(m_catalog.ProfileExists("Night"), 0);
    EXPECT_EQ(m_catalog.GetProfileFileName("Evening"), "Night.CFG");
    EXPECT_EQ(m_catalog.GetProfileDescription("Evening"), "After dark");
    EXPECT_EQ(m_catalog.GetCurrentProfile(), "Night"); // not changed by a rename

    // Renaming an entry without values uses the renaming defaults.
    ASSERT_EQ(m_catalog.RenameProfile("Ghost", "Spirit"), 1);
    // These defaults belong to renaming; reading a missing entry gives "PICTOVA.CFG" and an empty
    // description instead.
    EXPECT_EQ(m_catalog.GetProfileFileName("Spirit"), "Pictova.CFG");
    EXPECT_EQ(m_catalog.GetProfileDescription("Spirit"), "Default Pictova Configuration");

    ASSERT_EQ(m_catalog.DeleteProfile("Evening"), 1);
    EXPECT_EQ(m_catalog.ProfileExists("Evening"), 0);
    EXPECT_TRUE(m_dir.Exists("Night.CFG"));
    std::vector<std::string> names = Names();
    // Sorted so that the check does not depend on the order in which rename and copy place
    // entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"(default)", "Spirit"}));
}

TEST_F(ProfileCatalogTest, MissingProfileFileFallsBackToTheDefaultFile) {
    m_catalog.EnsureDefaultProfile();
    // Night now exists in the catalogue only, with no Night.CFG on disk.
    m_catalog.SetProfileFileName("Night", "Night.CFG");
    m_catalog.SetCurrentProfile("Night");
    CSettings s(m_dir.Dir(), m_dir.Path("keys"));
    EXPECT_EQ(s.m_strProfileName, "Night");
    EXPECT_EQ(s.m_strProfileFileName, "Night.CFG");
    // Only the path falls back; the name and file name still report what the catalogue says.
    EXPECT_EQ(s.m_strProfilePath, m_dir.Path("Pictova.CFG"));

    m_dir.Write("Night.CFG", "[General]\nDuration=3\n");
    // The path is chosen during construction, so a new object is built to pick up the file that
    // has just appeared.
    CSettings t(m_dir.Dir(), m_dir.Path("keys"));
    EXPECT_EQ(t.m_strProfilePath, m_dir.Path("Night.CFG"));
    t.Load();
    EXPECT_EQ(t.m_nDuration, 3);

    // The current profile deleted: the next start looks up "PICTOVA.CFG".
    m_catalog.DeleteProfile("Night");
    CSettings u(m_dir.Dir(), m_dir.Path("keys"));
    // Deleting an entry does not reset the current profile, so the name outlives its entry and the
    // file name comes from the fallback.
    EXPECT_EQ(u.m_strProfileName, "Night");
    EXPECT_EQ(u.m_strProfileFileName, "PICTOVA.CFG");
    EXPECT_EQ(u.m_strProfilePath, m_dir.Path("Pictova.CFG"));
}
