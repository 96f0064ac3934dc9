// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlPage.h"

#include "AtomicFile.h"
#include "Clock.h"
#include "FrameLoop.h"
#include "HtmlText.h"
#include "LoginGate.h"
#include "PathUtil.h"

#include "netlume/RequestHeaders.h"
#include "netlume/WebSocket.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

// Nothing of the page comes from elsewhere, and no other site may frame it.
constexpr const char* kPageHeaders =
    "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\n"
    "X-Frame-Options: DENY\n"
    "X-Content-Type-Options: nosniff\n"
    "Referrer-Policy: same-origin\n"
    "Cache-Control: no-store\n";

// Builds the whole answer as one string and sends it in a single call. strExtra must be empty or
// complete header lines, each with its own line end, because the next header follows it directly.
void Send(CWEBSocket& connection, const SHandlerRequest& request, const char* pszStatus,
          const char* pszType, const std::string& strBody, const std::string& strExtra = {}) {
    std::string answer = std::string("HTTP/1.0 ") + pszStatus + "\n" + kPageHeaders + strExtra +
                         "Content-type: " + pszType +
                         "\nContent-Length: " + std::to_string(strBody.size()) + "\n\n";
    // HEAD gets the same headers as GET, with the length of the body it would have had, but no
    // body.
    if (request.strMethod != "HEAD")
        answer += strBody;
    connection.SendString(answer);
}

// Messages quote what the browser sent, cut at a byte count, so they can hold broken UTF-8.
// Replacing such bytes keeps dump from throwing in the middle of an answer.
std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void SendJson(CWEBSocket& connection, const SHandlerRequest& request, const char* pszStatus,
              const json& value) {
    Send(connection, request, pszStatus, "application/json; charset=utf-8", Dump(value));
}

void SendError(CWEBSocket& connection, const SHandlerRequest& request, const char* pszStatus,
               const std::string& strWhy) {
    SendJson(connection, request, pszStatus, {{"error", strWhy}});
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the marker
    // itself cannot make the loop endless.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The page's own files are small; anything bigger is not one of them.
constexpr size_t kMaxFileBytes = 1024 * 1024;

// Any failure becomes false, so callers cannot tell the reasons apart and give one answer for all
// of them.
bool ReadFile(const std::string& strPath, std::string& strText) {
    return ReadWholeFile(strPath, strText, kMaxFileBytes) == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a character that is not a hex digit; FormDecoded tests for it before it calculates.
    return -1;
}

// Undoes the coding of a form: "a%2Fb+c" becomes "a/b c", since 2 * 16 + 15 = 47 is the slash. A
// percent sign without two hex digits behind it, as in "50%", is kept as it stands.
std::string FormDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string IsoTime(time_t t) {
    std::tm local{};
    // localtime_r fills the caller's own struct; plain localtime shares one buffer between
    // threads.
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return text;
}

const char* ResultText(ECaptureResult eResult) {
    switch (eResult) {
    case ECaptureResult::Stored:
        return "stored";
    case ECaptureResult::NoCamera:
        return "no camera";
    case ECaptureResult::GrabFailed:
        return "the camera gave no frame";
    case ECaptureResult::StoreFailed:
        return "the picture could not be written";
    case ECaptureResult::NoDirectory:
        return "the output directory could not be made";
    }
    return "";
}

// Gives the first pair with that name, or null if there is none, which differs from a pair with an
// empty value. The pointer is good only as long as the form.
const std::string* FormValue(const std::vector<std::pair<std::string, std::string>>& form,
                             const std::string& strName) {
    for (const auto& [name, value] : form)
        if (name == strName)
            return &value;
    return nullptr;
}

} // namespace

// A path added here also needs a branch in ServeGet, whose last branch answers whatever is left
// with the settings forms.
const std::vector<std::string>& CControlPage::GetPaths() {
    static const std::vector<std::string> paths{
        "/~control",       "/~control/",        "/~control/control.css", "/~control/control.js",
        "/~control/state", "/~control/settings"};
    return paths;
}

// The same holds for ServePost, whose last branch logs the user out.
const std::vector<std::string>& CControlPage::PostPaths() {
    static const std::vector<std::string> paths{"/~control/command", "/~control/settings",
                                                "/~control/logout"};
    return paths;
}

bool CControlPage::IsControlPath(const std::string& strPath) {
    // rfind from position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the path.
    return strPath == "/~control" || strPath.rfind(kRoot, 0) == 0;
}

CControlPage::CControlPage(IFrameLoop& loop, IControlHost& host, IClock& clock,
                           std::string strFilesDir)
    : m_loop(loop), m_pHost(&host), m_strFilesDir(std::move(strFilesDir)), m_sessions(clock) {}

void CControlPage::SetProfile(const std::string& strProfile) {
    std::lock_guard lock(m_mutex);
    m_strProfile = strProfile;
}

// Returns a copy: a reference would be read after the lock is gone, while SetProfile may be
// writing.
std::string CControlPage::Profile() const {
    std::lock_guard lock(m_mutex);
    return m_strProfile;
}

void CControlPage::Close() {
    // Once this returns no request posts to the loop: it may go away.
    std::lock_guard lock(m_postMutex);
    // Calls already posted test this flag before they touch the host, so those that start after
    // this are skipped. Taking m_postMutex first waits for a request that is just posting.
    m_pOpen->store(false);
}

// Runs call on the loop's thread and blocks the request's thread until it is done. False means
// that call did not run at all, so a caller may truthfully answer that nothing happened. Both
// threads share an SWait, whose mutex decides whether the call starts or the waiter gives up
// first.
bool CControlPage::OnUi(const std::function<void(IControlHost&)>& call) {
    struct SWait {
        std::mutex mutex;
        std::condition_variable done;
        bool bStarted = false;
        bool bDone = false;
        bool bAbandoned = false;
    };
    // Shared ownership, because a call that was given up stays queued and still looks at this
    // after OnUi has returned.
    auto wait = std::make_shared<SWait>();
    bool bRan = false;
    // Copied so that the posted call needs the host and the flag but not this object.
    IControlHost* pHost = m_pHost;
    // Held from the test of the flag until Post has returned, so Close cannot finish between the
    // two and leave Post with a loop that is gone.
    std::unique_lock posting(m_postMutex);
    if (!m_pOpen->load())
        return false;
    // The call refers to the waiting thread's values: it runs only while
    // that thread still waits for it.
    m_loop.Post([wait, open = m_pOpen, pHost, &call, &bRan] {
        {
            std::lock_guard lock(wait->mutex);
            if (wait->bAbandoned)
                return;
            // From here on the waiter may no longer give up, because call works on variables in
            // its stack frame.
            wait->bStarted = true;
        }
        // The page may have been closed while the call was queued. bDone is set below in either
        // case, or the waiter would hang.
        if (open->load()) {
            call(*pHost);
            bRan = true;
        }
        std::lock_guard lock(wait->mutex);
        wait->bDone = true;
        wait->done.notify_all();
    });
    // Released before the wait, so that other requests can post and Close is not held up by a slow
    // call.
    posting.unlock();
    std::unique_lock lock(wait->mutex);
    if (!wait->done.wait_for(lock, std::chrono::milliseconds(kUiWaitMs),
                             [&] { return wait->bDone; })) {
        // Time ran out before the call began: marking it abandoned under the mutex makes it return
        // at once when its turn comes, without touching call or bRan.
        if (!wait->bStarted) {
            wait->bAbandoned = true;
            return false;
        }
        // The call is already running and uses this thread's variables, so the wait goes on
        // without a limit; returning now would leave it with dangling references.
        wait->done.wait(lock, [&] { return wait->bDone; });
    }
    return bRan;
}

// Gives the reason for turning a request away, or an empty string if it may go on. ServeGet and
// ServePost both ask this before anything else.
std::string CControlPage::Refusal(const CWEBSocket& connection, const SHandlerRequest& request) {
    // Local means that the connection comes from this machine and that a forwarding proxy, if it
    // named a client, named one on this machine too. Without the second part, remote visitors
    // behind a local proxy would count as local.
    const bool bLocal =
        CLoginGate::IsLoopback(connection.ClientIP()) &&
        (request.strForwardedFor.empty() || CLoginGate::IsLoopback(request.strForwardedFor));
    if (!request.bSecure && !bLocal)
        return "The control page is served over HTTPS, or to a browser on this machine: open it "
               "with https:// (HTTPS Port in the WEB Server settings).";
    if (request.strUser.empty())
        return "The control page needs an admin login: add one with pictova --add-user NAME "
               "--role admin.";
    return {};
}

// Puts a refused POST on the status line and answers 403. The answer goes out even if the status
// line could not be shown, but it may be delayed by the wait in OnUi.
void CControlPage::Refuse(CWEBSocket& connection, const SHandlerRequest& request,
                          const std::string& strWhy) {
    const std::string line = "*** ERROR *** Control page: refused a POST to " + request.strPath +
                             " from " + connection.ClientIP() +
                             (request.strUser.empty() ? "" : " (" + request.strUser + ")") + ": " +
                             strWhy + "; nothing was changed";
    // Capturing line by reference works because OnUi does not return while the call is using it.
    OnUi([&line](IControlHost& host) { host.ShowStatus(line); });
    SendError(connection, request, "403 Forbidden", strWhy);
}

// The page and its two files need only pass Refusal, as a browser has no session before its first
// visit. The state and the forms also ask for a session, which ServePage opens.
void CControlPage::ServeGet(CWEBSocket& connection, const SHandlerRequest& request) {
    if (const std::string why = Refusal(connection, request); !why.empty()) {
        Send(connection, request, "403 Forbidden", "text/plain; charset=utf-8", why + "\n");
        return;
    }
    const std::string& path = request.strPath;
    if (path == "/~control") {
        Send(connection, request, "301 Moved Permanently", "text/plain; charset=utf-8",
             "The control page is at /~control/\n", "Location: /~control/\n");
    } else if (path == kRoot) {
        ServePage(connection, request);
    } else if (path == "/~control/control.css") {
        ServeFile(connection, request, "control.css", "text/css; charset=utf-8");
    } else if (path == "/~control/control.js") {
        ServeFile(connection, request, "control.js", "text/javascript; charset=utf-8");
    } else if (path == "/~control/state") {
        ServeState(connection, request);
    } else {
        ServeForms(connection, request);
    }
}

// Fills the markers in index.html and makes sure the browser has a session. The file is read
// first, so a missing one opens no session.
void CControlPage::ServePage(CWEBSocket& connection, const SHandlerRequest& request) {
    std::string page;
    if (!ReadFile(m_strFilesDir + "/index.html", page)) {
        Send(connection, request, "500 Internal Server Error", "text/plain; charset=utf-8",
             "The control page's files are not installed (" + m_strFilesDir + ").\n");
        return;
    }
    const std::string& cookie = request.pHeaders ? request.pHeaders->m_strCookie : std::string();
    CControlSessions::SSession session;
    std::string setCookie;
    // A valid session is used again: the page gets its token and no cookie line is sent. Otherwise
    // a new one is opened for this user and the current profile, and its cookie goes out with the
    // page.
    if (m_sessions.Find(cookie, request.strUser, Profile(), &session) !=
        CControlSessions::EVerdict::Valid) {
        session = m_sessions.Open(request.strUser, Profile());
        setCookie =
            "Set-Cookie: " + CControlSessions::SetCookieValue(session, request.bSecure) + "\n";
    }
    ReplaceAll(page, "%TOKEN%", session.strToken);
    // The user and profile names may hold characters that have a meaning in HTML, so they are
    // escaped before they go into the page.
    ReplaceAll(page, "%USER%", HtmlEscaped(session.strUser, true));
    ReplaceAll(page, "%PROFILE%", HtmlEscaped(session.strProfile, true));
    Send(connection, request, "200 OK", "text/html; charset=utf-8", page, setCookie);
}

// strName comes from the literals in ServeGet, not from the request; it is joined to the directory
// without a check, so keep it that way.
void CControlPage::ServeFile(CWEBSocket& connection, const SHandlerRequest& request,
                             const std::string& strName, const char* pszType) {
    std::string text;
    if (!ReadFile(m_strFilesDir + "/" + strName, text)) {
        Send(connection, request, "404 Not found", "text/plain; charset=utf-8", "Not found.\n");
        return;
    }
    Send(connection, request, "200 OK", pszType, text);
}

// On false the error has already been sent, so the caller must return without sending anything
// more.
bool CControlPage::HasSession(CWEBSocket& connection, const SHandlerRequest& request) {
    const std::string& cookie = request.pHeaders ? request.pHeaders->m_strCookie : std::string();
    const auto eVerdict = m_sessions.Find(cookie, request.strUser, Profile());
    if (eVerdict == CControlSessions::EVerdict::Valid)
        return true;
    SendError(connection, request, "403 Forbidden",
              std::string(CControlSessions::VerdictText(eVerdict)) + ": open the page again");
    return false;
}

void CControlPage::ServeState(CWEBSocket& connection, const SHandlerRequest& request) {
    if (!HasSession(connection, request))
        return;
    SControlState state;
    // The state is copied on the loop's thread, and the JSON is then made from that copy here, so
    // the loop is held up only for the copying.
    if (!OnUi([&state](IControlHost& host) { state = host.ControlState(); })) {
        SendError(connection, request, "503 Service Unavailable", "the program is busy");
        return;
    }
    json value = {{"cycle", state.strCycle},   {"canStart", state.bCanStart},
                  {"canStop", state.bCanStop}, {"canSnap", state.bCanSnap},
                  {"upload", state.strUpload}, {"lines", state.lines}};
    // Before the first capture "capture" is missing altogether, rather than filled with zeros.
    if (state.bHaveCapture) {
        value["capture"] = {{"time", IsoTime(state.last.tSnapTime)},
                            {"size", state.last.nFileSize},
                            {"counter", state.last.nCounter},
                            {"file", GetFileNameOnly(state.last.strOutputPath)},
                            {"result", ResultText(state.last.eResult)},
                            {"picture", state.strPicture}};
    }
    SendJson(connection, request, "200 OK", value);
}

void CControlPage::ServeForms(CWEBSocket& connection, const SHandlerRequest& request) {
    if (!HasSession(connection, request))
        return;
    std::string forms;
    if (!OnUi([&forms](IControlHost& host) {
            forms = CControlForm::FormsJson(host.CurrentSettings());
        })) {
        SendError(connection, request, "503 Service Unavailable", "the program is busy");
        return;
    }
    // FormsJson has already produced JSON text, so it is put in as it is; passing it through
    // SendJson would turn it into one quoted string.
    Send(connection, request, "200 OK", "application/json; charset=utf-8",
         "{\"sheets\":" + forms + "}");
}

// Checks in order of cost: connection and login, origin, session, size, then the body and the
// token inside it. Nothing is changed before CheckPost has passed, so each earlier return can
// leave the settings alone.
void CControlPage::ServePost(CWEBSocket& connection, const SHandlerRequest& request) {
    if (const std::string why = Refusal(connection, request); !why.empty()) {
        Refuse(connection, request, why);
        return;
    }
    static const CRequestHeaders none;
    // A request without parsed headers is treated as one with default ones, so the checks below
    // need no null test.
    const CRequestHeaders& headers = request.pHeaders ? *request.pHeaders : none;
    // Origin and session first: a body is read only for a request that
    // may change something.
    if (!CControlSessions::SameOrigin(headers.m_strOrigin, headers.m_strReferer,
                                      headers.m_strHost)) {
        Refuse(connection, request,
               CControlSessions::VerdictText(CControlSessions::EVerdict::ForeignOrigin));
        return;
    }
    const auto eSession = m_sessions.Find(headers.m_strCookie, request.strUser, Profile());
    if (eSession != CControlSessions::EVerdict::Valid) {
        Refuse(connection, request, CControlSessions::VerdictText(eSession));
        return;
    }
    // The length comes from the browser and decides how much memory is reserved below, so it is
    // limited first. A negative one would turn into a huge size in the cast.
    if (headers.m_nContentLength < 0 || headers.m_nContentLength > kMaxBody) {
        SendError(connection, request, "413 Request Entity Too Large",
                  "the form is larger than " + std::to_string(kMaxBody / (1024 * 1024)) +
                      " MiB; nothing was changed");
        return;
    }
    std::string body(static_cast<size_t>(headers.m_nContentLength), '\0');
    CLineReader& reader = connection.Reader();
    // Limits how long a slow sender can hold this thread. It is taken off again straight after the
    // read, before any outcome is handled.
    reader.SetDeadline(&SystemClock(), kUiWaitMs);
    const int nRead = body.empty() ? 0 : reader.Read(body.data(), static_cast<int>(body.size()));
    reader.SetDeadline(nullptr, 0);
    // Any count other than the announced one is refused, an error included; a form cut short could
    // otherwise save half a value.
    if (nRead != static_cast<int>(body.size())) {
        SendError(connection, request, "400 Bad Request",
                  "the form did not arrive whole; nothing was changed");
        return;
    }
    const auto form = ParseForm(body);
    const std::string* pToken = FormValue(form, "token");
    // The token is in the body, so it can be tested only now. A missing one is passed as empty
    // text, and the cookie and origin are handed over again with it.
    const auto eVerdict = m_sessions.CheckPost(
        headers.m_strCookie, headers.m_strOrigin, headers.m_strReferer, headers.m_strHost,
        pToken ? *pToken : std::string(), request.strUser, Profile());
    if (eVerdict != CControlSessions::EVerdict::Valid) {
        Refuse(connection, request, CControlSessions::VerdictText(eVerdict));
        return;
    }
    if (request.strPath == "/~control/command") {
        PostCommand(connection, request, form);
    } else if (request.strPath == "/~control/settings") {
        PostSettings(connection, request, form);
    } else {
        m_sessions.Close(headers.m_strCookie);
        SendJson(connection, request, "200 OK", {{"message", "logged out"}});
    }
}

// Runs one command in the host. The answers tell the cases apart: 400 for an unknown name, 503 if
// the host was not reached, and 409 with the host's reason if it declined.
void CControlPage::PostCommand(CWEBSocket& connection, const SHandlerRequest& request,
                               const std::vector<std::pair<std::string, std::string>>& form) {
    const std::string* pName = FormValue(form, "command");
    ERemoteCommand eCommand = ERemoteCommand::Snap;
    bool bKnown = false;
    for (const ERemoteCommand e : {ERemoteCommand::Snap, ERemoteCommand::Start,
                                   ERemoteCommand::Stop, ERemoteCommand::Reload})
        if (pName && *pName == RemoteCommandName(e)) {
            eCommand = e;
            bKnown = true;
        }
    if (!bKnown) {
        SendError(connection, request, "400 Bad Request",
                  "command is one of snap, start, stop, reload");
        return;
    }
    bool bDone = false;
    std::string reason;
    const std::string who = "Control page (" + request.strUser + ")";
    if (!OnUi([&](IControlHost& host) { bDone = host.RunCommand(eCommand, who, reason); })) {
        SendError(connection, request, "503 Service Unavailable", "the program is busy");
        return;
    }
    if (!bDone) {
        SendError(connection, request, "409 Conflict", reason);
        return;
    }
    SendJson(connection, request, "200 OK", {{"message", RemoteCommandName(eCommand)}});
}

// Saves all of the form or none of it: every field is checked first, and a single error stops the
// values from reaching the host. All errors are gathered, so the user sees them together.
void CControlPage::PostSettings(CWEBSocket& connection, const SHandlerRequest& request,
                                const std::vector<std::pair<std::string, std::string>>& form) {
    std::vector<SControlValue> values;
    json errors = json::array();
    for (const auto& [name, text] : form) {
        // The token travels in the same form but is no setting; without this it would be reported
        // as an unknown name.
        if (name == "token")
            continue;
        const SControlField* pField = CControlForm::FindField(name);
        if (!pField) {
            errors.push_back("no setting is named \"" + name.substr(0, 80) + "\"");
            continue;
        }
        SControlValue value;
        bool bKeep = false;
        std::string error;
        // A kept password is neither an error nor a value, so it is dropped here. A name sent
        // twice gives two values, in the order of the form.
        if (!CControlForm::Check(*pField, text, value, bKeep, error))
            errors.push_back(error);
        else if (!bKeep)
            values.push_back(std::move(value));
    }
    if (!errors.empty()) {
        SendJson(connection, request, "400 Bad Request",
                 {{"error", "nothing was changed"}, {"errors", errors}});
        return;
    }
    bool bSaved = false;
    std::string message;
    // The list can be empty, for instance when only an untouched password was sent; the host is
    // still called and supplies the message.
    if (!OnUi([&](IControlHost& host) {
            bSaved = host.ChangeSettings(values, request.strUser, message);
        })) {
        SendError(connection, request, "503 Service Unavailable", "the program is busy");
        return;
    }
    if (!bSaved) {
        SendError(connection, request, "500 Internal Server Error", message);
        return;
    }
    SendJson(connection, request, "200 OK", {{"message", message}});
}

// Splits at '&' and at the first '=' before decoding, so coded separators stay part of the text:
// "a=1%262&b" gives a with "1&2" and b with an empty value.
std::vector<std::pair<std::string, std::string>>
CControlPage::ParseForm(const std::string& strBody) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // The last piece sets start to one past the size, which ends the loop. An empty body makes one
    // pass and yields no pairs.
    while (start <= strBody.size()) {
        size_t end = strBody.find('&', start);
        if (end == std::string::npos)
            end = strBody.size();
        const std::string piece = strBody.substr(start, end - start);
        // Skips the empty pieces that a doubled or trailing '&' leaves, which would otherwise
        // become fields without a name.
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            pairs.emplace_back(FormDecoded(piece.substr(0, eq)),
                               eq == std::string::npos ? std::string()
                                                       : FormDecoded(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return pairs;
}
