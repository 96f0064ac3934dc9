// SPDX-License-Identifier: GPL-3.0-or-later
// The NetworkManager provider against stand-in nmcli scripts.
#include "NetworkManagerProvider.h"
#include "DialUpProvider.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a private directory and a shell script in the place of nmcli, so the outcome
// does not depend on the network service of the machine. A second Script call in one test would
// overwrite the first.
class NetworkManagerProviderTest : public ::testing::Test {
protected:
    // A stand-in nmcli: a shell script that sees the arguments in "$*".
    std::string Script(const std::string& body) {
        std::string path = m_dir + "/nmcli";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // The file stream is a temporary and already closed here. Without the execute bit the
        // provider could not start the script.
        chmod(path.c_str(), 0755);
        return path;
    }

    CTempDir m_tempDir{"pictova-nmcli"};
    std::string m_dir{m_tempDir.Root()};
};

TEST_F(NetworkManagerProviderTest, MissingOrHangingNmcliIsUnavailable) {
    CNetworkManagerProvider missing(m_dir + "/no-such-nmcli", 2000, 2000);
    EXPECT_EQ(missing.IsUsable(), 0);
    std::vector<std::string> names;
    EXPECT_NE(missing.RasEnumEntries(names, 32), 0u);

    // exec replaces the shell with sleep, so no child process is left behind when the provider
    // gives up. The limits of 300 ms are far below the 30 seconds.
    CNetworkManagerProvider hanging(Script("exec sleep 30"), 300, 300);
    EXPECT_EQ(hanging.IsUsable(), 0);
    HRASCONN h = 0;
    RASDIALPARAMS params;
    params.szEntryName = "Office";
    EXPECT_EQ(hanging.RasDial(params, h), CNetworkManagerProvider::kErrorTimeout);

    CNetworkManagerProvider absent(m_dir + "/no-such-nmcli");
    EXPECT_EQ(IsRasAvailable(&absent), 0);
    EXPECT_TRUE(EnumRasEntryNames(&absent).empty());
    EXPECT_EQ(IsRasAvailable(nullptr), 0);
}

TEST_F(NetworkManagerProviderTest, ProfilesDialStatusAndHangUp) {
    // State file: what the connection "Office: 2" is doing.
    std::string state = m_dir + "/state";
    std::ofstream(state) << "";
    // The script accepts exact argument lists and exits with 2 for others, so a changed command
    // line in the provider fails the test. Connecting writes "activated" into the state file,
    // hanging up empties it, and the status query prints it.
    std::string nmcli = Script(R"(S=)" + state + R"(
case "$*" in
  "-t -f RUNNING general") echo running ;;
  "-t -f NAME connection show") printf 'Office\\: 2\nHome\nback\\\\slash\n' ;;
  "-t -f connection.id connection show id Office: 2") echo "Office: 2" ;;
  "-t -f connection.id connection show id "*) exit 10 ;;
  "--wait 5 connection up id Office: 2") echo activated > $S ;;
  "-g GENERAL.STATE connection show id Office: 2") cat $S ;;
  "connection down id Office: 2") : > $S ;;
  *) exit 2 ;;
esac)");
    CNetworkManagerProvider nm(nmcli, 2000, 5000);
    ASSERT_EQ(nm.IsUsable(), 1);

    std::vector<std::string> names;
    ASSERT_EQ(nm.RasEnumEntries(names, 32), 0u);
    // The list arrives with a backslash before the colon and a doubled backslash in the last name;
    // both must be undone. The colon inside "Office: 2" must not split the name.
    EXPECT_EQ(names, (std::vector<std::string>{"Office: 2", "Home", "back\\slash"}));
    // Three profiles don't fit a limit of 2. The call then fails as a whole and leaves names empty
    // rather than cut off, though it held three entries before.
    EXPECT_EQ(nm.RasEnumEntries(names, 2), ERROR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(names.empty());

    RASDIALPARAMS params;
    params.szEntryName = "Nowhere";
    EXPECT_EQ(nm.RasGetEntryDialParams(params), CNetworkManagerProvider::kErrorNoEntry);
    params.szEntryName = "Office: 2";
    EXPECT_EQ(nm.RasGetEntryDialParams(params), 0u);

    HRASCONN h = 0;
    // The script knows only "--wait 5", which is the provider's 5000 ms limit in seconds; another
    // limit would need another script line.
    ASSERT_EQ(nm.RasDial(params, h), 0u);
    ASSERT_NE(h, 0u);
    RASCONNSTATUS status;
    ASSERT_EQ(nm.RasGetConnectStatus(h, status), 0u);
    EXPECT_EQ(status.rasconnstate, RASCS_Connected);

    EXPECT_EQ(nm.RasHangUp(h), 0u);
    EXPECT_EQ(nm.RasGetConnectStatus(h, status), ERROR_INVALID_HANDLE) << "gone after hang-up";
    // A handle is good for one hang-up; the second attempt is refused as invalid.
    EXPECT_EQ(nm.RasHangUp(h), ERROR_INVALID_HANDLE);
}

} // namespace

namespace {

// Loading the provider asks nmcli nothing: a program that never dials
// starts no process for it. The first question about dial-up asks.
TEST_F(NetworkManagerProviderTest, LoadingAsksNothingTheFirstUseAsks) {
    const std::string asked = m_dir + "/asked";
    const auto provider = std::make_shared<CNetworkManagerProvider>(
        Script("echo x >> " + asked + "; echo running"), 2000, 2000);
    EXPECT_FALSE(fs::exists(asked));
    // Asks twice, so that the count below also shows that the first answer is kept.
    EXPECT_EQ(IsRasAvailable(provider.get()), 1);
    EXPECT_EQ(IsRasAvailable(provider.get()), 1);
    std::ifstream in(asked);
    std::string line;
    int nAsked = 0;
    while (std::getline(in, line))
        ++nAsked;
    // The script adds one line to the file per start, so the line count is the number of processes
    // started.
    EXPECT_EQ(nAsked, 1);
}

} // namespace
