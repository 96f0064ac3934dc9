// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExternalControl.h"

#include "Clock.h"
#include "HttpRequest.h"
#include "Settings.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Carries out the URL call and the shell command set for before or after a capture, with the
// percent codes in them filled in. WalkParameters splits a text into literal characters and
// expanded values. For a URL the values are percent-encoded; for a command they travel in
// environment variables, and the shell text holds only references to them. RunExternalActions does
// the URL first, then the program, and does not look at either result, so a failed request does
// not keep the program from running.
extern char** environ;

namespace {

constexpr char kMarker = '%';
// Values reach the shell through these variables, never as command text.
constexpr char kParamPrefix[] = "PICTOVA_PARAM_";

// One reading of the local time for a whole text, so that its date and time
// codes agree even though each code is expanded on its own.
class CFrozenClock : public IClock {
public:
    explicit CFrozenClock(IClock& clock)
        : m_clock(clock), m_now(clock.Now()), m_local(clock.LocalTime()) {}
    // Only the date and time are frozen; ticks and sleeping still go to the real clock.
    uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
    time_t Now() override { return m_now; }
    std::tm LocalTime() override { return m_local; }
    void Sleep(uint32_t ms) override { m_clock.Sleep(ms); }

private:
    IClock& m_clock;
    time_t m_now;
    std::tm m_local;
};

// Walks a text, handing each literal byte and each expanded code to the
// callbacks in order.
template <typename Literal, typename Value>
void WalkParameters(const std::string& strText, const SPatternValues& values, IClock& clock,
                    Literal onLiteral, Value onValue) {
    CFrozenClock frozen(clock);
    for (size_t i = 0; i < strText.size();) {
        if (strText[i] != kMarker) {
            onLiteral(strText[i++]);
            continue;
        }
        // The length counts the marker plus its code. A marker at the very end has no code and
        // counts 1, so the walk moves forward on each round.
        size_t nLength = i + 1 < strText.size() ? 1 + PatternCodeLength(strText, i + 1) : 1;
        onValue(ExpandPattern(strText.substr(i, nLength), EPatternTable::Parameters, values, frozen,
                              kMarker));
        i += nLength;
    }
}

std::string PercentEncode(const std::string& strValue) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    for (char ch : strValue) {
        // Plain char may be signed, and a negative value would index outside kHex. As bytes, a
        // space becomes "%20" and a UTF-8 e with acute "%C3%A9".
        auto byte = static_cast<unsigned char>(ch);
        bool bKeep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                     (byte >= '0' && byte <= '9') || std::strchr("-._~/", ch) != nullptr;
        // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
        // separately.
        if (bKeep && byte != 0) {
            strOut += ch;
        } else {
            strOut += '%';
            strOut += kHex[byte >> 4];
            strOut += kHex[byte & 0x0F];
        }
    }
    return strOut;
}

} // namespace

SShellCommand BuildShellCommand(const std::string& strCommand, const SPatternValues& values,
                                IClock& clock) {
    SShellCommand cmd;
    if (strCommand.find(kMarker) == std::string::npos) {
        cmd.strShell = cmd.strDisplay = strCommand;
        return cmd;
    }
    // Only the quoting the user wrote is followed; values never change it.
    enum { Plain, Single, Double } eQuote = Plain;
    bool bEscaped = false;
    // Follows the shell's quoting one character at a time, so that onValue knows where a value
    // lands. A backslash covers the next character except inside single quotes, where only the
    // closing quote counts, and a single quote inside double quotes is plain text.
    auto onLiteral = [&](char ch) {
        cmd.strShell += ch;
        cmd.strDisplay += ch;
        if (bEscaped) {
            bEscaped = false;
        } else if (eQuote == Single) {
            if (ch == '\'')
                eQuote = Plain;
        } else if (ch == '\\') {
            bEscaped = true;
        } else if (ch == '"') {
            eQuote = eQuote == Double ? Plain : Double;
        } else if (ch == '\'' && eQuote == Plain) {
            eQuote = Single;
        }
    };
    auto onValue = [&](const std::string& strValue) {
        // The display text takes the bare value; it is meant for the status line and is not what
        // the shell runs.
        cmd.strDisplay += strValue;
        // An empty value leaves nothing behind, as plain text replacement
        // would: no empty argument appears.
        if (strValue.empty())
            return;
        // The number is the count after adding, so the first value is PICTOVA_PARAM_1, matching
        // the i + 1 in SpawnShell. A code used twice gets two variables.
        cmd.arrValues.push_back(strValue);
        std::string strRef =
            "${" + std::string(kParamPrefix) + std::to_string(cmd.arrValues.size()) + "}";
        if (bEscaped) {
            // A backslash the user wrote before the code pairs with this
            // one into a literal backslash, leaving the reference intact.
            cmd.strShell += '\\';
            bEscaped = false;
        }
        // Outside quotes the reference brings its own double quotes, so a value with spaces stays
        // one argument. The shell expands nothing in single quotes, so there they are closed
        // around the reference and opened again: 'a' followed by a value inside the quotes becomes
        // 'a'"${PICTOVA_PARAM_1}"''.
        if (eQuote == Plain)
            cmd.strShell += "\"" + strRef + "\"";
        else if (eQuote == Double)
            cmd.strShell += strRef;
        else
            cmd.strShell += "'\"" + strRef + "\"'";
    };
    WalkParameters(strCommand, values, clock, onLiteral, onValue);
    return cmd;
}

namespace {

int SpawnShell(const std::string& strCommand, const std::vector<std::string>& arrValues) {
    std::vector<std::string> arrEnv;
    for (char** pp = environ; pp && *pp; ++pp) {
        // Inherited variables with this prefix are dropped, so a nested run sees only its own
        // values. The size less one leaves the terminating zero out of the comparison.
        if (std::strncmp(*pp, kParamPrefix, sizeof kParamPrefix - 1) != 0)
            arrEnv.emplace_back(*pp);
    }
    for (size_t i = 0; i < arrValues.size(); ++i)
        arrEnv.push_back(kParamPrefix + std::to_string(i + 1) + "=" + arrValues[i]);
    std::vector<char*> envp;
    // The pointers are taken only once arrEnv is complete, since growing it could move the strings
    // they point into.
    for (std::string& s : arrEnv)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string strArg0 = "sh", strArg1 = "-c", strArg2 = strCommand;
    char* argv[] = {strArg0.data(), strArg1.data(), strArg2.data(), nullptr};

    // The program starts with default signal handling and nothing blocked,
    // whatever this process ignores (SIGPIPE for its sockets) or masks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    // The two sets above take effect only because these flags name them.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn returns its error instead of setting errno, so it is copied there for
        // callers that see -1.
        errno = rc;
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being left unreaped.
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR)
            return -1;
    }
    // A normal exit gives its own code, so a command the shell cannot find gives 127, not -1.
    // Death by a signal follows the shell's custom: signal 9 gives 128 + 9 = 137.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

SExternalActions PreCaptureActions(const CSettings& settings) {
    return {settings.m_bPreCallUrl, settings.m_strPreUrl, settings.m_bPreRun,
            settings.m_strPreRunProgram};
}

SExternalActions PostCaptureActions(const CSettings& settings) {
    return {settings.m_bPostCallUrl, settings.m_strPostUrl, settings.m_bPostRun,
            settings.m_strPostRunProgram};
}

std::string SubstituteUrlParameters(const std::string& strUrl, const SPatternValues& values,
                                    IClock& clock) {
    if (strUrl.find(kMarker) == std::string::npos)
        return strUrl;
    std::string strOut;
    WalkParameters(
        strUrl, values, clock, [&](char ch) { strOut += ch; },
        [&](const std::string& strValue) { strOut += PercentEncode(strValue); });
    return strOut;
}

int RunShellCommand(const SShellCommand& command) {
    return SpawnShell(command.strShell, command.arrValues);
}

int RunShellCommand(const std::string& strCommand) {
    // No values are passed, so the text reaches the shell as written and percent signs are not
    // expanded.
    return SpawnShell(strCommand, {});
}

void RunExternalActions(const SExternalActions& actions, const SPatternValues& values,
                        IClock& clock, const StatusSink& showStatus) {
    if (actions.bCallUrl) {
        std::string strUrl = SubstituteUrlParameters(actions.strUrl, values, clock);
        showStatus("Calling URL " + strUrl + "...");
        CHttpRequest request;
        request.Get(strUrl, 0, "");
    }
    if (actions.bRunProgram) {
        SShellCommand cmd = BuildShellCommand(actions.strProgram, values, clock);
        showStatus("Running program " + cmd.strDisplay + "...");
        // Returns only when the shell has ended, so a long-running program holds up the caller
        // unless the command puts it in the background.
        RunShellCommand(cmd);
    }
}

void DoPreCaptureControl(const CSettings& settings, const SPatternValues& values, IClock& clock,
                         const StatusSink& showStatus) {
    RunExternalActions(PreCaptureActions(settings), values, clock, showStatus);
}

void DoPostCaptureControl(const CSettings& settings, const SPatternValues& values, IClock& clock,
                          const StatusSink& showStatus) {
    RunExternalActions(PostCaptureActions(settings), values, clock, showStatus);
}
