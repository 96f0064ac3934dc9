// SPDX-License-Identifier: GPL-3.0-or-later
// The control page's rules without a server: who a session belongs to, what
// a POST must bring, and what the settings forms take.
#include "ControlPage.h"
#include "ControlForm.h"
#include "ControlSessions.h"

#include "Clock.h"
#include "Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <set>

namespace {

using EVerdict = CControlSessions::EVerdict;

// The Host given to every CheckPost call here, port included. kOrigin is the same address with its
// scheme, so the first row of the table below is a same-origin POST.
constexpr const char* kHost = "127.0.0.1:8080";
constexpr const char* kOrigin = "http://127.0.0.1:8080";

// One POST, described by what it brings. Session ids and tokens are made up afresh by Open, so the
// rows name them as "A" or "B" and the test puts in the real text.
struct SPostCase {
    const char* name;
    const char* cookie; // "A", "B" (the other session), "none", or the header itself
    const char* origin;
    const char* referer;
    const char* token; // "A", "B", or the text itself
    const char* user;
    const char* profile;
    // Nothing uses the session in between, so this is also its idle time when the POST arrives.
    uint32_t nLaterMs; // between opening the sessions and the POST
    EVerdict expected;
};

// Most rows change one thing from the first, so the verdict can be put down to that thing. The
// null Origin comes with a good Referer, which must not rescue it: the Referer counts only when no
// Origin was sent. The look-alike host begins with the whole of kHost, so comparing prefixes would
// wrongly accept it.
const SPostCase kPostCases[] = {
    {"its own session and token", "A", kOrigin, "", "A", "admin", "garden", 0, EVerdict::Valid},
    {"the Referer when no Origin came", "A", "", "http://127.0.0.1:8080/~control/", "A", "admin",
     "garden", 0, EVerdict::Valid},
    {"an https Origin of the same host", "A", "https://127.0.0.1:8080", "", "A", "admin", "garden",
     0, EVerdict::Valid},
    {"a foreign Origin", "A", "http://127.0.0.1:9090", "", "A", "admin", "garden", 0,
     EVerdict::ForeignOrigin},
    {"Origin null", "A", "null", "http://127.0.0.1:8080/", "A", "admin", "garden", 0,
     EVerdict::ForeignOrigin},
    {"neither Origin nor Referer", "A", "", "", "A", "admin", "garden", 0, EVerdict::ForeignOrigin},
    {"a look-alike host", "A", "http://127.0.0.1:8080.example.org", "", "A", "admin", "garden", 0,
     EVerdict::ForeignOrigin},
    {"no cookie", "none", kOrigin, "", "A", "admin", "garden", 0, EVerdict::NoSession},
    {"a cookie no session has", "pictova_control=00112233445566778899aabbccddeeff", kOrigin, "",
     "A", "admin", "garden", 0, EVerdict::NoSession},
    {"no token", "A", kOrigin, "", "", "admin", "garden", 0, EVerdict::BadToken},
    {"the token of another session", "A", kOrigin, "", "B", "admin", "garden", 0,
     EVerdict::BadToken},
    {"another user's session", "A", kOrigin, "", "A", "editor", "garden", 0, EVerdict::OtherUser},
    {"a session of another profile", "A", kOrigin, "", "A", "admin", "porch", 0,
     EVerdict::OtherProfile},
    {"idle just short of the limit", "A", kOrigin, "", "A", "admin", "garden",
     CControlSessions::kIdleMs - 1, EVerdict::Valid},
    {"idle for the limit", "A", kOrigin, "", "A", "admin", "garden", CControlSessions::kIdleMs,
     EVerdict::Expired},
};

TEST(ControlSessionTest, WhatAPostMustBring) {
    for (const SPostCase& c : kPostCases) {
        // Each row gets its own clock and sessions, so time passed or a session expired in one row
        // can't change the next.
        CFakeClock clock(0, 1000);
        CControlSessions sessions(clock);
        const auto a = sessions.Open("admin", "garden");
        // Same user and profile as the first session, so in the row that sends B's token nothing
        // but the token can be at fault.
        const auto b = sessions.Open("admin", "garden");
        const std::string cookieA = std::string(CControlSessions::kCookieName) + "=" + a.strId;
        // The unrelated cookie in front makes CheckPost pick its own out of a header that holds
        // several.
        const std::string cookie = std::string(c.cookie) == "A"      ? "other=1; " + cookieA
                                   : std::string(c.cookie) == "none" ? std::string()
                                                                     : std::string(c.cookie);
        const std::string token = std::string(c.token) == "A"   ? a.strToken
                                  : std::string(c.token) == "B" ? b.strToken
                                                                : std::string(c.token);
        // The idle limit itself is already too long: after kIdleMs - 1 the session is valid, after
        // kIdleMs it has expired.
        clock.Advance(c.nLaterMs);
        EXPECT_EQ(sessions.CheckPost(cookie, c.origin, c.referer, kHost, token, c.user, c.profile),
                  c.expected)
            << c.name;
    }
}

// Covers both time limits: each successful Find restarts the idle time, but none extends the
// lifetime counted from Open. The ten-minute step must stay below kIdleMs, or the session would go
// idle inside the loop.
TEST(ControlSessionTest, UseKeepsASessionUntilItsLifetimeEnds) {
    CFakeClock clock(0, 1000);
    CControlSessions sessions(clock);
    const auto session = sessions.Open("admin", "garden");
    const std::string cookie = std::string(CControlSessions::kCookieName) + "=" + session.strId;
    // A page polled every ten minutes stays in, up to its lifetime.
    for (uint32_t nMs = 0; nMs + 600000 < CControlSessions::kLifetimeMs; nMs += 600000) {
        // Stops at the first failure, and nMs tells how old the session was then.
        ASSERT_EQ(sessions.Find(cookie, "admin", "garden"), EVerdict::Valid) << nMs;
        clock.Advance(600000);
    }
    // The loop ends with the clock still short of the lifetime, and this step reaches or passes
    // it. With a lifetime of 1800000 ms, say, the loop stops at 1200000 and this makes 1800000.
    // The last Find is then twenty minutes back, so kIdleMs must be longer than that for the
    // lifetime to be what ends the session.
    clock.Advance(600000);
    // Expired is reported once: the check that finds the session too old also drops it, so the
    // order of this and the next expectation matters.
    EXPECT_EQ(sessions.Find(cookie, "admin", "garden"), EVerdict::Expired);
    // Gone for good: its token is refused with it.
    EXPECT_EQ(sessions.CheckPost(cookie, kOrigin, "", kHost, session.strToken, "admin", "garden"),
              EVerdict::NoSession);
}

// Sends the identical POST before and after Close with the clock standing still, so only the
// logout can explain the different verdict.
TEST(ControlSessionTest, ALoggedOutSessionTakesNoReplayedToken) {
    CFakeClock clock(0, 1000);
    CControlSessions sessions(clock);
    const auto session = sessions.Open("admin", "garden");
    const std::string cookie = std::string(CControlSessions::kCookieName) + "=" + session.strId;
    // Has to pass first; otherwise a badly built cookie would also give NoSession below and the
    // test would prove nothing.
    ASSERT_EQ(sessions.CheckPost(cookie, kOrigin, "", kHost, session.strToken, "admin", "garden"),
              EVerdict::Valid);
    sessions.Close(cookie);
    EXPECT_EQ(sessions.CheckPost(cookie, kOrigin, "", kHost, session.strToken, "admin", "garden"),
              EVerdict::NoSession);
}

TEST(ControlSessionTest, CookiesAreRandomAndKeptFromScripts) {
    CFakeClock clock;
    CControlSessions sessions(clock);
    const auto a = sessions.Open("admin", "garden");
    const auto b = sessions.Open("admin", "garden");
    // 32 lowercase hex digits, which is 128 bits.
    EXPECT_EQ(a.strId.size(), 32u);
    EXPECT_EQ(a.strId.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Both sessions have the same user, profile and clock reading, so ids or tokens derived from
    // those alone would come out equal.
    EXPECT_NE(a.strId, b.strId);
    EXPECT_NE(a.strToken, b.strToken);
    // The token is sent in the form, so if it equalled the id it would give away what HttpOnly
    // keeps from scripts.
    EXPECT_NE(a.strId, a.strToken);
    // The whole string is compared, so the cookie's name and the order and spacing of its
    // attributes are fixed here too. The flag only adds Secure at the end.
    EXPECT_EQ(CControlSessions::SetCookieValue(a, false),
              "pictova_control=" + a.strId + "; Path=/~control/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(CControlSessions::SetCookieValue(a, true),
              "pictova_control=" + a.strId +
                  "; Path=/~control/; HttpOnly; SameSite=Strict; Secure");
}

// Two sessions plus kMaxSessions - 1 more make one over the maximum, so exactly one has to go. The
// first is the older by opening but was used later, which tells least recently used from oldest.
TEST(ControlSessionTest, ManySessionsEndTheLeastRecentlyUsed) {
    CFakeClock clock(0, 1000);
    CControlSessions sessions(clock);
    const auto first = sessions.Open("admin", "garden");
    const auto second = sessions.Open("admin", "garden");
    const std::string cookie1 = std::string(CControlSessions::kCookieName) + "=" + first.strId;
    const std::string cookie2 = std::string(CControlSessions::kCookieName) + "=" + second.strId;
    // Without this step both sessions would have the same time of last use, and which one goes
    // would no longer follow from the rule.
    clock.Advance(1000);
    ASSERT_EQ(sessions.Find(cookie1, "admin", "garden"), EVerdict::Valid);
    for (size_t i = 0; i < CControlSessions::kMaxSessions - 1; ++i)
        sessions.Open("admin", "garden");
    EXPECT_EQ(sessions.Find(cookie1, "admin", "garden"), EVerdict::Valid);
    EXPECT_EQ(sessions.Find(cookie2, "admin", "garden"), EVerdict::NoSession);
}

// One text typed into one field, with what Check should make of it.
struct SValueCase {
    const char* name;
    const char* field;
    std::string text;
    bool bOk;
    // An accepted value must match this in full; for a refused one it need only occur somewhere in
    // the message.
    const char* result; // the value taken as ShownValue gives it, or a piece of the message
};

// Limits are tried at or next to their edge: 100 and 101 for a maximum of 100, 31 for a minimum of
// 32. 1 << 20 is the 1048576 bytes the message reports, and 99999999999 is beyond a 32-bit int's
// 2147483647. Empty text depends on the field: a plain number refuses it, while the exposure takes
// it as the camera's own. The password row expects a fixed phrase, so ShownValue doesn't repeat
// what was typed.
const std::vector<SValueCase> kValueCases = {
    {"a caption", "Captions/Text", "Garden %H:%M", true, "\"Garden %H:%M\""},
    {"a caption of 1 MB", "Captions/Text", std::string(1 << 20, 'x'), false,
     "Text (Captions): 1048576 bytes; at most 4096"},
    {"a line break in a text", "Naming/File Name", "a.jpg\n[General]", false,
     "File Name (Naming): holds a control character"},
    {"the top of a range", "General/Image Quality", "100", true, "100"},
    {"over a range", "General/Image Quality", "101", false,
     "Image Quality (General): a whole number from 0 to 100"},
    {"under a range", "Thumbnails/Width", "31", false, "from 32 to 320"},
    {"not a number", "General/Duration", "5s", false, "Duration (General): a whole number"},
    {"beyond an int", "General/Duration", "99999999999", false, "a whole number"},
    {"an empty number", "General/Duration", "", false, "a whole number"},
    {"a choice", "General/Format", "4", true, "4"},
    {"no such choice", "General/Format", "6", false, "Format (General): not one of the choices"},
    {"a box ticked", "General/Auto Start", "1", true, "1"},
    {"a box neither ticked nor not", "General/Auto Start", "yes", false, "0 or 1"},
    {"a day", "Schedule/Sunday", "0", true, "0"},
    {"a colour", "Captions/Font Color", "#ff8000", true, "#ff8000"},
    {"a colour by name", "Captions/Font Color", "orange", false, "a colour as #rrggbb"},
    {"the camera's own exposure", "IMAGE/Exposure", "", true, "(the camera's own)"},
    {"a new password", "FTP/Pwd", "hunter2", true, "a new password"},
};

TEST(ControlFormTest, ValuesAreCheckedAgainstTheTable) {
    for (const SValueCase& c : kValueCases) {
        const SControlField* pField = CControlForm::FindField(c.field);
        // FindField gives null for a name it doesn't know, and the pointer is dereferenced below,
        // so the test must stop here.
        ASSERT_NE(pField, nullptr) << c.name;
        SControlValue value;
        bool bKeep = false;
        std::string error;
        const bool bOk = CControlForm::Check(*pField, c.text, value, bKeep, error);
        EXPECT_EQ(bOk, c.bOk) << c.name << ": " << error;
        if (bOk)
            EXPECT_EQ(CControlForm::ShownValue(value), c.result) << c.name;
        else
            EXPECT_NE(error.find(c.result), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ControlFormTest, ValuesReachTheSettingsInTheirStoredForm) {
    CSettings settings;
    settings.m_strFtpPassword = "stored secret";
    // Takes a text the way a form would: Check first, then Apply unless Check asked to keep the
    // stored value. Returns that keep flag. The field name must exist, as the result of FindField
    // is dereferenced unchecked.
    const auto apply = [&](const char* pszField, const std::string& text) {
        SControlValue value;
        bool bKeep = false;
        std::string error;
        EXPECT_TRUE(
            CControlForm::Check(*CControlForm::FindField(pszField), text, value, bKeep, error));
        if (!bKeep)
            CControlForm::Apply(settings, value);
        return bKeep;
    };
    apply("Captions/Font Color", "#ff8000");
    // Red ff, green 80 and blue 00 are stored with blue highest, hence 0x0080FF.
    EXPECT_EQ(settings.m_crCaptionFontColor, 0x0080FF); // 0x00BBGGRR
    apply("Schedule/Tuesday", "0");
    // Tuesday is element 1, so the days count from Monday at 0.
    EXPECT_EQ(settings.m_bDays[1], 0);
    apply("IMAGE/Exposure", "");
    // Empty is stored as a marker of its own, not as the number 0.
    EXPECT_EQ(settings.m_nExposure, CSettings::kNotSet);
    // An empty password field keeps the stored one.
    EXPECT_TRUE(apply("FTP/Pwd", ""));
    EXPECT_EQ(settings.m_strFtpPassword, "stored secret");
}

TEST(ControlFormTest, FormsNeverCarryAPassword) {
    CSettings settings;
    // All three passwords contain the same word, so one search of the JSON covers them. No label
    // in the forms may contain it either.
    settings.m_strFtpPassword = "ftp secret";
    settings.m_strMqttPassword = "mqtt secret";
    settings.m_strCameraPassword = "camera secret";
    const std::string text = CControlForm::FormsJson(settings);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    // Without this flag the checks inside the loops would pass unnoticed if the field were
    // missing.
    bool bFound = false;
    for (const auto& sheet : nlohmann::json::parse(text))
        for (const auto& page : sheet["pages"])
            for (const auto& field : page["fields"])
                if (field["name"] == "FTP/Pwd") {
                    bFound = true;
                    EXPECT_EQ(field["type"], "password");
                    // The page learns that a password exists, while the value stays null.
                    EXPECT_TRUE(field["stored"]);
                    EXPECT_TRUE(field["value"].is_null());
                }
    EXPECT_TRUE(bFound);
}

TEST(ControlFormTest, FormsFollowTheDesktopSheets) {
    // Takes a page name whenever it differs from the one before, so a run of fields on one page
    // gives one entry. Fields on pages A, A, B, A would give A, B, A.
    std::vector<std::string> pages;
    for (const SControlField& field : CControlForm::Fields())
        if (pages.empty() || pages.back() != field.pszPage)
            pages.push_back(field.pszPage);
    // Each page once, the desktop's first and last.
    EXPECT_EQ(pages.front(), "Frequency");
    // A set drops repeats, so the sizes differ if a page's fields are split up in the table: for
    // A, B, A it is 2 against 3.
    EXPECT_EQ(std::set<std::string>(pages.begin(), pages.end()).size(), pages.size());
    // Wrapping one side in std::string compares the characters; two const char* would be compared
    // by address.
    EXPECT_EQ(CControlForm::FindField("Captions/Text")->pszPage, std::string("Caption"));
    EXPECT_EQ(CControlForm::FindField("IMAGE/Device")->pszPage, std::string("Camera"));
    EXPECT_EQ(CControlForm::FindField("MQTT/Topic")->pszSheet,
              std::string("Pictova Web Configuration"));
    // What the program keeps to itself is not offered.
    EXPECT_EQ(CControlForm::FindField("WEB Server/Root Directory"), nullptr);
    // A section being offered doesn't mean all its keys are: Captions/Text is found above, this
    // one is not.
    EXPECT_EQ(CControlForm::FindField("Captions/Offset"), nullptr);
}

// One body holds every case: %2F and + are decoded in names and values, a name without = gets an
// empty value, and the empty piece between && gives no pair. An escape that is not two hex digits,
// such as %zz or the cut-off %4, stays as it came.
TEST(ControlPageTest, FormBodiesAreDecoded) {
    const auto pairs =
        CControlPage::ParseForm("token=ab&Captions%2FText=Hi+there%21&empty=&bare&&odd=%zz%4");
    // A vector of pairs, so the order of the fields is checked as well.
    const std::vector<std::pair<std::string, std::string>> expected{{"token", "ab"},
                                                                    {"Captions/Text", "Hi there!"},
                                                                    {"empty", ""},
                                                                    {"bare", ""},
                                                                    {"odd", "%zz%4"}};
    EXPECT_EQ(pairs, expected);
}

} // namespace
