// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule gate of the timer tick and the offline picture.
#include "CycleFixture.h"

namespace {

// Runs the capture cycle on a test clock to check when a closed schedule holds back captures and
// sends the offline picture instead. CScheduleTest::SetUp switches both features on, and each test
// adjusts days or periods before the frame starts. RunIntervals sets the clock, starts the cycle
// and lets time pass; the results are then counted through Captures() and the event log. kSaturday
// is one day after the Friday base time, so it is 10:00 as well.
constexpr time_t kSaturday = CCycleTest::kFriday10h + 86400;

} // namespace

class CScheduleTest : public CCycleTest {
protected:
    void SetUp() override {
        CCycleTest::SetUp();
        m_pSettings->m_bUseSchedule = 1;
        m_strOffline = (m_dir / "offline.jpg").string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a frame reads it.
        std::ofstream(m_strOffline) << "offline picture";
        m_pSettings->m_bOfflineEnabled = 1;
        m_pSettings->m_strOfflineFileName = m_strOffline;
    }
    // Starts the cycle at the given local time and lets nTicks intervals pass.
    void RunIntervals(time_t when, int nIntervals) {
        m_clock.SetNow(when);
        CMainFrame& frame = MakeFrame();
        frame.Start();
        Tick();
        // An interval is 10 seconds, given in milliseconds. With nIntervals = 2, the first tick
        // and 20000 ms more give 3 captures while the schedule is open.
        TickFor(nIntervals * 10 * 1000);
    }
    int OfflineDeliveries() { return static_cast<int>(m_log.With("offline:copied").size()); }
    std::string m_strOffline;
};

TEST_F(CScheduleTest, ClosedScheduleDefersCapturesAndDeliversTheOfflinePictureOncePerStretch) {
    struct Case {
        const char* name;
        time_t when;
        std::vector<std::string> periods;
        int bSaturday;
        int nCaptures;
        int nOffline;
    } cases[] = {
        {"all days, no periods", kSaturday, {}, 1, 3, 0},
        {"Saturday cleared", kSaturday, {}, 0, 0, 1},
        {"inside 08:00-12:00", kFriday10h, {"08:00  -  12:00", "13:00  -  17:00"}, 1, 3, 0},
        {"12:30 between two periods",
         kFriday10h + 2 * 3600 + 1800,
         {"08:00  -  12:00", "13:00  -  17:00"},
         1,
         0,
         1},
        {"23:59:30 after an all-day period",
         kFriday10h + 13 * 3600 + 59 * 60 + 30,
         {"00:00  -  23:59"},
         1,
         0,
         1},
    };
    // A period's last minute counts only at its second 0, so "00:00  -  23:59" is already closed
    // at 23:59:30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own settings and counts. The framework also calls SetUp before the
        // loop and TearDown after it, so both have to bear repeated calls.
        SetUp();
        m_pSettings->m_arrPeriods = c.periods;
        // Index 5 is Saturday, so the days count from Monday at 0.
        m_pSettings->m_bDays[5] = c.bSaturday;
        RunIntervals(c.when, 2);
        EXPECT_EQ(Captures(), c.nCaptures);
        EXPECT_EQ(OfflineDeliveries(), c.nOffline);
        TearDown();
    }
}

TEST_F(CScheduleTest, OfflinePictureIsPublishedLikeACaptureUnderTheOutputName) {
    m_pSettings->m_bDays[5] = 0;
    m_pSettings->m_bServerEnabled = 1;
    m_clock.SetNow(kSaturday);
    CMainFrame& frame = MakeFrame();
    frame.Snap(); // the last real capture succeeded
    m_loop.RunPending();
    frame.Start();
    TickFor(10 * 1000 + 250);
    EXPECT_EQ(OfflineDeliveries(), 1);
    std::ifstream published(m_dir / "WebDocs" / "capture.jpg");
    std::string text;
    std::getline(published, text);
    EXPECT_EQ(text, "offline picture");
    // The single capture is the one from Snap(); the closed Saturday added none.
    EXPECT_EQ(Captures(), 1);
}

TEST_F(CScheduleTest, AStretchAfterACaptureGetsOneDeliveryWhateverItsLength) {
    m_pSettings->m_arrPeriods = {"10:00  -  10:00"}; // open for one second at 10:00:00
    // With no intervals only the first tick runs, inside the open second.
    RunIntervals(kFriday10h, 0);
    EXPECT_EQ(Captures(), 1);
    TickFor(3 * 10 * 1000);
    EXPECT_EQ(Captures(), 1);
    EXPECT_EQ(OfflineDeliveries(), 1) << "one delivery for the whole closed stretch";
}

TEST_F(CScheduleTest, MissingOfflineFileIsReportedOncePerStretchAndStillNamesTheOutput) {
    m_pSettings->m_bDays[5] = 0;
    std::filesystem::remove(m_strOffline);
    RunIntervals(kSaturday, 3);
    // Three intervals give four chances to deliver, yet the output is named once and the missing
    // file reported once.
    EXPECT_EQ(m_log.With("name").size(), 1u);
    EXPECT_EQ(m_log.With("offline:missing").size(), 1u);
    EXPECT_EQ(Captures(), 0);
}

TEST_F(CScheduleTest, WithoutUseScheduleDayFlagsAndPeriodsDoNothing) {
    m_pSettings->m_bUseSchedule = 0;
    // Saturday 10:00 is now excluded by both day and period, so captures prove that neither is
    // consulted.
    m_pSettings->m_bDays[5] = 0;
    m_pSettings->m_arrPeriods = {"01:00  -  02:00"};
    RunIntervals(kSaturday, 2);
    EXPECT_EQ(Captures(), 3);
    EXPECT_EQ(OfflineDeliveries(), 0);
}
