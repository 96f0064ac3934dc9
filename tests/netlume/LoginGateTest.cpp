// SPDX-License-Identifier: MIT
// Users files and Basic logins: who gets in where, the back-off of an
// address whose logins fail, and the bounds of what the gate remembers.
#include "Clock.h"
#include "LoginGate.h"
#include "UserFile.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ENeed = CLoginGate::ENeed;
using EKind = SAccessVerdict::EKind;

// Builds the value of an Authorization header from "name:password", as a client would send it.
std::string Basic(const std::string& strCredentials) {
    std::string out(sodium_base64_ENCODED_LEN(strCredentials.size(),
                                              sodium_base64_VARIANT_ORIGINAL),
                    '\0');
    sodium_bin2base64(out.data(), out.size(),
                      reinterpret_cast<const unsigned char*>(strCredentials.data()),
                      strCredentials.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes room for the closing NUL, which has to go before the text is
    // used. Five bytes such as "ann:x" give a buffer of 9, cut to 8 characters.
    out.resize(out.find('\0'));
    return "Basic " + out;
}

// A GET with the given header value. The defaults, loopback without TLS, are a case where the gate
// accepts passwords, so tests that are not about the transport need not set it up.
SAccessQuery Query(const std::string& strAuthorization, const std::string& strAddress = "127.0.0.1",
                   bool bSecure = false) {
    SAccessQuery query;
    query.strMethod = "GET";
    query.strPath = "/live.mjpg";
    query.strAuthorization = strAuthorization;
    query.strClientAddress = strAddress;
    query.bSecure = bSecure;
    return query;
}

// The users are shared by the suite, but each test gets its own gate, clock and log, so failures
// counted in one test cannot delay logins in another.
class LoginGateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Hashing is made slow on purpose: the users are made once.
        auto pUsers = std::make_shared<CUserFile>();
        std::string error;
        ASSERT_TRUE(pUsers->Add("ann", EUserRole::Viewer, "ann's pass", error)) << error;
        ASSERT_TRUE(pUsers->Add("root", EUserRole::Admin, "s3cret:with:colons", error)) << error;
        ASSERT_TRUE(pUsers->Add("scraper", EUserRole::Metrics, "scrape", error)) << error;
        // Handed over only after each user was added; from here on the tests share it as const.
        s_pUsers = pUsers;
    }
    static void TearDownTestSuite() { s_pUsers.reset(); }

    void SetUp() override { m_gate.SetUsers(s_pUsers); }

    static std::shared_ptr<const CUserFile> s_pUsers;
    // The clock and the log come before the gate because members are built in this order and the
    // gate's initialiser uses them. Tests move time with Advance, so no delay is really waited
    // for.
    CFakeClock m_clock{1700000000, 1000};
    std::vector<std::string> m_lines;
    // "Cam" is the realm the tests expect in a request for a login; the callback collects the
    // gate's log lines.
    CLoginGate m_gate{m_clock, "Cam", [this](const std::string& s) { m_lines.push_back(s); }};
};

std::shared_ptr<const CUserFile> LoginGateTest::s_pUsers;

} // namespace

TEST_F(LoginGateTest, CredentialsAndRolesAgainstWhatAPathNeeds) {
    // An admin gets in wherever a login is needed. A viewer and a metrics user each reach only
    // their own kind of path: neither role includes the other.
    const struct {
        const char* pName;
        std::string strHeader;
        ENeed eNeed;
        EKind eKind;
        const char* pUser;
    } cases[] = {
        {"anyone needs nothing", "", ENeed::Anyone, EKind::Allow, ""},
        {"no header", "", ENeed::Viewer, EKind::AskForLogin, ""},
        {"a viewer", Basic("ann:ann's pass"), ENeed::Viewer, EKind::Allow, "ann"},
        {"the scheme in any case", "bAsIc " + Basic("ann:ann's pass").substr(6), ENeed::Viewer,
         EKind::Allow, "ann"},
        {"a viewer where an admin is needed", Basic("ann:ann's pass"), ENeed::Admin,
         EKind::AskForLogin, ""},
        {"an admin, a password with colons", Basic("root:s3cret:with:colons"), ENeed::Admin,
         EKind::Allow, "root"},
        {"an admin where a viewer is needed", Basic("root:s3cret:with:colons"), ENeed::Viewer,
         EKind::Allow, "root"},
        {"an admin where the metrics are", Basic("root:s3cret:with:colons"), ENeed::Metrics,
         EKind::Allow, "root"},
        {"a metrics user where the metrics are", Basic("scraper:scrape"), ENeed::Metrics,
         EKind::Allow, "scraper"},
        {"a viewer where the metrics are", Basic("ann:ann's pass"), ENeed::Metrics,
         EKind::AskForLogin, ""},
        {"a metrics user where a viewer is needed", Basic("scraper:scrape"), ENeed::Viewer,
         EKind::AskForLogin, ""},
        {"a metrics user where an admin is needed", Basic("scraper:scrape"), ENeed::Admin,
         EKind::AskForLogin, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const SAccessVerdict verdict = m_gate.Decide(Query(c.strHeader), c.eNeed);
        EXPECT_EQ(verdict.eKind, c.eKind);
        // The name is given only with Allow. A correct login whose role is too low gets an empty
        // name, like no login at all.
        EXPECT_EQ(verdict.strUser, c.pUser);
        if (c.eKind == EKind::AskForLogin) {
            EXPECT_EQ(verdict.strRealm, "Cam");
        }
    }
    // A good password with too low a role is not a failed login: nothing is logged. Nor may it
    // start a delay, since all cases share one address and the next one would be refused.
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(LoginGateTest, BadLoginsAreRefusedAndNamedWithoutThePassword) {
    // An unknown user is logged in the same words as a wrong password. Control bytes in a name are
    // written out as text, such as \x1B, so they cannot act on a terminal showing the log. Input
    // that yields no name and password counts as malformed and is logged without its content.
    const struct {
        const char* pName;
        std::string strHeader;
        const char* pLine;
    } cases[] = {
        {"wrong password", Basic("ann:wrong"), "Web: the login as ann from 10.1.1.1 failed"},
        {"unknown user", Basic("bob:ann's pass"), "Web: the login as bob from 10.1.1.2 failed"},
        {"a name with control bytes", Basic("a\x1b[2Jb:x"),
         "Web: the login as a\\x1B[2Jb from 10.1.1.3 failed"},
        {"malformed Base64", "Basic !!!not base64", "Web: a malformed login from 10.1.1.4 was refused"},
        {"no colon", Basic("annpass"), "Web: a malformed login from 10.1.1.5 was refused"},
        {"another scheme", "Digest username=\"ann\"", "Web: a malformed login from 10.1.1.6 was refused"},
        {"a header of 100 KB", "Basic " + std::string(100000, 'A'),
         "Web: a malformed login from 10.1.1.7 was refused"},
    };
    // The addresses below are not loopback, so without this the gate would answer UseHttps and not
    // look at the logins.
    m_gate.SetAllowPlainLogin(true);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // A new address for each case, since the delay after one failure would keep the next login
        // from being checked. The number runs from 1 and matches the addresses in the table.
        const std::string address = "10.1.1." + std::to_string(++n);
        EXPECT_EQ(m_gate.Decide(Query(c.strHeader, address), ENeed::Viewer).eKind,
                  EKind::AskForLogin);
        // Exactly one new line for each refusal.
        ASSERT_EQ(m_lines.size(), static_cast<size_t>(n));
        EXPECT_EQ(m_lines.back(), c.pLine);
        // In the first case "wrong" is the password itself, so finding it would mean that a
        // password was logged.
        EXPECT_EQ(m_lines.back().find("wrong"), std::string::npos);
    }
}

TEST_F(LoginGateTest, PasswordsOverPlainHttpOnlyFromThisMachineOrWhenAllowed) {
    const std::string good = Basic("ann:ann's pass");
    EXPECT_EQ(m_gate.Decide(Query(good, "192.0.2.7"), ENeed::Viewer).eKind, EKind::UseHttps);
    // Without a header the answer is UseHttps too, not AskForLogin, so that a client is not led to
    // send a password in the clear.
    EXPECT_EQ(m_gate.Decide(Query("", "192.0.2.7"), ENeed::Viewer).eKind, EKind::UseHttps);
    // A path open to anyone needs no login, so the transport does not matter even though a
    // password came along.
    EXPECT_EQ(m_gate.Decide(Query(good, "192.0.2.7"), ENeed::Anyone).eKind, EKind::Allow);
    for (const char* pLocal : {"127.0.0.1", "127.3.4.5", "::1", "::ffff:127.0.0.1"})
        EXPECT_EQ(m_gate.Decide(Query(good, pLocal), ENeed::Viewer).eKind, EKind::Allow) << pLocal;
    // The same remote address is accepted once the connection is secure.
    EXPECT_EQ(m_gate.Decide(Query(good, "192.0.2.7", true), ENeed::Viewer).eKind, EKind::Allow);
    m_gate.SetAllowPlainLogin(true);
    EXPECT_EQ(m_gate.Decide(Query(good, "192.0.2.7"), ENeed::Viewer).eKind, EKind::Allow);
}

TEST_F(LoginGateTest, FailedLoginsCostTheirAddressAGrowingDelay) {
    const std::string good = Basic("ann:ann's pass"), bad = Basic("ann:guess");
    // Two loopback addresses: passwords are accepted there without TLS, yet the gate counts their
    // failures apart.
    const std::string attacker = "127.0.0.66", other = "127.0.0.77";
    // 10,000 tries: only the first is checked, the rest wait out its delay.
    for (int i = 0; i < 10000; ++i)
        EXPECT_EQ(m_gate.Decide(Query(bad, attacker), ENeed::Viewer).eKind, EKind::AskForLogin);
    // One line for 10,000 tries: those refused during the delay are neither checked nor logged.
    EXPECT_EQ(m_lines.size(), 1u);
    // Even the right password waits, from that address only.
    EXPECT_EQ(m_gate.Decide(Query(good, attacker), ENeed::Viewer).eKind, EKind::AskForLogin);
    EXPECT_EQ(m_gate.Decide(Query(good, other), ENeed::Viewer).eKind, EKind::Allow);
    // The delay doubles with each failure: 1 s, then 2 s, then 4 s.
    for (const uint32_t nDelay : {1000u, 2000u, 4000u}) {
        // One millisecond early even the right password is refused, and that try must not lengthen
        // the delay. At the exact end the bad password is checked again, fails and doubles the
        // delay for the next pass.
        m_clock.Advance(nDelay - 1);
        EXPECT_EQ(m_gate.Decide(Query(good, attacker), ENeed::Viewer).eKind, EKind::AskForLogin);
        m_clock.Advance(1);
        EXPECT_EQ(m_gate.Decide(Query(bad, attacker), ENeed::Viewer).eKind, EKind::AskForLogin);
    }
    // The first failure plus one for each of the three passes. The tries made too early added
    // nothing.
    EXPECT_EQ(m_lines.size(), 4u);
    // The fourth failure doubled 4 s to 8 s, so this is the first moment at which the right
    // password counts.
    m_clock.Advance(8000);
    EXPECT_EQ(m_gate.Decide(Query(good, attacker), ENeed::Viewer).eKind, EKind::Allow);
    // A login that worked starts the count afresh.
    EXPECT_EQ(m_gate.Decide(Query(bad, attacker), ENeed::Viewer).eKind, EKind::AskForLogin);
    // After the successful login a new failure costs 1 s again, not the 16 s that would have come
    // next.
    m_clock.Advance(1000);
    EXPECT_EQ(m_gate.Decide(Query(good, attacker), ENeed::Viewer).eKind, EKind::Allow);
}

TEST_F(LoginGateTest, TheTableOfFailingAddressesIsBounded) {
    // Malformed logins fail without hashing: cheap enough for many addresses.
    for (size_t i = 0; i < CLoginGate::kMaxAddresses + 100; ++i)
        m_gate.Decide(Query("Basic !", "127.1." + std::to_string(i / 250) + "." +
                                           std::to_string(i % 250)),
                      ENeed::Viewer);
    // The first addresses were forgotten (so may try at once), the last not.
    EXPECT_EQ(m_gate.Decide(Query(Basic("ann:ann's pass"), "127.1.0.0"), ENeed::Viewer).eKind,
              EKind::Allow);
    // The index of the loop's last address. The clock has not moved, so an address still in the
    // table is still waiting out its delay: a right password is refused there and accepted from
    // one that was dropped. Index 251, for example, is 127.1.1.1.
    const size_t last = CLoginGate::kMaxAddresses + 99;
    EXPECT_EQ(m_gate.Decide(Query(Basic("ann:ann's pass"), "127.1." + std::to_string(last / 250) +
                                                               "." + std::to_string(last % 250)),
                            ENeed::Viewer)
                  .eKind,
              EKind::AskForLogin);
}

TEST(UserFileTest, SavedOwnerOnlyAndReadBack) {
    // The process id keeps test runs at the same time out of each other's directory.
    const std::string dir = ::testing::TempDir() + "users-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/users";
    CUserFile users;
    std::string error;
    ASSERT_TRUE(users.Load(path, error)) << "a missing file is no users";
    EXPECT_TRUE(users.Empty());
    // Long enough that the hash cannot hold it by chance.
    const std::string password = "pass-word-4711";
    ASSERT_TRUE(users.Add("ann", EUserRole::Admin, password, error));
    // The refused second Add must leave the first entry as it was: the file saved below still has
    // ann as an admin.
    EXPECT_FALSE(users.Add("ann", EUserRole::Viewer, "pw", error)) << "taken";
    // A colon separates the fields of a line in the file, and the name from the password in a
    // Basic login; a line break would start a new entry. Blanks, tabs and the empty name are
    // refused as well.
    for (const char* pName : {"", "a:b", "a b", "a\nb", "tab\tname"})
        EXPECT_FALSE(users.Add(pName, EUserRole::Viewer, "pw", error)) << pName;
    ASSERT_TRUE(users.Save(path, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix: name, role, then the hash.
    EXPECT_EQ(text.rfind("ann:admin:$argon2id$", 0), 0u) << text;
    EXPECT_EQ(text.find(password), std::string::npos);

    // A second object, so what it knows can only come from the file.
    CUserFile again;
    ASSERT_TRUE(again.Load(path, error)) << error;
    // Starts as the other role, so Admin below must have been written by Verify.
    EUserRole role = EUserRole::Viewer;
    EXPECT_TRUE(again.Verify("ann", password, role));
    EXPECT_EQ(role, EUserRole::Admin);
    // Differs from the password only in the case of its first letter.
    EXPECT_FALSE(again.Verify("ann", "Pass-word-4711", role));
    EXPECT_FALSE(again.Verify("nobody", password, role));

    ::chmod(path.c_str(), 0644);
    EXPECT_FALSE(again.Load(path, error));
    EXPECT_EQ(error, "the users file " + path + " may be read by others (mode 0644); make it the "
                                               "owner's alone: chmod 600 " + path);
    // The object held ann from the earlier Load. A refused file must empty it, not leave the old
    // users in force.
    EXPECT_TRUE(again.Empty());
    ::chmod(path.c_str(), 0600);
    // The temporary stream is closed at the end of the statement, so the line is on disk before
    // Load reads it. Load accepts the stub of a hash here, as it looks only at the form of a line.
    std::ofstream(path, std::ios::app) << "carl:metrics:$argon2id$x\n";
    ASSERT_TRUE(again.Load(path, error)) << error;
    ASSERT_EQ(again.Users().size(), 2u);
    EXPECT_EQ(again.Users()[1].eRole, EUserRole::Metrics);
    // After ann and carl this is the third line. Its unknown role makes the whole file fail, and
    // the message counts lines from 1.
    std::ofstream(path, std::ios::app) << "bob:guest:$argon2id$x\n";
    EXPECT_FALSE(again.Load(path, error));
    EXPECT_EQ(error, "the users file " + path +
                         " has a line 3 that is not NAME:viewer|admin|metrics:HASH");
    std::filesystem::remove_all(dir);
}
