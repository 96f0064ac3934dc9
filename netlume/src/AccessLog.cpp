// SPDX-License-Identifier: MIT
// The access log line of an answer, and the server's log file.
#include "AccessLog.h"

#include "Clock.h"
#include "Conversation.h"
#include "LocalTimeFormat.h"
#include "PathOps.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns an answer's details into a text line and appends it to a log file named after the local
// date. LogAccess gathers host, request line, status and size, FormatLine joins them, and
// WriteToAccessLog picks the file and appends under the log mutex. No descriptor stays open
// between lines, so a change of date needs no reopening. SetLogFile sets the flag that
// WriteToAccessLog checks first.
std::string CAccessLog::FileName(const std::string& strDirectory, const std::tm& tm) {
    return JoinPath(strDirectory, "www-access." + FormatLocalTime("%b%d%y", tm));
}

std::string CAccessLog::Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that a byte such as 0xE9 is 233 and its high half indexes kHex at 14; a
        // negative char would index before the array. A line feed comes out as \x0A.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string CAccessLog::FormatLine(const std::string& strHost, const std::tm& tm,
                                   const std::string& strRequestLine, int nStatus,
                                   long long nSize) {
    return Escape(strHost) + " - - [" + FormatLocalTime("%d/%b/%Y:%H:%M:%S", tm) + " - 0700] \"" +
           Escape(strRequestLine) + "\" " + std::to_string(nStatus) + " " + std::to_string(nSize);
}

bool CAccessLog::Append(const std::string& strPath, const std::string& strLine) {
    const int fd =
        open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    const std::string text = strLine + "\n";
    // One write per line: with O_APPEND other writers of the file never
    // split it either.
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too, or the loop could spin without progress.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return close(fd) == 0 && ok;
}

void CNetlume::WriteToAccessLog(const std::string& strLine) {
    if (!m_bLogActive)
        return;
    const std::string path = CAccessLog::FileName(m_strLogDirectory, m_pClock->LocalTime());
    std::lock_guard lock(m_logMutex);
    // A line that cannot be written is dropped; the answer is not affected.
    CAccessLog::Append(path, strLine);
}

WEB_RET CNetlume::SetLogFile(const std::string& strPath, int bActivate) {
    std::string directory;
    const size_t slash = strPath.find_last_of('/');
    // "logs/a.log" gives "logs"; a bare name or "/a.log" leaves this empty, and the directory
    // checks are skipped.
    if (slash != std::string::npos)
        directory = strPath.substr(0, slash);
    struct stat st {};
    if (!directory.empty() && stat(directory.c_str(), &st) != 0) {
        // One level is created, as for a fresh log directory.
        if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
            // A failure turns logging off but keeps the previous m_strLogFile.
            m_bLogActive = 0;
            return WEB_LOGDIR_FAILED;
        }
    } else if (!directory.empty() && !S_ISDIR(st.st_mode)) {
        m_bLogActive = 0;
        return WEB_LOGDIR_FAILED;
    }
    m_strLogFile = strPath;
    m_bLogActive = bActivate;
    return WEB_OK;
}

void CWEBConversation::LogAccess(int nStatus) {
    if (!m_server.LogfileActive())
        return;
    const std::string host = m_server.PerformDNSLookup() ? m_socket.ClientDNS() : "UNKNOWN";
    // Any status but 200 logs a size of 0, whatever m_nResponseSize holds.
    const long long size = nStatus == 200 ? m_nResponseSize : 0;
    m_server.WriteToAccessLog(CAccessLog::FormatLine(host, m_server.Clock().LocalTime(),
                                                     m_request.m_strRequestLine, nStatus, size));
}
