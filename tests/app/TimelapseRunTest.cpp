// SPDX-License-Identifier: GPL-3.0-or-later
// pictova --timelapse over pictures already stored.
#include "TimelapseRun.h"
#include "Lead.h"
#include "ProgramDirectory.h"
#include "Settings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Runs the program as a separate process with --timelapse and judges the film, the printed text
// and the exit status. The tests first store grey JPEGs, stamped with the wanted capture time, in
// the picture directory of settings saved under a temporary home. Run then starts the program on
// that home and keeps what it prints, and ffprobe and ffmpeg look into the film. Times are built
// as local time in January 2027, which the ranges on the command line have to match.
time_t At(int nDay, int nHour, int nMinute) {
    std::tm t{};
    t.tm_year = 127;
    t.tm_mon = 0;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_min = nMinute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class TimelapseRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Processes started by std::system inherit this variable, so the program under test gets
        // the temporary directory as well.
        setenv("XDG_CONFIG_HOME", m_dir.MakeDir("keys").c_str(), 1);
        CSettings settings(m_home, DefaultKeyDirectory());
        settings.Load();
        settings.m_strFileName = "cam%P";
        settings.m_bIncludeExtension = 1;
        settings.m_nTimelapseFrameRate = 10;
        ASSERT_TRUE(settings.Save());
        m_strImages = settings.m_strDirectory;
        fs::create_directories(m_strImages);
    }
    // A flat picture of one grey level, stored at time t.
    void Store(int n, int w, int h, time_t t) {
        CLead picture;
        // The grey level n * 8 tells the pictures apart in the film: 19 gives 152. It fits a byte
        // up to n = 31 (248); 32 would wrap to 0.
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, static_cast<uint8_t>(n * 8));
        ASSERT_EQ(picture.LoadPixels(w, h, rgb.data()), 0);
        char name[32];
        std::snprintf(name, sizeof name, "/cam%04d.jpg", n);
        const std::string path = m_strImages + name;
        ASSERT_EQ(picture.Save(path, CLead::kFormatJpeg, 24, 50), 0) << path;
        // Access and modification time. The files are written within moments of each other, so
        // this stamp is what puts them in the intended order.
        timespec times[2] = {{t, 0}, {t, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    int Run(const std::string& args) {
        // The arguments reach the shell as they stand, so a caller quotes paths itself. Standard
        // error joins the same file, so m_strOut holds messages from both streams.
        const int status = std::system((std::string(PICTOVA_EXE) + " --home '" + m_home + "' " +
                                        args + " >'" + m_dir.Path("out.txt") + "' 2>&1")
                                           .c_str());
        std::ifstream in(m_dir.Path("out.txt"));
        m_strOut.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Probe(const std::string& film) {
        std::string out;
        if (FILE* pipe =
                ::popen(("ffprobe -v error -count_packets -select_streams v:0 "
                         "-show_entries stream=width,height,nb_read_packets -of csv=p=0 '" +
                         film + "'")
                            .c_str(),
                        "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            ::pclose(pipe);
        }
        return out;
    }

    CTempDir m_dir{"timelapse-run"};
    // Uses m_dir, which must stay declared above it to be constructed first.
    std::string m_home = m_dir.MakeDir("home");
    std::string m_strImages;
    std::string m_strOut;
};

TEST_F(TimelapseRunTest, PicturesOfTheRangeInTimeOrderOtherSizesScaled) {
    // Stored out of name order; the counter is no clock.
    for (int n = 0; n < 20; ++n)
        Store(19 - n, 160, 120, At(3, 10, n));
    Store(20, 320, 240, At(3, 10, 30));
    Store(21, 160, 120, At(3, 12, 0));  // after TO
    Store(22, 160, 120, At(2, 23, 59)); // before FROM
    const std::string film = m_dir.Path("day.mp4");
    ASSERT_EQ(Run("--timelapse 2027-01-03 2027-01-03T11:59 --output '" + film + "'"), 0)
        << m_strOut;
    EXPECT_NE(m_strOut.find("pictures of other sizes are scaled to 160 x 120"), std::string::npos)
        << m_strOut;
    // Twenty small pictures and the scaled large one make 21 frames; cam0021 and cam0022 fall
    // outside the range.
    EXPECT_EQ(Probe(film), "160,120,21\n");
    // The first frame is the earliest picture, cam0019 (grey 152).
    std::string grey;
    if (FILE* pipe = ::popen(
            ("ffmpeg -v error -i '" + film + "' -frames:v 1 -f rawvideo -pix_fmt gray -").c_str(),
            "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            grey.append(buffer, n);
        ::pclose(pipe);
    }
    ASSERT_EQ(grey.size(), 160u * 120);
    // The middle pixel. The tolerance of 6 absorbs two lossy encodings, yet the next picture,
    // cam0018 with grey 144, would still fail.
    EXPECT_NEAR(static_cast<uint8_t>(grey[60 * 160 + 80]), 152, 6);
    EXPECT_FALSE(fs::exists(film + ".part.mp4"));
}

TEST_F(TimelapseRunTest, AnEmptyRangeOrABadTimeSaysSoAndFails) {
    Store(0, 64, 48, At(3, 10, 0));
    // Status 1 stands for a valid range without pictures, 2 for a command line that cannot be
    // used. The second case starts one minute after the only picture.
    struct SCase {
        const char* pszArgs;
        int nStatus;
        const char* pszLine;
    } cases[] = {
        {"--timelapse 2027-01-04 2027-01-05 --output x.mp4", 1, "no pictures from 2027-01-04"},
        {"--timelapse 2027-01-03T10:01 2027-01-03T11:00 --output x.mp4", 1, "no pictures"},
        {"--timelapse 2027-1-3 2027-01-05 --output x.mp4", 2, "YYYY-MM-DDTHH:MM"},
        {"--timelapse 2027-01-03 2027-01-05", 2, "--timelapse needs --output FILE"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszArgs);
        EXPECT_EQ(Run(c.pszArgs), c.nStatus);
        EXPECT_NE(m_strOut.find(c.pszLine), std::string::npos) << m_strOut;
    }
    EXPECT_FALSE(fs::exists("x.mp4"));
}

} // namespace
