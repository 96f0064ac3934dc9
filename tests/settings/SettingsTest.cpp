// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"
#include "Clock.h"
#include "PasswordProtector.h"
#include "ProfileFile.h"
#include "SettingsTable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Profile and key files of one program directory, removed afterwards.
class SettingsTest : public ::testing::Test {
protected:
    // Each call builds a new CSettings over the same program and key directories. A second Make()
    // after a Save() therefore acts like a restart of the program: it knows what reached the disk
    // and nothing of the first object's memory.
    std::unique_ptr<CSettings> Make(IClock* clock = nullptr) {
        return std::make_unique<CSettings>(m_dir.Dir(), m_dir.Path("keys"), clock);
    }
    // The profile file of the default profile.
    std::string Profile() const { return m_dir.Read("Pictova.CFG"); }
    // The text is passed on as given, so a test spells out each line end and can leave the last
    // one off.
    void WriteProfile(const std::string& text) const { m_dir.Write("Pictova.CFG", text); }

    CTempDir m_dir;
};

// Returns the value of the first entry with this label. The "(absent)" text makes a missing label
// fail a comparison visibly, where an empty string could pass for an empty setting.
std::string Lookup(const std::vector<std::pair<std::string, std::string>>& dump,
                   const std::string& label) {
    for (const auto& [l, v] : dump) {
        if (l == label)
            return v;
    }
    return "(absent)";
}

} // namespace

TEST_F(SettingsTest, MissingProfileGivesDefaultsAndFirstSaveWritesEveryKey) {
    auto s = Make();
    EXPECT_EQ(s->m_strProfilePath, m_dir.Path("Pictova.CFG"));
    // A missing profile counts as a successful load, not as an error.
    EXPECT_EQ(s->Load(), 1);
    EXPECT_EQ(s->m_nDuration, 60);
    // The directory defaults are built from the program directory, so they are compared with paths
    // below the temporary one.
    EXPECT_EQ(s->m_strDirectory, m_dir.Path("Images"));
    EXPECT_EQ(s->m_strThumbnailDirectory, m_dir.Path("Images"));
    EXPECT_EQ(s->m_strServerRootDir, m_dir.Path("WebDocs"));
    EXPECT_EQ(s->m_strDevice, "auto");
    EXPECT_EQ(s->m_nSkipFrames, 2);
    EXPECT_EQ(s->m_strFtpPassword, "guest@");
    // Loading leaves the disk alone; the file comes into being with the Save() below.
    EXPECT_FALSE(m_dir.Exists("Pictova.CFG"));

    ASSERT_EQ(s->Save(), 1) << s->GetLastError();
    CProfileFile file(m_dir.Path("Pictova.CFG"));
    ASSERT_EQ(file.Load(), CProfileFile::Loaded);
    for (const SettingField& f : SettingsFields()) {
        // The check works both ways: a plain field must have its key, while a ReadOnly or Optional
        // field must not. List fields are left out because their entries are stored under numbers,
        // not under one key.
        bool written = !(f.flags & (SettingField::ReadOnly | SettingField::Optional)) &&
                       f.type != SettingField::List;
        EXPECT_EQ(file.HasKey(f.section, f.key), written) << f.section << "/" << f.key;
    }
    // With no periods there is nothing to number, so the list's section is not created.
    EXPECT_FALSE(file.HasSection("Schedule Periods"));
    // Sections appear in the file's fixed order.
    std::vector<std::string> order = {"General",
                                      "Schedule",
                                      "Naming",
                                      "WEB Server",
                                      "HTML Document",
                                      "FTP",
                                      "RAS",
                                      "IMAGE",
                                      "Advanced",
                                      "Captions",
                                      "Thumbnails",
                                      "User Info",
                                      "External Control",
                                      "Offline Images",
                                      "Atomic Clock",
                                      "Timelapse",
                                      "MQTT"};
    EXPECT_EQ(file.GetSections(), order);
}

TEST_F(SettingsTest, EveryWrittenFieldRoundTrips) {
    auto s = Make();
    // A distinct value per field, straight through the table.
    int n = 1000;
    // Values follow the table position: the first field gets 1001, the second 1002 and so on. Two
    // fields that shared a key or were swapped on the way to disk would then come back with the
    // wrong number.
    for (const SettingField& f : SettingsFields()) {
        ++n;
        // A day is reached when a field has neither an int nor a string member. Days are flags, so
        // they get 0 or 1 by index: days 1, 3 and 5 are on, the others off.
        if (f.pInt)
            (*s).*f.pInt = n;
        else if (f.pStr)
            (*s).*f.pStr = "value " + std::to_string(n);
        else if (f.type == SettingField::Day)
            s->m_bDays[f.day] = f.day % 2;
    }
    s->m_arrPeriods = {"08:00  -  12:00", "13:30  -  17:45"};
    ASSERT_EQ(s->Save(), 1) << s->GetLastError();

    auto t = Make();
    ASSERT_EQ(t->Load(), 1);
    // Dump() must list its entries in the order of SettingsFields(), because the loop below uses
    // one index for both. An entry added to just one of them would shift the comparison.
    auto saved = s->Dump(), loaded = t->Dump();
    ASSERT_EQ(saved.size(), loaded.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const SettingField& f = SettingsFields()[i];
        // Save() does not write ReadOnly fields, so the values set above exist only in the first
        // object and the second one has its defaults.
        if (f.flags & SettingField::ReadOnly)
            continue;
        EXPECT_EQ(loaded[i], saved[i]);
    }
    // Dump() shows passwords as asterisks, so equal entries above do not prove equal passwords.
    // The member itself has to be compared.
    EXPECT_EQ(t->m_strFtpPassword, s->m_strFtpPassword);
}

TEST_F(SettingsTest, OnlyDurationPresent) {
    WriteProfile("[General]\nDuration=5\n");
    auto s = Make();
    ASSERT_EQ(s->Load(), 1);
    EXPECT_EQ(s->m_nDuration, 5);
    EXPECT_EQ(s->m_nDurationUnits, 0);
    EXPECT_EQ(s->m_nServerPort, 80);
    EXPECT_EQ(s->m_bUseTemplate, 1);
    EXPECT_EQ(s->m_nCaptionOffset, 10);
    // Saving completes a sparse profile: missing keys are added with the values now in memory,
    // apart from those the table marks as not to be written.
    ASSERT_EQ(s->Save(), 1);

    CProfileFile file(m_dir.Path("Pictova.CFG"));
    file.Load();
    EXPECT_EQ(file.GetInt("General", "Duration", 0), 5);
    EXPECT_TRUE(file.HasKey("Atomic Clock", "Limit Hours"));
    // Root Directory and Offset got their defaults in memory, yet they are not put into a file
    // that lacked them.
    EXPECT_FALSE(file.HasKey("WEB Server", "Root Directory"));
    EXPECT_FALSE(file.HasKey("Captions", "Offset"));
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // lines already in the file keep their place, and new keys go after them.
    EXPECT_EQ(Profile().rfind("[General]\nDuration=5\n", 0), 0u);
}

TEST_F(SettingsTest, CameraControlKeysAreWrittenOnlyWhenSet) {
    WriteProfile("[IMAGE]\nGain=12\nAuto Focus=0\n");
    auto s = Make();
    ASSERT_EQ(s->Load(), 1);
    EXPECT_EQ(12, s->m_nGain);
    EXPECT_EQ(0, s->m_bAutoFocus);
    // kNotSet keeps "no value stored" apart from a stored 0, which is what Auto Focus holds here.
    // Were both read as 0, a save would write controls nobody had set.
    EXPECT_EQ(CSettings::kNotSet, s->m_nExposure) << "absent: the camera's own";
    EXPECT_EQ(CSettings::kNotSet, s->m_nFocus);
    s->m_nSharpness = 3;
    ASSERT_EQ(s->Save(), 1);

    CProfileFile file(m_dir.Path("Pictova.CFG"));
    ASSERT_EQ(file.Load(), CProfileFile::Loaded);
    EXPECT_EQ(12, file.GetInt("IMAGE", "Gain", 0));
    // The fallback is 1 so that a lost key cannot look like the stored 0.
    EXPECT_EQ(0, file.GetInt("IMAGE", "Auto Focus", 1));
    EXPECT_EQ(3, file.GetInt("IMAGE", "Sharpness", 0));
    for (const char* key : {"Exposure", "Auto Exposure", "Focus", "White Balance Temperature",
                            "Power Line Frequency"})
        EXPECT_FALSE(file.HasKey("IMAGE", key)) << key;
}

TEST_F(SettingsTest, HandWrittenReadOnlyKeysSurviveSaves) {
    WriteProfile("[Captions]\nOffset=33\n[WEB Server]\nRoot Directory = /srv/cam \n");
    // Each round loads what the round before saved. A changed value that slipped into the file
    // would show at the next load.
    for (int round = 0; round < 3; ++round) {
        auto s = Make();
        ASSERT_EQ(s->Load(), 1);
        EXPECT_EQ(s->m_nCaptionOffset, 33);
        // The blanks around the value are dropped on loading, but the line in the file keeps them,
        // as the last check shows.
        EXPECT_EQ(s->m_strServerRootDir, "/srv/cam");
        s->m_nCaptionOffset = 1;
        s->m_strServerRootDir = "/elsewhere";
        ASSERT_EQ(s->Save(), 1);
    }
    EXPECT_NE(Profile().find("Offset=33\n"), std::string::npos);
    EXPECT_NE(Profile().find("Root Directory = /srv/cam \n"), std::string::npos);
}

TEST_F(SettingsTest, EmptyRootDirectoryBecomesWebDocs) {
    WriteProfile("[WEB Server]\nRoot Directory=\n[Naming]\nDirectory=\n");
    auto s = Make();
    ASSERT_EQ(s->Load(), 1);
    // For the web root an empty value counts as a missing one.
    EXPECT_EQ(s->m_strServerRootDir, m_dir.Path("WebDocs"));
    // The image directories take their default only when the key is missing.
    EXPECT_EQ(s->m_strDirectory, "");
}

// The time page of old no longer answers: a profile that holds it (every
// saved profile did) gets today's default; any other address stays.
TEST_F(SettingsTest, ARetiredTimePageBecomesTodaysDefault) {
    // Taken from a new object before any Load(), so the test follows the default when it changes.
    // The copy is needed because the object is gone at the end of the statement.
    const std::string strDefault = Make()->m_strClockUrl;
    EXPECT_EQ(strDefault.rfind("https://", 0), 0u) << strDefault;
    struct Case {
        const char* pszStored;
        std::string strLoaded;
    } cases[] = {{"http://tycho.usno.navy.mil/cgi-bin/timer.pl", strDefault},
                 {"http://time.example.net/utc.html", "http://time.example.net/utc.html"}};
    // The second address is plain http too and stays, so the replacement goes by the address and
    // not by its scheme.
    for (const Case& c : cases) {
        WriteProfile(std::string("[Atomic Clock]\nURL=") + c.pszStored + "\n");
        auto s = Make();
        ASSERT_EQ(s->Load(), 1);
        EXPECT_EQ(s->m_strClockUrl, c.strLoaded);
    }
}

TEST_F(SettingsTest, SchedulePeriodsRenumberedFromOne) {
    WriteProfile("[Schedule Periods]\n7=08:00  -  12:00\n3=13:00  -  17:00\n[Schedule]\n");
    auto s = Make();
    ASSERT_EQ(s->Load(), 1);
    // The order of lines in the file counts, not the key numbers: key 7 stands before key 3, so
    // its period comes first. Saving then numbers them 1 and 2.
    ASSERT_EQ(s->m_arrPeriods, (std::vector<std::string>{"08:00  -  12:00", "13:00  -  17:00"}));
    ASSERT_EQ(s->Save(), 1);
    CProfileFile file(m_dir.Path("Pictova.CFG"));
    file.Load();
    EXPECT_EQ(file.GetKeys("Schedule Periods"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(file.GetList("Schedule Periods"), s->m_arrPeriods);

    // Emptying the list must take the old entries out of the file, or the next load would bring
    // the periods back.
    s->m_arrPeriods.clear();
    ASSERT_EQ(s->Save(), 1);
    file.Load();
    EXPECT_FALSE(file.HasSection("Schedule Periods"));
}

TEST_F(SettingsTest, AltDeviceLeavesImageSectionAlone) {
    WriteProfile("[IMAGE]\nBrightness=40\nDevice=v4l2:/dev/video1\n");
    auto s = Make();
    ASSERT_EQ(s->Load(), 1);
    EXPECT_EQ(s->m_nBrightness, 40);
    EXPECT_EQ(s->m_strDevice, "v4l2:/dev/video1");
    // With the alternative device set, Save() skips the whole IMAGE section: the brightness of 0
    // stays in memory, and missing keys such as Snappy Port are not added.
    s->SetAltDevice(1);
    s->m_nBrightness = 0;
    ASSERT_EQ(s->Save(), 1);
    EXPECT_EQ(Profile().rfind("[IMAGE]\nBrightness=40\nDevice=v4l2:/dev/video1\n", 0), 0u);
    EXPECT_EQ(Profile().find("Snappy Port"), std::string::npos);
}

TEST_F(SettingsTest, PlainPasswordIsRewrittenProtected) {
    WriteProfile("[FTP]\nPwd=s3cret pass\n[IMAGE]\nUser=admin\nPwd=camera pass\n");
    auto s = Make();
    ASSERT_EQ(s->Load(), 1);
    EXPECT_EQ(s->m_strFtpPassword, "s3cret pass");
    EXPECT_EQ(s->m_strCameraUser, "admin");
    EXPECT_EQ(s->m_strCameraPassword, "camera pass");
    // A dump shows a fixed mask in place of the password, though the member holds the plain text.
    EXPECT_EQ(Lookup(s->Dump(), "FTP/Pwd"), "********");
    EXPECT_EQ(Lookup(s->Dump(), "IMAGE/Pwd"), "********");
    ASSERT_EQ(s->Save(), 1) << s->GetLastError();

    std::string text = Profile();
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("camera pass"), std::string::npos);
    // The sealed text replaces the plain one on the same line, marked by the prefix enc1:.
    EXPECT_NE(text.find("[FTP]\nPwd=enc1:"), std::string::npos);
    EXPECT_NE(text.find("User=admin\nPwd=enc1:"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(m_dir.Path("keys/secret.key").c_str(), &st), 0);
    // The mask drops the file type bits from the mode. What remains must let the owner read and
    // write the key and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto t = Make();
    ASSERT_EQ(t->Load(), 1);
    EXPECT_EQ(t->m_strFtpPassword, "s3cret pass");
    EXPECT_EQ(t->m_strCameraPassword, "camera pass");
    // An unchanged password keeps its stored form.
    ASSERT_EQ(t->Save(), 1);
    EXPECT_EQ(Profile(), text);

    // A long password outgrows the 511-character cut once sealed; it still opens.
    t->m_strFtpPassword = std::string(450, 'p');
    ASSERT_EQ(t->Save(), 1);
    auto u = Make();
    ASSERT_EQ(u->Load(), 1);
    EXPECT_EQ(u->m_strFtpPassword, std::string(450, 'p'));
}

TEST_F(SettingsTest, PasswordSealedWithAnotherKeyIsKept) {
    // This protector keeps its key in another directory, so what it seals cannot be opened with
    // the key under "keys".
    CPasswordProtector other(m_dir.Path("otherkeys"));
    std::string sealed;
    ASSERT_EQ(other.Protect("theirs", sealed), 1);
    // Each password on its own: the camera's cannot be opened, the FTP one is plain.
    WriteProfile("[FTP]\nPwd=mine\n[IMAGE]\nPwd=" + sealed + "\n");
    auto s = Make();
    s->Load();
    EXPECT_EQ(s->m_strFtpPassword, "mine");
    // Each password has its own state and error: the failure of the camera's leaves the FTP one
    // usable.
    EXPECT_FALSE(s->IsPasswordUnopened());
    EXPECT_EQ(s->m_strCameraPassword, "");
    EXPECT_TRUE(s->IsCameraPasswordUnopened());
    EXPECT_FALSE(s->GetCameraPasswordError().empty());
    EXPECT_FALSE(s->GetLastError().empty());
    // The save seals the plain FTP password but writes the unopened one back unchanged. Writing
    // the empty member instead would destroy a password that its own key could still open.
    ASSERT_EQ(s->Save(), 1);
    EXPECT_NE(Profile().find("[IMAGE]\nPwd=" + sealed + "\n"), std::string::npos);
    EXPECT_EQ(Profile().find("mine"), std::string::npos);
}

TEST_F(SettingsTest, AnEmptyPasswordIsStoredEmptyAndMakesNoKey) {
    auto s = Make();
    s->Load();
    // The default is "guest@", so the password has to be cleared to be empty.
    s->m_strFtpPassword.clear();
    ASSERT_EQ(s->Save(), 1) << s->GetLastError();
    EXPECT_NE(Profile().find("[FTP]\n"), std::string::npos);
    // An empty password is not sealed, so no key is made for it.
    EXPECT_FALSE(m_dir.Exists("keys/secret.key"));
    auto t = Make();
    t->Load();
    // The key is present with an empty value, so the default "guest@" does not come back.
    EXPECT_EQ(t->m_strFtpPassword, "");
    EXPECT_EQ(t->m_strCameraPassword, "");
}

TEST_F(SettingsTest, DamagedKeyLeavesThePasswordUnopenedAndNeverBlocks) {
    const std::string key = m_dir.Path("keys/secret.key");
    // The damage is done after a save has made a proper key. The link case fails although its
    // target holds the right bytes: the key has to be a regular file under its own name.
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"missing", [&] { fs::remove(key); }},
        {"empty", [&] { m_dir.Write("keys/secret.key", ""); }},
        {"31 bytes", [&] { m_dir.Write("keys/secret.key", std::string(31, 'k')); }},
        {"another key", [&] { m_dir.Write("keys/secret.key", std::string(32, 'k')); }},
        {"a directory", [&] { fs::remove(key), fs::create_directory(key); }},
        {"a link to the right key",
         [&] { fs::rename(key, key + ".real"), fs::create_symlink(key + ".real", key); }},
        {"a FIFO", [&] { fs::remove(key), ::mkfifo(key.c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the last case left in place of the key, so the save below makes a new
        // one. The profile stays, and from the second case on it holds a password sealed with a
        // key now gone.
        fs::remove_all(m_dir.Path("keys"));
        auto s = Make();
        s->Load();
        s->m_strFtpPassword = "s3cret";
        ASSERT_EQ(s->Save(), 1) << s->GetLastError();
        c.damage();

        // Loading must not wait for a writer of the FIFO; should it hang,
        // the test opens the other end, so it fails instead of hanging.
        auto loaded = std::async(std::launch::async, [&] {
            auto t = Make();
            t->Load();
            return t;
        });
        // std::launch::async gives the load a thread of its own, so the wait ends with ready or
        // timeout; a deferred call would never become ready.
        if (loaded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // A reader stuck opening the FIFO is released once a writer opens it. O_NONBLOCK keeps
            // this side from waiting if no reader is there.
            ADD_FAILURE() << "loading the key blocks";
            ::close(::open(key.c_str(), O_WRONLY | O_NONBLOCK));
        }
        auto t = loaded.get();
        EXPECT_EQ(t->m_strFtpPassword, "");
        EXPECT_TRUE(t->IsPasswordUnopened());
        EXPECT_NE(t->GetPasswordError().find("key"), std::string::npos) << t->GetPasswordError();
        ASSERT_EQ(t->Save(), 1) << "the sealed password is kept as it was";
        EXPECT_NE(Profile().find("Pwd=enc1:"), std::string::npos);
        // Assigning a password is enough to end the unopened state; no save is needed in between.
        t->m_strFtpPassword = "entered again";
        EXPECT_FALSE(t->IsPasswordUnopened());
    }
}

TEST_F(SettingsTest, PasswordThatCannotBeProtectedIsNotWritten) {
    // The key directory cannot be created: a file stands in its way.
    m_dir.Write("keys", "not a directory");
    auto s = Make();
    s->Load();
    s->m_strFtpPassword = "plain";
    // The save reports failure but still writes the rest, as the Duration check below shows. The
    // password is left out rather than stored in plain text.
    EXPECT_EQ(s->Save(), 0);
    EXPECT_NE(s->GetLastError().find("password"), std::string::npos);
    EXPECT_EQ(Profile().find("plain"), std::string::npos);
    EXPECT_NE(Profile().find("Duration=60"), std::string::npos);
}

TEST_F(SettingsTest, BadInputLoadsAndForeignLinesSurvive) {
    // The binary line is given its length of 12 because it contains a zero byte, at which a plain
    // literal would end.
    const std::string foreign[] = {"garbage without equals",
                                   "[Unknown Section]",
                                   "foo = bar",
                                   std::string("\x7f\x80\xff\x01\0 binary", 12),
                                   "; a comment",
                                   "Mystery=42"};
    // The text has no line end after "Mystery=42", yet the search below expects one: saving must
    // finish that line before it adds keys.
    std::string text = std::string(foreign[0]) + "\n[General]\nDuration=7\nDuration=9\n" +
                       foreign[1] + "\n" + foreign[2] + "\n" + foreign[3] + "\n[Captions]\n" +
                       foreign[4] + "\nText=" + std::string(10000, 'c') + "\n" + foreign[5];
    WriteProfile(text);
    auto s = Make();
    ASSERT_EQ(s->Load(), 1);
    // Of two equal keys the first one counts. The second is not used, but its line stays in the
    // file, as the last check shows.
    EXPECT_EQ(s->m_nDuration, 7);
    // Loading cuts the 10000 characters to 511.
    EXPECT_EQ(s->m_strCaptionText, std::string(511, 'c'));
    ASSERT_EQ(s->Save(), 1);

    std::string after = Profile();
    std::size_t at = 0;
    for (const std::string& line : foreign) {
        // Each search starts where the last line was found, so the lines must also keep their
        // order.
        std::size_t found = after.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    EXPECT_NE(after.find("Duration=9\n"), std::string::npos);
}

TEST_F(SettingsTest, UnreadableOrUnwritableProfileReportsFailure) {
    // A directory with the profile's name can be neither read nor replaced as a file, whatever
    // rights the test runs with.
    std::filesystem::create_directory(m_dir.Path("Pictova.CFG"));
    auto s = Make();
    s->m_nDuration = 99;
    EXPECT_EQ(s->Load(), 0);
    // Even a failed load resets the members, so the 99 set before it is gone. A failed save, by
    // contrast, leaves the 42 in memory.
    EXPECT_EQ(s->m_nDuration, 60);
    EXPECT_FALSE(s->GetLastError().empty());
    s->m_nDuration = 42;
    EXPECT_EQ(s->Save(), 0);
    EXPECT_EQ(s->m_nDuration, 42);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path("Pictova.CFG")));

    s->ResolveProfilePath("gone/Night.CFG"); // falls back, so point at it directly
    s->m_strProfilePath = m_dir.Path("gone/Night.CFG");
    EXPECT_EQ(s->Save(), 0);
    EXPECT_NE(s->GetLastError().find("gone/Night.CFG"), std::string::npos);
}

TEST(SettingsDerived, IntervalsNamesAndTexts) {
    CTempDir dir;
    CSettings s(dir.Dir(), dir.Path("keys"));
    // Units are 0 for seconds, 1 for minutes and 2 for hours, and an unknown unit such as 7 counts
    // as seconds. A million hours would be 3600000000 seconds, more than an int holds, so the
    // result stops at 2147483647. Zero and negative durations pass through.
    struct {
        int duration, units, seconds;
        const char* unitsName;
    } intervals[] = {
        {60, 0, 60, "SECONDS"},
        {5, 1, 300, "MINUTES"},
        {1, 2, 3600, "HOURS"},
        {9, 7, 9, "SECONDS"},
        {0, 1, 0, "MINUTES"},
        {-3, 0, -3, "SECONDS"},
        {1000000, 2, 2147483647, "HOURS"},
    };
    for (const auto& c : intervals) {
        s.m_nDuration = c.duration;
        s.m_nDurationUnits = c.units;
        EXPECT_EQ(s.GetSnapInterval(), c.seconds) << c.duration << " units " << c.units;
        EXPECT_EQ(s.GetUnitsName(), c.unitsName);
    }

    // A number outside 0 to 5 is named "unknown" but still gets the extension bmp, so a file name
    // always has one.
    struct {
        int format;
        const char *name, *ext;
    } formats[] = {{0, "BMP", "bmp"},     {1, "GIF", "gif"},     {2, "JPG", "jpg"},
                   {3, "PNG", "png"},     {4, "WEBP", "webp"},   {5, "AVIF", "avif"},
                   {6, "unknown", "bmp"}, {9, "unknown", "bmp"}, {-1, "unknown", "bmp"}};
    for (const auto& c : formats) {
        s.m_nFormat = c.format;
        EXPECT_EQ(s.GetFormatName(), c.name);
        EXPECT_EQ(s.GetFormatExtension(), c.ext);
    }

    s.m_nImageWidth = 640;
    s.m_nCustomImageWidth = 1024;
    EXPECT_EQ(s.GetImageWidth(), 640);
    // The custom width is ignored until this flag is set.
    s.m_bCustomImageSize = 1;
    EXPECT_EQ(s.GetImageWidth(), 1024);

    // Index 0 is Monday and index 6 is Sunday, unlike tm_wday, which starts with Sunday.
    int days[7] = {1, 0, 1, 0, 1, 0, 1};
    std::copy(days, days + 7, s.m_bDays);
    EXPECT_EQ(s.GetDaysText(), "Mon 1 Tue 0 Wed 1 Thr 0 Fri 1 Sat 0 Sun 1");

    EXPECT_EQ(s.GetPeriodsText(), "");
    s.m_arrPeriods = {"08:05  -  17:30", "00:00  -  23:59"};
    // Hours and minutes are printed as plain numbers, so "08:05" becomes "8:5". Each period ends
    // with a carriage return and line feed, the last one too.
    EXPECT_EQ(s.GetPeriodsText(), "8:5 - 17:30\r\n0:0 - 23:59\r\n");
    EXPECT_EQ(s.GetPeriod(1), "00:00  -  23:59");
    // The index starts at 0, so 2 is past the end of two periods and gives an empty text.
    EXPECT_EQ(s.GetPeriod(2), "");
    EXPECT_EQ(s.GetProgramPath("x.CFG"), dir.Path("x.CFG"));
}

TEST(SettingsDerived, CounterIncrementAndWrap) {
    CTempDir dir;
    CSettings s(dir.Dir(), dir.Path("keys"));
    s.m_bWrapImages = 1;
    s.m_nWrapCount = 5;
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.IncrementCounter(1), 1);
        seen.push_back(s.m_nCounter);
    }
    // The wrap count itself is still used: 5 is reached, and the step after it gives 0, a cycle of
    // six numbers.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(s.m_nPreviousCounter, 0);

    // A counter above the wrap count steps down by the count each time.
    s.m_nCounter = 20;
    s.IncrementCounter(1);
    // The result fits adding one and taking off six: 20 becomes 21, then 15. It is still above 5,
    // so the next step would lower it again.
    EXPECT_EQ(s.m_nCounter, 15);

    // With a wrap count of 0 the counter stays at 0.
    s.m_nWrapCount = 0;
    s.m_nCounter = 0;
    for (int i = 0; i < 3; ++i) {
        s.IncrementCounter(1);
        EXPECT_EQ(s.m_nCounter, 0);
    }

    s.m_bWrapImages = 0;
    s.m_nCounter = 2147483647;
    // Without wrapping, the largest int steps to the smallest one instead of overflowing. The call
    // returns 0 here, where the calls in the first loop return 1.
    EXPECT_EQ(s.IncrementCounter(1), 0);
    EXPECT_EQ(s.m_nCounter, -2147483647 - 1);
    EXPECT_EQ(s.m_nPreviousCounter, 2147483647);
}

TEST(SettingsDerived, ScheduleByLocalTime) {
    CTempDir dir;
    CFakeClock clock;
    CSettings s(dir.Dir(), dir.Path("keys"), &clock);
    // Sets the fake clock to a local time in December 2026 and asks for the schedule at that
    // moment. With tm_isdst at -1, mktime works out daylight saving itself, so the test holds in
    // other time zones.
    auto at = [&](int mday, int hour, int min, int sec) {
        std::tm tm{};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 11; // December; the 14th is a Monday
        tm.tm_mday = mday;
        tm.tm_hour = hour;
        tm.tm_min = min;
        tm.tm_sec = sec;
        tm.tm_isdst = -1;
        clock.SetNow(std::mktime(&tm));
        return s.IsWithinSchedule();
    };
    EXPECT_EQ(at(14, 3, 0, 0), 1); // no periods: the whole day
    s.m_bDays[0] = 0;
    EXPECT_EQ(at(14, 12, 0, 0), 0); // Monday off
    EXPECT_EQ(at(20, 12, 0, 0), 1); // Sunday on

    // The last period ends before it starts. It does not run past midnight: 23:30 lies outside it
    // below.
    s.m_arrPeriods = {"08:00  -  12:00", "13:00  -  17:30", "23:00  -  22:00"};
    struct {
        int h, m, sec, expect;
    } times[] = {{8, 0, 0, 1},   {7, 59, 59, 0}, {12, 0, 0, 1},  {12, 0, 1, 0},
                 {12, 30, 0, 0}, {17, 30, 0, 1}, {17, 30, 1, 0}, {23, 30, 0, 0}};
    // The 15th is a Tuesday, which is still on, so the periods alone decide. Both ends belong to a
    // period, to the second: 12:00:00 is inside and 12:00:01 outside.
    for (const auto& t : times)
        EXPECT_EQ(at(15, t.h, t.m, t.sec), t.expect) << t.h << ":" << t.m << ":" << t.sec;
}

// A report line names a value the report can write: a number or flag from an
// int member, a text from a string member, or a composed text; each rank
// once, in one of the report's two sections.
TEST(SettingsSchema, ReportLinesAndRangesAreWellFormed) {
    std::set<int> ranks;
    for (const SettingField& f : SettingsFields()) {
        SCOPED_TRACE(std::string(f.section) + "/" + f.key);
        // A range limits a number, so a field that has one must have an int member.
        if (f.HasRange()) {
            EXPECT_NE(f.pInt, nullptr);
        }
        if (!f.label)
            continue;
        // insert() reports false for a rank already in the set, which catches two lines claiming
        // the same place.
        EXPECT_TRUE(ranks.insert(f.reportRank).second);
        // Integer division turns the rank into its section. A rank below one section size gives 0
        // and fails, as does one from three sizes upwards.
        const int section = f.reportRank / SettingField::kReportSectionSize;
        EXPECT_TRUE(section == 1 || section == 2);
        switch (f.reportForm) {
        case SettingField::Text:
            EXPECT_NE(f.pStr, nullptr);
            break;
        case SettingField::Composed:
            EXPECT_NE(f.pComposed, nullptr);
            break;
        // The remaining forms print a number or a flag, so they read an int member.
        default:
            EXPECT_NE(f.pInt, nullptr);
        }
    }
    EXPECT_FALSE(SettingFor(&CSettings::m_nFormat).HasRange());
    EXPECT_EQ(SettingFor(&CSettings::m_nServerPort).nHigh, 9999);
}
