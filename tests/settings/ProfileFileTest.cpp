// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

using Op = std::function<void(CProfileFile&)>;
using Reader = std::function<std::string(const CProfileFile&)>;

// The lambda copies the pointers, not the text, so the arguments must outlive the reader; string
// literals do. The default "(none)" keeps a missing key distinct from an empty value.
Reader Str(const char* section, const char* key, const char* def = "(none)") {
    return [=](const CProfileFile& f) { return f.GetString(section, key, def); };
}
// The number is turned into text so that all rows can share one expected type. The default of -99
// cannot be mistaken for the 0 that a non-numeric value reads as.
Reader Int(const char* section, const char* key, int def = -99) {
    return [=](const CProfileFile& f) { return std::to_string(f.GetInt(section, key, def)); };
}
// Each entry is bracketed so that empty entries and boundaries stay visible: the values "" and "z"
// give "<><z>".
Reader List(const char* section) {
    return [=](const CProfileFile& f) {
        std::string out;
        for (const std::string& v : f.GetList(section))
            out += "<" + v + ">";
        return out;
    };
}
// The value is captured as a std::string copy, so rows may pass temporaries, and the change is
// made only when the row runs.
Op Set(const char* section, const char* key, std::string value) {
    return [=](CProfileFile& f) { f.SetString(section, key, value); };
}

// One row of the table. Without write the row only reads, and the file must stay as it was;
// without after, the contents are compared with initial instead.
struct IniCase {
    const char* what;
    std::optional<std::string> initial; // nullopt: no file on disk
    Op write;                           // applied, then saved, when set
    std::optional<std::string> after;   // the whole file after the save
    Reader read;                        // evaluated on a fresh load
    std::string expect;
};

} // namespace

TEST(ProfileFile, PrivateProfileSemanticsOnRealFiles) {
    const std::string longValue(10000, 'x');
    // The upper rows only read, the lower ones write and compare the whole file, so a stray blank
    // or lost line fails too. Reading strips one pair of quotes, which is why writing adds a pair
    // when the value has blanks at its ends or quotes of its own: "q" in quotes is stored with two
    // quotes on each side. Each CR or LF in a value becomes one blank, so "one\ntwo\r\n[b]" is
    // stored as "one two  [b]" and cannot open a section b.
    const std::vector<IniCase> cases = {
        {"names match without regard to case",
         "[General]\nDuration=5\n",
         {},
         {},
         Int("gENERAL", "DURATION"),
         "5"},
        {"value trimmed of blanks and tabs",
         "[a]\n  k \t=  hello world \t\n",
         {},
         {},
         Str("a", "k"),
         "hello world"},
        {"one pair of quotes removed",
         "[a]\nk=\"  in quotes  \"\n",
         {},
         {},
         Str("a", "k"),
         "  in quotes  "},
        {"unbalanced quote kept", "[a]\nk=\"half\n", {}, {}, Str("a", "k"), "\"half"},
        {"inner quotes kept", "[a]\nk=\"\"x\"\"\n", {}, {}, Str("a", "k"), "\"x\""},
        {"string cut at 511",
         "[a]\nk=" + longValue + "\n",
         {},
         {},
         Str("a", "k"),
         std::string(511, 'x')},
        {"missing key gives the default", "[a]\nk=1\n", {}, {}, Str("a", "other", "dflt"), "dflt"},
        {"missing section gives the default", "[a]\nk=1\n", {}, {}, Int("b", "k", 7), "7"},
        {"integer from the leading number", "[a]\nk=12abc\n", {}, {}, Int("a", "k"), "12"},
        {"negative integer", "[a]\nk= -40\n", {}, {}, Int("a", "k"), "-40"},
        {"not a number reads 0", "[a]\nk=abc\n", {}, {}, Int("a", "k"), "0"},
        {"hex is not read", "[a]\nk=0x1F\n", {}, {}, Int("a", "k"), "0"},
        {"empty integer gives the default", "[a]\nk=\n", {}, {}, Int("a", "k", 3), "3"},
        {"first of duplicate keys wins",
         "[a]\nk=first\nK=second\n",
         {},
         {},
         Str("a", "k"),
         "first"},
        {"first of duplicate sections wins", "[a]\nk=1\n[A]\nk=2\n", {}, {}, Int("a", "k"), "1"},
        {"no trailing newline", "[a]\nk=last", {}, {}, Str("a", "k"), "last"},
        {"comment lines are not keys", "[a]\n;k=1\n#k=2\nk=3\n", {}, {}, Int("a", "k"), "3"},
        {"keys before any section belong to none", "k=1\n[a]\n", {}, {}, Int("a", "k", 9), "9"},
        {"list in file order, names not interpreted",
         "[p]\n7=x\n3=y\n",
         {},
         {},
         List("p"),
         "<x><y>"},
        {"empty value still a list entry", "[p]\n1=\n2=z\n", {}, {}, List("p"), "<><z>"},
        {"list of a missing section is empty", "[a]\n", {}, {}, List("p"), ""},

        {"key replaced in place", "; hand note\n[a]\nx=1\nk=old\ny=2\n", Set("a", "K", "new"),
         "; hand note\n[a]\nx=1\nK=new\ny=2\n", Str("a", "k"), "new"},
        {"key added after the section's last key", "[a]\nx=1\n\n; about b\n[b]\ny=2\n",
         Set("a", "k", "v"), "[a]\nx=1\nk=v\n\n; about b\n[b]\ny=2\n", Str("a", "k"), "v"},
        {"missing section added at the end", "[a]\nx=1\n", Set("b", "k", "v"),
         "[a]\nx=1\n\n[b]\nk=v\n", Str("b", "k"), "v"},
        {"missing file created", std::nullopt, Set("b", "k", "v"), "[b]\nk=v\n", Str("b", "k"),
         "v"},
        {"last line without newline gets one when followed", "[a]\nx=1", Set("a", "k", "v"),
         "[a]\nx=1\nk=v\n", Str("a", "x"), "1"},
        {"CRLF file keeps CRLF", "[a]\r\nx=1\r\n", Set("a", "k", "v"), "[a]\r\nx=1\r\nk=v\r\n",
         Str("a", "x"), "1"},
        {"foreign lines and garbage survive",
         "garbage line\n[Unknown]\nz = 1 \n[a]\n\x01\x02 binary\nx=1\n", Set("a", "x", "2"),
         "garbage line\n[Unknown]\nz = 1 \n[a]\n\x01\x02 binary\nx=2\n", Str("Unknown", "z"), "1"},
        {"line breaks in a value stay on its line", "[a]\n", Set("a", "k", "one\ntwo\r\n[b]"),
         "[a]\nk=one two  [b]\n", Str("b", "k", "none"), "none"},
        {"blanks at the ends survive a round trip", "", Set("a", "k", "  padded "),
         "[a]\nk=\"  padded \"\n", Str("a", "k"), "  padded "},
        {"quoted text survives a round trip", "", Set("a", "k", "\"q\""), "[a]\nk=\"\"q\"\"\n",
         Str("a", "k"), "\"q\""},
        {"section deleted whole, every occurrence", "[a]\nx=1\n; c\n[b]\ny=2\n[A]\nz=3\n",
         [](CProfileFile& f) { f.DeleteSection("a"); }, "[b]\ny=2\n", Str("a", "x"), "(none)"},
        {"integers written in signed decimal", "", [](CProfileFile& f) { f.SetInt("a", "k", -12); },
         "[a]\nk=-12\n", Int("a", "k"), "-12"},
    };

    // Every row works in its own directory, so no file carries over from one to the next.
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir;
        const std::string path = dir.Path("test.ini");
        if (c.initial)
            dir.Write("test.ini", *c.initial);
        if (c.write) {
            CProfileFile file(path);
            // Loading first is what lets Save carry over the lines the operation does not touch.
            // For a missing file the result is ignored and the object starts empty.
            file.Load();
            c.write(file);
            ASSERT_EQ(file.Save(), 1) << file.LastError();
        }
        if (c.after) {
            EXPECT_EQ(dir.Read("test.ini"), *c.after);
        } else if (c.initial) {
            EXPECT_EQ(dir.Read("test.ini"), *c.initial);
        }
        // A second object reads the file again, so the value comes from disk and not from the
        // memory of the one that wrote it.
        CProfileFile reread(path);
        reread.Load();
        EXPECT_EQ(c.read(reread), c.expect);
    }
}

TEST(ProfileFile, FailuresLeaveTheFileAlone) {
    CTempDir dir;
    // A directory where the file should be: unreadable, and never replaced.
    std::filesystem::create_directory(dir.Path("dir.ini"));
    CProfileFile unreadable(dir.Path("dir.ini"));
    // Unreadable differs from Missing: after Missing a Save may create the file, after Unreadable
    // it must refuse, or contents that could not be read would be lost.
    EXPECT_EQ(unreadable.Load(), CProfileFile::Unreadable);
    // Setting a value is still accepted after a failed load; the refusal comes from Save.
    unreadable.SetString("a", "k", "v");
    EXPECT_EQ(unreadable.Save(), 0);
    EXPECT_FALSE(unreadable.LastError().empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("dir.ini")));

    // A missing directory: the write fails and says where.
    CProfileFile unwritable(dir.Path("missing/test.ini"));
    // A missing parent directory looks the same as a missing file at load time, so the problem
    // shows only when Save tries to write.
    EXPECT_EQ(unwritable.Load(), CProfileFile::Missing);
    unwritable.SetString("a", "k", "v");
    EXPECT_EQ(unwritable.Save(), 0);
    EXPECT_NE(unwritable.LastError().find("missing/test.ini"), std::string::npos);
}

TEST(ProfileFile, SaveReplacesAtomicallyKeepingModeAndLinks) {
    CTempDir dir;
    dir.Write("real.ini", "[a]\nk=1\n");
    ::chmod(dir.Path("real.ini").c_str(), 0640);
    std::filesystem::create_symlink(dir.Path("real.ini"), dir.Path("link.ini"));

    // The file is opened through the link. Renaming a new file over that path would replace the
    // link itself, so Save has to write to the link's target.
    CProfileFile file(dir.Path("link.ini"));
    ASSERT_EQ(file.Load(), CProfileFile::Loaded);
    file.SetInt("a", "k", 2);
    ASSERT_EQ(file.Save(), 1);

    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.ini")));
    EXPECT_EQ(dir.Read("real.ini"), "[a]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path("real.ini").c_str(), &st), 0);
    // The mask leaves just the permission bits. A replacement file has a mode of its own, so 0640
    // must be carried over from the old one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path("")))
        ++entries;
    // The two entries are real.ini and link.ini; the iterator counts the link itself and skips the
    // dot entries.
    EXPECT_EQ(entries, 2);
}
