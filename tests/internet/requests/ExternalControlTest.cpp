// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExternalControl.h"
#include "FixedClock.h"
#include "LocalHttpServer.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

class ExternalControlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(m_server.Port(), 0) << "fixture server did not start"; }

    std::vector<std::string> Run(const SExternalActions& actions, const std::string& strPath) {
        SPatternValues values;
        values.nCounter = 42;
        values.nPreviousCounter = 41;
        values.nImageWidth = 640;
        values.nImageHeight = 480;
        values.strOutputPath = strPath;
        std::vector<std::string> arrLines;
        RunExternalActions(actions, values, m_clock,
                           [&](const std::string& s) { arrLines.push_back(s); });
        return arrLines;
    }

    CTempDir m_root, m_log, m_work;
    CLocalHttpServer m_server{m_root.Root(), m_log.Root()};
    CFixedLocalClock m_clock{2026, 12, 18, 16, 5, 9};
};

TEST_F(ExternalControlTest, UrlFirstThenProgramEachAnnounced) {
    SExternalActions actions;
    actions.bCallUrl = 1;
    actions.strUrl = m_server.Url("/hook?file=%F&w=%W");
    actions.bRunProgram = 1;
    // The program finds the server's record of the call: it ran afterwards.
    actions.strProgram = "cp '" + m_log.Path("1.txt") + "' '" + m_work.Path("seen") + "'";
    std::vector<std::string> arrLines = Run(actions, "/pics/snap 1&x.jpg");

    ASSERT_EQ(arrLines.size(), 2u);
    EXPECT_EQ(arrLines[0],
              "Calling URL " + m_server.Url("/hook?file=/pics/snap%201%26x.jpg&w=640") + "...");
    EXPECT_EQ(arrLines[1], "Running program " + actions.strProgram + "...");
    ASSERT_EQ(m_server.Count(), 1);
    EXPECT_EQ(m_server.Request(1).strPath, "/hook?file=/pics/snap%201%26x.jpg&w=640");
    EXPECT_EQ(m_work.Read("seen"), m_log.Read("1.txt"));
}

TEST_F(ExternalControlTest, FlagsChooseTheActions) {
    std::string strUrl = m_server.Url("/hello");
    std::string strProgram = "cd '" + m_work.Root() + "' && touch ran";
    std::string strCalling = "Calling URL " + strUrl + "...";
    std::string strRunning = "Running program " + strProgram + "...";
    struct SCase {
        int bCallUrl, bRun;
        std::vector<std::string> arrLines;
    } cases[] = {
        {0, 0, {}},
        {0, 1, {strRunning}},
        {1, 0, {strCalling}},
    };
    for (const SCase& c : cases) {
        std::filesystem::remove(m_work.Path("ran"));
        int nBefore = m_server.Count();
        EXPECT_EQ(Run({c.bCallUrl, strUrl, c.bRun, strProgram}, "/a.jpg"), c.arrLines);
        EXPECT_EQ(m_server.Count() - nBefore, c.bCallUrl);
        EXPECT_EQ(std::filesystem::exists(m_work.Path("ran")), c.bRun != 0);
    }
}

TEST_F(ExternalControlTest, EmptyUrlAndCommandAreStillAttempted) {
    SExternalActions actions{1, "", 1, ""};
    EXPECT_EQ(Run(actions, "/a.jpg"),
              (std::vector<std::string>{"Calling URL ...", "Running program ..."}));
}

TEST_F(ExternalControlTest, FileNamesStayOneLiteralArgument) {
    // Every quoting context the user may write a code in, and a file name
    // made of what a shell would otherwise act upon.
    std::string strPath = m_work.Path("a b;touch PWNED1;$(touch PWNED2)`touch PWNED3`'\"\\x.jpg");
    std::string strName = std::filesystem::path(strPath).filename().string();
    SExternalActions actions;
    actions.bRunProgram = 1;
    // The helper prints each argument it gets in brackets (written here, as
    // a command line cannot hold a literal percent sign).
    m_work.Write("args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    actions.strProgram =
        "cd '" + m_work.Root() + "' && sh args.sh %F \"%Z\" '%Z' x%Ey \"dir: '%E'\" \\%E %X > out";
    std::vector<std::string> arrLines = Run(actions, strPath);

    EXPECT_EQ(m_work.Read("out"), "[" + strPath + "]\n[" + strName + "]\n[" + strName +
                                      "]\n[xjpgy]\n[dir: 'jpg']\n[\\jpg]\n");
    for (const char* pszFile : {"PWNED1", "PWNED2", "PWNED3"})
        EXPECT_FALSE(std::filesystem::exists(m_work.Path(pszFile))) << pszFile;
    ASSERT_EQ(arrLines.size(), 1u);
    EXPECT_NE(arrLines[0].find(strName), std::string::npos) << arrLines[0];
}

TEST_F(ExternalControlTest, DateAndCounterCodesInACommand) {
    SExternalActions actions{0, "", 1, ""};
    actions.strProgram = "cd '" + m_work.Root() + "' && echo %Y-%O-%D_%H%M%S_%C_%P > out";
    Run(actions, "/a.jpg");
    EXPECT_EQ(m_work.Read("out"), "26-12-18_160509_41_0041\n");
}

TEST_F(ExternalControlTest, ExitStatusAndSignalsAreReportedNotActedOn) {
    EXPECT_EQ(RunShellCommand("exit 3"), 3);
    EXPECT_EQ(RunShellCommand("kill -TERM $$"), 128 + SIGTERM);
    // A failing program does not stop the step.
    SExternalActions actions{0, "", 1, "exit 7"};
    EXPECT_EQ(Run(actions, "/a.jpg").size(), 1u);
}

TEST_F(ExternalControlTest, ProgramStartsWithDefaultSignalHandling) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    RunShellCommand("grep SigIgn /proc/$$/status > '" + m_work.Path("sig") + "'");
    sigaction(SIGPIPE, &old, nullptr);
    std::string strLine = m_work.Read("sig");
    ASSERT_EQ(strLine.rfind("SigIgn:", 0), 0u) << strLine;
    unsigned long long nIgnored = std::strtoull(strLine.c_str() + 7, nullptr, 16);
    EXPECT_EQ(nIgnored & (1ULL << (SIGPIPE - 1)), 0u) << strLine;
}

TEST_F(ExternalControlTest, PreAndPostStepsReadTheirOwnSettings) {
    CTempDir programDir;
    CSettings settings(programDir.Root(), programDir.Root());
    settings.m_bPreCallUrl = 1;
    settings.m_strPreUrl = m_server.Url("/pre?%Z");
    settings.m_bPreRun = 0;
    settings.m_bPostCallUrl = 1;
    settings.m_strPostUrl = m_server.Url("/post?%Z");
    settings.m_bPostRun = 1;
    settings.m_strPostRunProgram = "true";
    SPatternValues values;
    values.strOutputPath = "/x/shot.png";
    std::vector<std::string> arrLines;
    auto sink = [&](const std::string& s) { arrLines.push_back(s); };
    DoPreCaptureControl(settings, values, m_clock, sink);
    DoPostCaptureControl(settings, values, m_clock, sink);
    EXPECT_EQ(arrLines,
              (std::vector<std::string>{"Calling URL " + m_server.Url("/pre?shot.png") + "...",
                                        "Calling URL " + m_server.Url("/post?shot.png") + "...",
                                        "Running program true..."}));
    EXPECT_EQ(m_server.Request(1).strPath, "/pre?shot.png");
    EXPECT_EQ(m_server.Request(2).strPath, "/post?shot.png");
}
