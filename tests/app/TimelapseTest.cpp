// SPDX-License-Identifier: GPL-3.0-or-later
// Timelapse films through the real film module, checked with ffprobe and by
// decoding frames with ffmpeg. Capture times are given, so periods pass
// without waiting.
#include "Timelapse.h"
#include "ModuleDirScope.h"
#include "TempDir.h"
#include "TestCardSource.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Feeds numbered test cards to CTimelapse with made-up capture times and inspects the films it
// leaves on disk. Add draws the cards and hands them over one by one, while callbacks collect the
// reported lines and the closed films for the tests to compare. Destroying the object without
// CloseFilm leaves the current film open as a segment, which a later object continues or closes;
// several tests rest on that. Because a card can be drawn again from its number, a decoded frame
// shows which picture it came from.
const std::string kModuleDir = PICTOVA_BINARY_DIR "/lib/pictova/modules";

// Time stands still until a test sets m_t, and Sleep returns at once. Capture times do not come
// from here: they are passed with each picture, and the clock matters for period ends and for the
// age of films.
class CStillClock : public IClock {
public:
    uint32_t GetTickCount() override { return 0; }
    time_t Now() override { return m_t; }
    void Sleep(uint32_t) override {}
    time_t m_t = 0;
};

// nHour:nMinute on the nDay-th of January 2027 (the 4th is a Monday), local time.
time_t At(int nDay, int nHour, int nMinute = 0) {
    std::tm t{};
    // Counted from 1900, so 127 is 2027. The month stays 0, January, and tm_isdst = -1 lets mktime
    // decide about daylight saving.
    t.tm_year = 127;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_min = nMinute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Noon, the 3rd of January 2027.
time_t Noon(int nDay = 3) {
    return At(nDay, 12);
}

// The time drawn is fixed at 12:00:00, so the same size and n give the same card again and a test
// can compare a decoded frame with a fresh drawing.
SFrame Card(int w, int h, uint32_t n) {
    SFrame frame;
    std::tm now{};
    now.tm_hour = 12;
    CTestCardSource::Draw(frame, w, h, n, now);
    return frame;
}

std::string Output(const std::string& strCommand) {
    std::string out;
    if (FILE* pipe = ::popen(strCommand.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // Appended by length, as raw video contains zero bytes that would end a C string.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// ffprobe's key=value lines for the film's video stream.
std::map<std::string, std::string> Probe(const std::string& strFilm) {
    std::istringstream lines(
        Output("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
               "stream=codec_name,width,height,nb_read_packets:format=duration -of default=nw=1 '" +
               strFilm + "'"));
    std::map<std::string, std::string> values;
    // Splits at the first equals sign and skips lines without one, so a film ffprobe cannot read
    // gives an empty map.
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

// The number of video packets, or -1 if ffprobe reports none, which keeps a missing film apart
// from an empty one.
int Frames(const std::string& strFilm) {
    const auto values = Probe(strFilm);
    auto found = values.find("nb_read_packets");
    return found == values.end() ? -1 : std::atoi(found->second.c_str());
}

// Frame n of the film decoded to RGB.
std::string DecodedFrame(const std::string& strFilm, int n) {
    // Frames count from 0. The backslash keeps the comma inside eq() from ending the filter, and
    // the single quotes keep the shell from eating the backslash.
    return Output("ffmpeg -v error -i '" + strFilm + "' -vf 'select=eq(n\\," + std::to_string(n) +
                  ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// The largest difference of 8 x 8 block means between two RGB pictures.
int WorstBlock(const std::vector<uint8_t>& a, const std::string& b, int w, int h) {
    // Means over 64 pixels smooth out the noise of the lossy codec, while a wrong picture still
    // stands out. Block sums 1000 apart give 15 and pass a limit of 16; 1024 apart give 16 and
    // fail. Both pictures must hold w * h * 3 bytes, and a rest narrower than 8 pixels at the
    // right or bottom is not compared.
    int worst = 0;
    for (int by = 0; by + 8 <= h; by += 8)
        for (int bx = 0; bx + 8 <= w; bx += 8)
            for (int c = 0; c < 3; ++c) {
                int sa = 0, sb = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const size_t i = (static_cast<size_t>(y) * w + x) * 3 + c;
                        sa += a[i];
                        // Plain char may be signed; without the cast a value of 200 could count as
                        // -56.
                        sb += static_cast<uint8_t>(b[i]);
                    }
                worst = std::max(worst, std::abs(sa - sb) / 64);
            }
    return worst;
}

// Holds the settings, clock and records that the CTimelapse of a test works with. Tests change
// m_settings before Make and m_clock at any time. The objects are locals of the test body, so they
// are gone before the members their callbacks write to.
class TimelapseTest : public ::testing::Test {
protected:
    TimelapseTest() : m_modules(kModuleDir) {
        m_settings.strDirectory = m_dir.MakeDir("Images");
        // The hour in the name is that of the period's start, not of the first picture: noon on
        // the 3rd gives film_270103_00.mp4, and a schedule stretch from 08:00 gives _08.
        m_settings.strName = "film_%y%o%d_%h.mp4";
        m_settings.strWebRoot = m_dir.MakeDir("WebDocs");
    }
    std::unique_ptr<CTimelapse> Make() {
        auto p = std::make_unique<CTimelapse>(
            m_settings, m_clock,
            [this](const std::string& line) {
                // The lock allows for callbacks from a thread other than the test's.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
            },
            [this](const std::string& film) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_closed.push_back(film);
            });
        return p;
    }
    void Add(CTimelapse& t, int w, int h, int nFirst, int nCount, time_t at) {
        for (int n = nFirst; n < nFirst + nCount; ++n) {
            const SFrame card = Card(w, h, n);
            // n is both the card's number and its offset in seconds, so card 200 added at Noon()
            // was taken at 12:03:20. Large numbers must not push a picture out of the intended
            // period.
            t.AddPicture(w, h, card.rgb.data(), at + n);
            t.Drain();
        }
    }
    std::string Film(const std::string& name) const { return m_settings.strDirectory + "/" + name; }
    // The films closed so far, waiting up to ten seconds for the nth.
    std::vector<std::string> Closed(size_t n = 0) {
        // With n = 0 the first pass returns at once. After 1000 passes of 10 ms the list is
        // returned as it is, so the caller's own assertion reports what is missing. The lock is
        // released before sleeping, or the callback could not add its film.
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_closed.size() >= n)
                    return m_closed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    // The names of the films in the output directory.
    std::set<std::string> Films() const {
        // Segments are listed too, so comparing with the finished names also proves that no .part
        // file is left.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_settings.strDirectory))
            names.insert(entry.path().filename().string());
        return names;
    }

    CTempDir m_dir{"timelapse"};
    CModuleDirScope m_modules;
    CStillClock m_clock;
    STimelapseSettings m_settings;
    // Guards m_lines and m_closed.
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_closed;
};

TEST_F(TimelapseTest, TwoHundredTestCardsMakeAFilmWithTheCardsColours) {
    auto t = Make();
    ASSERT_TRUE(t->Start());
    Add(*t, 320, 240, 0, 200, Noon());
    const std::string film = t->CloseFilm();
    EXPECT_EQ(film, Film("film_270103_00.mp4"));
    const auto values = Probe(film);
    EXPECT_EQ(values.at("codec_name"), "h264");
    EXPECT_EQ(values.at("width"), "320");
    EXPECT_EQ(values.at("height"), "240");
    EXPECT_EQ(values.at("nb_read_packets"), "200");
    // 200 pictures at 25 frames a second last 8 seconds.
    EXPECT_NEAR(std::atof(values.at("duration").c_str()), 8.0, 0.05);
    const std::string decoded = DecodedFrame(film, 100);
    ASSERT_EQ(decoded.size(), 320u * 240 * 3);
    EXPECT_LT(WorstBlock(Card(320, 240, 100).rgb, decoded, 320, 240), 16);
    // Published, and no segment left behind.
    EXPECT_EQ(fs::file_size(m_settings.strWebRoot + "/timelapse.mp4"), fs::file_size(film));
    EXPECT_FALSE(fs::exists(Film("film_270103_00.part1.mp4")));
    EXPECT_EQ(m_closed, std::vector<std::string>{film});
}

TEST_F(TimelapseTest, KilledMidPeriodTheFilmPlaysAndARestartContinuesIt) {
    // SIGKILL runs no destructors, so just what had reached the disk survives. It needs a process
    // of its own, and the fixture's directory stays for the parent. A failed Start exits with 2,
    // which the parent sees as not signalled.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto t = Make();
        if (!t->Start())
            ::_exit(2);
        Add(*t, 320, 240, 0, 120, Noon());
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string part1 = Film("film_270103_00.part1.mp4");
    // Whole fragments of a second of film each; the encoder's look-ahead is lost.
    const int nKept = Frames(part1);
    EXPECT_GE(nKept, 50);
    EXPECT_EQ(nKept % 25, 0);
    EXPECT_FALSE(DecodedFrame(part1, nKept - 1).empty());

    auto t = Make();
    ASSERT_TRUE(t->Start());
    Add(*t, 320, 240, 200, 50, Noon());
    EXPECT_TRUE(fs::exists(Film("film_270103_00.part2.mp4")));
    const std::string film = t->CloseFilm();
    // The join puts the new segment behind the kept frames: frame nKept + 10 is the eleventh new
    // picture, card 210.
    EXPECT_EQ(Frames(film), nKept + 50);
    EXPECT_LT(WorstBlock(Card(320, 240, 210).rgb, DecodedFrame(film, nKept + 10), 320, 240), 16);
}

TEST_F(TimelapseTest, APeriodsEndOrANewSizeClosesTheFilm) {
    // Every second picture is filmed, so each batch of 20 gives 10 frames.
    m_settings.nEveryNth = 2;
    auto t = Make();
    ASSERT_TRUE(t->Start());
    Add(*t, 320, 240, 0, 20, Noon());
    Add(*t, 160, 120, 20, 20, Noon());
    Add(*t, 160, 120, 40, 20, Noon(4));
    // Ends the object without closing the film of the 4th, so only two films are reported. Nothing
    // calls back after this, and m_closed can be read without the lock.
    t.reset();
    ASSERT_EQ(m_closed.size(), 2u);
    EXPECT_EQ(Probe(m_closed[0]).at("width"), "320");
    EXPECT_EQ(Frames(m_closed[0]), 10);
    EXPECT_EQ(m_closed[1], Film("film_270103_00-2.mp4"));
    EXPECT_EQ(Probe(m_closed[1]).at("width"), "160");
    EXPECT_EQ(Frames(m_closed[1]), 10);
    // The next day's film is open, its segment on disk.
    EXPECT_EQ(Frames(Film("film_270104_00.part1.mp4")), 10);
    EXPECT_NE(std::find_if(m_lines.begin(), m_lines.end(),
                           [](const std::string& l) {
                               return l.find("size changed to 160 x 120") != std::string::npos;
                           }),
              m_lines.end());
}

TEST_F(TimelapseTest, AFullDiskClosesTheFilmAtItsLastWholeFragmentWithOneLine) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files beyond 48 KiB cannot grow, as on a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit. They apply to the whole process, and a lowered hard limit cannot
        // normally be raised again, hence the child. With SIGXFSZ ignored, a write beyond the
        // limit fails with an error instead of killing the process.
        rlimit limit{48 * 1024, 48 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto t = Make();
        if (!t->Start())
            ::_exit(2);
        Add(*t, 320, 240, 0, 400, Noon());
        t.reset();
        // Counts the matching lines, as a message repeated for each further picture would be wrong
        // too. Exit code 3 means a count other than one. Leaving by _exit skips the fixture's
        // cleanup, so the parent can still inspect the film.
        int nFull = 0;
        for (const std::string& line : m_lines)
            nFull += line.find("closed at its last whole fragment") != std::string::npos;
        ::_exit(nFull == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Closed and joined (the film is smaller than its segment's limit).
    const int nKept = Frames(Film("film_270103_00.mp4"));
    EXPECT_GT(nKept, 0);
    EXPECT_LT(nKept, 400);
    // A fragment is 25 frames, one second of film; any other remainder would mean a torn fragment
    // was kept.
    EXPECT_EQ(nKept % 25, 0);
}

TEST_F(TimelapseTest, WithoutModuleOrCodecPicturesGoOnWithOneLine) {
    struct SCase {
        const char* pszWhat;
        const char* pszCodec;
        const char* pszModuleDir;
        const char* pszLine;
    } cases[] = {
        {"a codec this build lacks", "openh264", nullptr, "the Codec cannot be used"},
        {"an unknown codec", "h265", nullptr, "unknown codec \"h265\""},
        {"no module", "h264", "/nonexistent", "no film module"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_settings.strCodec = c.pszCodec;
        // Declared before t and so destroyed after it: the other module directory outlasts the
        // object that uses it. With a null pszModuleDir the fixture's directory stays in force.
        std::unique_ptr<CModuleDirScope> dir;
        if (c.pszModuleDir)
            dir = std::make_unique<CModuleDirScope>(c.pszModuleDir);
        m_lines.clear();
        auto t = Make();
        EXPECT_FALSE(t->Start());
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_NE(m_lines[0].find(c.pszLine), std::string::npos) << m_lines[0];
        EXPECT_NE(m_lines[0].find("pictures go on without a film"), std::string::npos);
        const SFrame card = Card(64, 48, 0);
        // Must be harmless after a failed Start, as the program goes on handing over its pictures.
        t->AddPicture(64, 48, card.rgb.data(), Noon());
        t->Drain();
        EXPECT_TRUE(fs::is_empty(m_settings.strDirectory));
    }
}

TEST_F(TimelapseTest, ScheduleFilmsFollowItsStretchesAcrossMidnightAndARestart) {
    m_settings.strPeriod = "schedule";
    m_settings.bUseSchedule = true;
    const int days[7] = {1, 1, 1, 1, 1, 1, 1};
    // The stretches 20:00 - 23:59 and 00:00 - 06:00 meet at midnight and count as one, so a
    // picture at 03:00 on the 5th belongs to film_270104_20.
    m_settings.schedule = CWeeklySchedule(
        days, {"00:00  -  06:00", "08:00  -  12:00", "13:00  -  17:00", "20:00  -  23:59"});
    auto t = Make();
    ASSERT_TRUE(t->Start());
    Add(*t, 160, 120, 0, 10, At(4, 9));
    // Taken outside the schedule (the Snap command): in no film, and the
    // morning's film is over.
    Add(*t, 160, 120, 10, 5, At(4, 12, 30));
    ASSERT_EQ(Closed(), std::vector<std::string>{Film("film_270104_08.mp4")});
    EXPECT_EQ(Frames(Film("film_270104_08.mp4")), 10);

    // The evening's film goes on past midnight and through a restart.
    Add(*t, 160, 120, 20, 10, At(4, 22));
    // The new object is built before the assignment destroys the old one; Start comes after both,
    // when the old one has let go of its segment.
    t = Make();
    ASSERT_TRUE(t->Start());
    Add(*t, 160, 120, 30, 10, At(5, 3));
    EXPECT_TRUE(fs::exists(Film("film_270104_20.part2.mp4")));
    // The schedule closes at 06:00: the cycle asks, the film is closed.
    m_clock.m_t = At(5, 6, 0) + 30;
    t->CheckPeriodEnd();
    const std::vector<std::string> closed = Closed(2);
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[1], Film("film_270104_20.mp4"));
    EXPECT_EQ(Frames(closed[1]), 20);
    // Cards 20 to 29 are frames 0 to 9 and cards 30 to 39 are frames 10 to 19, so frame 15 is card
    // 35.
    EXPECT_LT(WorstBlock(Card(160, 120, 35).rgb, DecodedFrame(closed[1], 15), 160, 120), 16);
    EXPECT_EQ(Films(), (std::set<std::string>{"film_270104_08.mp4", "film_270104_20.mp4"}));
}

TEST_F(TimelapseTest, AStartOutsideTheScheduleClosesTheFilmOfTheStretchThatEnded) {
    m_settings.strPeriod = "schedule";
    m_settings.bUseSchedule = true;
    const int days[7] = {1, 1, 1, 1, 1, 1, 1};
    m_settings.schedule = CWeeklySchedule(days, {"08:00  -  12:00"});
    auto t = Make();
    ASSERT_TRUE(t->Start());
    Add(*t, 160, 120, 0, 10, At(4, 9));
    t.reset(); // the program ends inside the stretch
    ASSERT_TRUE(Closed().empty());
    m_clock.m_t = At(4, 18);
    t = Make();
    // No picture arrives at 18:00, so Start itself has to find the leftover segment and close its
    // film.
    ASSERT_TRUE(t->Start());
    ASSERT_EQ(Closed(1), std::vector<std::string>{Film("film_270104_08.mp4")});
    EXPECT_EQ(Frames(Film("film_270104_08.mp4")), 10);
    EXPECT_FALSE(fs::exists(Film("film_270104_08.part1.mp4")));
}

TEST_F(TimelapseTest, KeepDaysAndKeepCountCountTheSecondFilmOfAPeriod) {
    // Each case makes four films, two of them on the 3rd. With Keep Count 2 both of those go; were
    // the -2 film not counted, it would be left over. For Keep Days the files carry the real time
    // of writing, so a clock three days ahead makes them older than one day, and just the film
    // being closed stays.
    struct SCase {
        const char* pszWhat;
        const char* pszName;
        int nKeepDays, nKeepCount;
        time_t tNow; // at the last film's close
        std::set<std::string> kept;
    } cases[] = {
        {"Keep Count 2",
         "film_%y%o%d_%h.mp4",
         0,
         2,
         0,
         {"film_270104_00.mp4", "film_270105_00.mp4"}},
        {"Keep Days 1, the name without its extension",
         "film_%y%o%d_%h",
         1,
         0,
         std::time(nullptr) + 3 * 86400,
         {"film_270105_00.mp4"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(m_settings.strDirectory);
        fs::create_directories(m_settings.strDirectory);
        m_closed.clear();
        m_settings.strName = c.pszName;
        m_settings.nKeepDays = c.nKeepDays;
        m_settings.nKeepCount = c.nKeepCount;
        m_clock.m_t = 0;
        auto t = Make();
        ASSERT_TRUE(t->Start());
        Add(*t, 320, 240, 0, 5, Noon(3));
        Add(*t, 160, 120, 5, 5, Noon(3)); // a new size: film_270103_00-2.mp4
        Add(*t, 160, 120, 10, 5, Noon(4));
        Add(*t, 160, 120, 15, 5, Noon(5));
        // Set just before the last close, so the earlier closes see a clock at 0 and find no film
        // too old.
        m_clock.m_t = c.tNow;
        t->CloseFilm();
        ASSERT_EQ(m_closed.size(), 4u);
        EXPECT_EQ(m_closed[1], Film("film_270103_00-2.mp4"));
        EXPECT_EQ(Films(), c.kept);
    }
}

} // namespace
