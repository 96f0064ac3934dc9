// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle's side of the timelapse: stored pictures go to the film, and
// the film closed at its hour's end is uploaded under its own name once the
// picture upload before it is done.
#include "CycleFixture.h"
#include "ModuleDirScope.h"

#include <chrono>
#include <thread>

namespace {

class TimelapseCycleTest : public CCycleTest {
protected:
    // Runs the loop, ending each upload as it starts, until an upload of
    // strPath starts (true) or a few seconds pass.
    bool UploadOf(const std::string& strPath) {
        for (int n = 0; n < 500; ++n) {
            m_loop.RunPending();
            if (m_services->m_uploadDone) {
                if (m_services->m_uploaded.strOutputPath == strPath)
                    return true;
                std::exchange(m_services->m_uploadDone, {})(true);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Ends the picture's upload at once.
    void EndUpload() {
        m_loop.RunPending();
        if (m_services->m_uploadDone)
            std::exchange(m_services->m_uploadDone, {})(true);
        m_loop.RunPending();
    }

    // Starts the cycle making films of 64 x 48 pictures, uploaded by FTP.
    CMainFrame& StartFilms(const char* pszPeriod, const char* pszName) {
        m_pSettings->m_bTimelapseEnabled = 1;
        m_pSettings->m_strTimelapsePeriod = pszPeriod;
        m_pSettings->m_strTimelapseName = pszName;
        m_pSettings->m_bFtpEnabled = 1;
        CMainFrame& frame = MakeFrame();
        Device().m_nPictureWidth = 64;
        Device().m_nPictureHeight = 48;
        frame.Start();
        return frame;
    }

    // Pictures ten seconds apart, each upload ended at once.
    void CaptureUploaded(int nPictures) {
        for (int n = 0; n < nPictures; ++n) {
            TickFor(10000);
            EndUpload();
        }
    }

    CModuleDirScope m_modules{PICTOVA_BINARY_DIR "/lib/pictova/modules"};
};

TEST_F(TimelapseCycleTest, TheHoursFilmIsUploadedUnderItsOwnName) {
    m_pSettings->m_bFtpUseFileName = 1;
    m_pSettings->m_strFtpFileName = "webcam.jpg";
    m_pSettings->m_bFtpSendThumbnail = 1;
    m_pSettings->m_bServerEnabled = 1;
    CMainFrame& frame = StartFilms("hour", "film_%h.mp4");
    CaptureUploaded(3);
    ASSERT_EQ(Captures(), 3);
    m_clock.SetNow(kFriday10h + 3600);
    TickFor(10000);
    const std::string film = m_pSettings->m_strDirectory + "/film_10.mp4";
    ASSERT_TRUE(UploadOf(film));
    EXPECT_EQ(m_services->m_uploadSettings->m_bFtpUseFileName, 0);
    EXPECT_EQ(m_services->m_uploadSettings->m_bFtpSendThumbnail, 0);
    EXPECT_EQ(m_services->m_uploadSettings->m_bFtpSendInfoFile, 0);
    EXPECT_EQ(std::filesystem::file_size(m_pSettings->m_strServerRootDir + "/timelapse.mp4"),
              std::filesystem::file_size(film));
    frame.Stop();
    // The next hour's film is open on disk for the next run.
    EXPECT_TRUE(std::filesystem::exists(m_pSettings->m_strDirectory + "/film_11.part1.mp4"));
}

TEST_F(TimelapseCycleTest, TheSchedulesFilmIsClosedAndUploadedWhenTheCycleGoesOffline) {
    m_pSettings->m_bUseSchedule = 1;
    m_pSettings->m_arrPeriods = {"09:30  -  10:00", "10:01  -  10:30"};
    m_clock.SetNow(kFriday10h + 15 * 60);
    CMainFrame& frame = StartFilms("schedule", "film_%h%m.mp4");
    CaptureUploaded(3);
    ASSERT_EQ(Captures(), 3);
    // Past the second period, which joins the first: no capture, and the
    // stretch's film, named for 09:30, is closed without another picture.
    m_clock.SetNow(kFriday10h + 31 * 60);
    TickFor(10000);
    EXPECT_EQ(Captures(), 3);
    const std::string film = m_pSettings->m_strDirectory + "/film_0930.mp4";
    ASSERT_TRUE(UploadOf(film));
    frame.Stop();
    EXPECT_FALSE(std::filesystem::exists(m_pSettings->m_strDirectory + "/film_0930.part1.mp4"));
}

TEST_F(TimelapseCycleTest, FilmsClosedDuringAnUploadAllFollowItAndLeaveThePicturesLineAlone) {
    CMainFrame& frame = StartFilms("hour", "film_%h.mp4");
    CaptureUploaded(1);
    // The next picture's upload stays busy while a new size closes the
    // hour's first film and the hour's end its second.
    TickFor(10000);
    Device().m_nPictureWidth = 32;
    Device().m_nPictureHeight = 24;
    TickFor(10000);
    m_clock.SetNow(kFriday10h + 3600);
    TickFor(10000);
    for (int n = 0; n < 500 && m_log.With("status:Timelapse: film ").size() < 2; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_loop.RunPending();
    const std::string dir = m_pSettings->m_strDirectory;
    ASSERT_TRUE(UploadOf(dir + "/film_10.mp4"));
    std::exchange(m_services->m_uploadDone, {})(false);
    ASSERT_TRUE(UploadOf(dir + "/film_10-2.mp4"));
    std::exchange(m_services->m_uploadDone, {})(true);
    m_loop.RunPending();
    // Every picture went; the film that did not is no picture's failure.
    for (const std::string& line : m_log.With("service:"))
        EXPECT_EQ(line.find("upload failed"), std::string::npos) << line;
    frame.Stop();
}

TEST_F(TimelapseCycleTest, AScheduleEditedWhileRunningClosesTheFilmAtItsNewEnd) {
    m_pSettings->m_bUseSchedule = 1;
    m_pSettings->m_arrPeriods = {"09:30  -  10:30"};
    m_clock.SetNow(kFriday10h + 15 * 60);
    CMainFrame& frame = StartFilms("schedule", "film_%h%m.mp4");
    CaptureUploaded(2);
    frame.BeginConfigure();
    m_pSettings->m_arrPeriods = {"09:30  -  10:20"};
    frame.EndConfigure(1);
    // No picture comes before the new end.
    m_clock.SetNow(kFriday10h + 21 * 60);
    TickFor(10000);
    EXPECT_EQ(Captures(), 2);
    const std::string dir = m_pSettings->m_strDirectory;
    ASSERT_TRUE(UploadOf(dir + "/film_0930.mp4"));
    frame.Stop();
    EXPECT_FALSE(std::filesystem::exists(dir + "/film_0930.part1.mp4"));
}

} // namespace
