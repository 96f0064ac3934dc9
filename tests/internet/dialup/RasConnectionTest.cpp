// SPDX-License-Identifier: GPL-3.0-or-later
// The dial-up connection and the main window's dial-up steps, on a scripted
// provider whose waits run on a fake clock.
#include "RasConnection.h"
#include "Clock.h"
#include "DialUp.h"
#include "FakeDialUpProvider.h"
#include "FtpView.h"
#include "Settings.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Keeps status lines and titles in two lists, so each can be compared in order; how the two
// interleave is not recorded.
class CRecordingView : public IFtpView {
public:
    void ShowStatus(const std::string& s) override { status.push_back(s); }
    void SetTitle(const std::string& s) override { titles.push_back(s); }
    std::vector<std::string> status, titles;
};

using Lines = std::vector<std::string>;

// Each row scripts the provider and states result, message and waiting time together. The wait
// shows how far Connect got: 0 means it gave up before the settling time of 4000 ms, and each
// further poll adds 250 ms.
TEST(RasConnection, ConnectOutcomes) {
    const uint32_t kDialling = 0x0010;
    struct Case {
        const char* what;
        int usable;
        std::string entry;
        uint32_t dialError;
        // The states the provider reports, poll by poll. In the last row the single dialling state
        // has to serve all polls: Connect stops after 32 waits, 4000 + 32 * 250 = 12000 ms, with
        // an empty message.
        std::vector<uint32_t> states;
        int result;
        std::string message;
        uint64_t sleptMs; // settle + polls
    } cases[] = {
        {"no dial-up service",
         0,
         "Office",
         0,
         {RASCS_Connected},
         0,
         "RAS services aren't available",
         0},
        {"no entry name",
         1,
         "",
         0,
         {RASCS_Connected},
         0,
         "RAS profile/connection name not specified",
         0},
        {"dial refused",
         1,
         "Office",
         678,
         {RASCS_Connected},
         0,
         "RAS failed to connect through profile Office",
         0},
        {"connected at once", 1, "Office", 0, {RASCS_Connected}, 1, "RAS connected (Office)", 4000},
        {"connected on the third poll",
         1,
         "Office",
         0,
         {kDialling, kDialling, RASCS_Connected},
         1,
         "RAS connected (Office)",
         4000 + 2 * 250},
        {"line dropped",
         1,
         "Office",
         0,
         {kDialling, RASCS_Disconnected},
         0,
         "RAS disconnected; failed to establish connection (Office)",
         4000 + 250},
        {"never a final state", 1, "Office", 0, {kDialling}, 0, "", 4000 + 32 * 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock and provider per row, so the slept time starts at 0 and no state carries
        // over.
        CFakeClock clock;
        auto provider = std::make_shared<CFakeDialUpProvider>(&clock);
        provider->m_bUsable = c.usable;
        provider->m_dwDialError = c.dialError;
        provider->m_connectStates = c.states;
        CRASConnection ras(clock, provider);
        ras.SetEntryName(c.entry);
        EXPECT_EQ(ras.Connect(), c.result);
        EXPECT_EQ(ras.GetMessage(), c.message);
        EXPECT_EQ(ras.IsConnected(), c.result);
        EXPECT_EQ(clock.TotalSlept(), c.sleptMs);
    }
}

TEST(RasConnection, SecondConnectWhileUpIsRefused) {
    CFakeClock clock;
    auto provider = std::make_shared<CFakeDialUpProvider>(&clock);
    CRASConnection ras(clock, provider);
    ras.SetEntryName("Office");
    ASSERT_EQ(ras.Connect(), 1);
    // Returns 0 although the line is up, so a caller must not take 0 for "offline"; the message
    // and IsConnected tell the two apart.
    EXPECT_EQ(ras.Connect(), 0);
    EXPECT_EQ(ras.GetMessage(), "RAS already connected");
    EXPECT_EQ(ras.IsConnected(), 1);
}

TEST(RasConnection, HangUpNeedsConfirmation) {
    struct Case {
        const char* what;
        // Number of polls that still find the line before it is gone. With 3 the wait is 3000 + 3
        // * 250 = 3750 ms; when it never goes, HangUp stops after 3000 + 8 * 250 = 5000 ms and
        // returns 0.
        int pollsUntilGone; // negative: the service never confirms
        int result;
        uint64_t sleptMs;
    } cases[] = {
        {"gone at the first poll", 0, 1, 3000},
        {"gone at the fourth poll", 3, 1, 3000 + 3 * 250},
        {"never confirmed", -1, 0, 3000 + 8 * 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeClock clock;
        auto provider = std::make_shared<CFakeDialUpProvider>(&clock);
        provider->m_nHangUpPolls = c.pollsUntilGone;
        CRASConnection ras(clock, provider);
        ras.SetEntryName("Office");
        ASSERT_EQ(ras.Connect(), 1);
        // Connecting has already slept on the same clock, so the hang-up is measured as a
        // difference.
        uint64_t before = clock.TotalSlept();
        EXPECT_EQ(ras.HangUp(), c.result);
        EXPECT_EQ(clock.TotalSlept() - before, c.sleptMs);
        // Unconfirmed: the program still believes the line is up.
        EXPECT_EQ(ras.IsConnected(), c.result ? 0 : 1);
        // The handle is cleared only on a confirmed hang-up. Kept otherwise, it still names the
        // line for another attempt.
        EXPECT_EQ(ras.GetHandle() == 0, c.result == 1);
    }
    CFakeClock clock;
    CRASConnection never(clock, std::make_shared<CFakeDialUpProvider>(&clock));
    EXPECT_EQ(never.HangUp(), 0) << "nothing dialled, nothing to hang up";
}

class DialUpSteps : public ::testing::Test {
protected:
    void SetUp() override {
        m_settings = std::make_unique<CSettings>(m_dir + "/prog", m_dir + "/key");
        m_provider = std::make_shared<CFakeDialUpProvider>(&m_clock);
        m_ras = std::make_unique<CRASConnection>(m_clock, m_provider);
        m_settings->m_nRasUseNetwork = 1;
        m_settings->m_strRasEntryName = "Office";
        m_settings->m_bRasHangUp = 1;
    }

    CTempDir m_tempDir{"pictova-dialup"};
    std::string m_dir{m_tempDir.Root()};
    // Declared before the provider and the connection because both are given this clock and must
    // be destroyed before it.
    CFakeClock m_clock;
    std::unique_ptr<CSettings> m_settings;
    std::shared_ptr<CFakeDialUpProvider> m_provider;
    std::unique_ptr<CRASConnection> m_ras;
    CRecordingView m_view;
};

// With m_nRasUseNetwork at 0 the network counts as ready without any line, and neither connecting
// nor hanging up may reach the provider or the view.
TEST_F(DialUpSteps, NetworkModeTouchesNothing) {
    m_settings->m_nRasUseNetwork = 0;
    ConnectDialUp(*m_settings, *m_ras, m_view);
    EXPECT_EQ(IsNetworkReady(*m_settings, *m_ras), 1);
    HangUpDialUp(*m_settings, *m_ras, m_view);
    EXPECT_TRUE(m_view.status.empty());
    EXPECT_TRUE(m_provider->Calls().empty());
}

TEST_F(DialUpSteps, ConnectKeepAndHangUp) {
    m_settings->m_bRasHangUp = 0;
    ConnectDialUp(*m_settings, *m_ras, m_view);
    EXPECT_EQ(IsNetworkReady(*m_settings, *m_ras), 1);
    HangUpDialUp(*m_settings, *m_ras, m_view); // hang-up disabled: the line stays
    // The line is still up, so this ends in "already established" instead of a new dial, and the
    // title is not set a second time.
    ConnectDialUp(*m_settings, *m_ras, m_view);
    m_settings->m_bRasHangUp = 1;
    HangUpDialUp(*m_settings, *m_ras, m_view);
    EXPECT_EQ(m_view.status,
              (Lines{"RAS connecting...", "RAS connection established", "RAS connecting...",
                     "RAS connection already established", "RAS Disconnecting"}));
    EXPECT_EQ(m_view.titles, Lines{"RAS connecting..."});
    EXPECT_EQ(IsNetworkReady(*m_settings, *m_ras), 0);
    // The entry is looked up before it is dialled, so an unknown profile can be noticed without
    // dialling.
    EXPECT_EQ(m_provider->Calls().front(), "RasGetEntryDialParams Office");
}

TEST_F(DialUpSteps, FailedDialReportsAndReleasesTheLine) {
    m_provider->m_connectStates = {RASCS_Disconnected};
    ConnectDialUp(*m_settings, *m_ras, m_view);
    EXPECT_EQ(m_view.status, (Lines{"RAS connecting...", "RAS connection FAILED to establish",
                                    "RAS disconnected; failed to establish connection (Office)"}));
    EXPECT_EQ(m_view.titles, (Lines{"RAS connecting...", "RAS failure"}));
    EXPECT_EQ(IsNetworkReady(*m_settings, *m_ras), 0);
    // The last call is a status query and not the hang-up, because HangUp goes on polling until
    // the provider confirms that the line is gone.
    EXPECT_EQ(m_provider->Calls().back(), "RasGetConnectStatus");
    auto calls = m_provider->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "RasHangUp"), calls.end());
    // Dialling did yield a handle before the line dropped. It has to be released, or the next
    // attempt would start with a stale one.
    EXPECT_EQ(m_ras->GetHandle(), 0u);
}

// The second attempt must report the same three lines as the first: a failure is not remembered in
// a way that silences or changes later ones.
TEST_F(DialUpSteps, MissingServiceFailsEveryTime) {
    m_provider->m_bUsable = 0;
    for (int i = 0; i < 2; ++i)
        ConnectDialUp(*m_settings, *m_ras, m_view);
    Lines once{"RAS connecting...", "RAS connection FAILED to establish",
               "RAS services aren't available"};
    Lines twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(m_view.status, twice);
    // No dial-up call is logged, so the attempt ends at the check for the service.
    EXPECT_TRUE(m_provider->Calls().empty());
}

} // namespace
