// SPDX-License-Identifier: MIT
#include "AnswerCache.h"
#include "Clock.h"
#include "Conversation.h"
#include "HttpDate.h"
#include "PathOps.h"
#include "StringTable.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// A file up to this size is read and sent with its header in one send even
// when its answer is not kept; a larger one goes out with sendfile after
// the header.
constexpr long long kCopiedBody = 16 * 1024;

// Closes a descriptor when the answer is done.
struct SFd {
    // Minus one means nothing is held. The test is for zero or more because 0 is a valid
    // descriptor.
    int fd = -1;
    ~SFd() {
        if (fd >= 0)
            close(fd);
    }
};

// "docs//" becomes "docs", and a path of slashes alone becomes empty, which OpenBeneath takes as
// the base directory itself.
std::string WithoutTrailingSlashes(std::string str) {
    while (!str.empty() && str.back() == '/')
        str.pop_back();
    return str;
}
} // namespace

// The caller owns the descriptor returned and has to close it. On failure errno matters as much as
// the -1: SendRequestedFile tells a file it may not read (EACCES) from one that is not there.
int CWEBConversation::OpenBeneath(int nBaseFd, const std::string& strRelative, int nFlags) const {
    // errno is set by hand because no system call has run; a stale EACCES left in it would send
    // SendRequestedFile down the wrong branch.
    if (nBaseFd < 0) {
        errno = ENOENT;
        return -1;
    }
    // Nothing outside the base directory is reachable: no "..", no absolute
    // path, no symbolic link that leads out. O_NONBLOCK keeps a FIFO from
    // blocking the open.
    open_how how{};
    // (openat2 refuses any other flag beside O_PATH.)
    const int extra = (nFlags & O_PATH) ? O_CLOEXEC : O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.flags = static_cast<uint64_t>(nFlags | extra);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // The kernel refuses an empty path, so the base directory itself is asked for as ".".
    const char* rel = strRelative.empty() ? "." : strRelative.c_str();
    long fd;
    // With RESOLVE_BENEATH the kernel gives EAGAIN when a rename elsewhere keeps it from being
    // sure that a ".." stayed inside the base. That says nothing about the file, so the lookup is
    // simply repeated.
    do {
        fd = syscall(SYS_openat2, nBaseFd, rel, &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
}

// Resolves the URL path and picks one of four answers: the document, a redirect to a directory's
// default document, a listing, or a 404. The path with its trailing slash goes straight to the
// default document; without it the open tells whether a file or a directory was meant.
void CWEBConversation::SendRequestedFile(const std::string& strUrlPath) {
    m_strRequestedPath = strUrlPath;
    CPathTable& table = *m_server.GetPathTablePtr();
    const SResolvedPath resolved =
        m_server.UseAliases() ? table.Resolve(strUrlPath) : table.ResolvePlain(strUrlPath);
    std::string path = resolved.strFullPath;
    std::string rel = resolved.strRelative;
    // Set before any lookup in the answer cache, because SendKeptAnswer derives the content type
    // from it.
    m_strExtension = PathExtension(path);
    const int base = table.BaseDescriptor(resolved.strBase, m_server.Clock().GetTickCount());
    bool bDefaultUsed = false;
    SFd file;
    struct stat st {};
    bool bStat = false;

    if (!path.empty() && path.back() == '/') {
        const std::string dirRel = WithoutTrailingSlashes(rel);
        SFd dir;
        // O_PATH only establishes that the directory is there; it needs no read permission on it.
        dir.fd = OpenBeneath(base, dirRel, O_PATH | O_DIRECTORY);
        if (dir.fd >= 0) {
            // Path, relative path and extension change together: one is reported, one is opened,
            // one gives the type. With "index.htm" as default, "docs" becomes "docs/index.htm",
            // and the base itself gives plain "index.htm", since a leading slash would make the
            // path absolute and OpenBeneath would refuse it. Whether the default document exists
            // shows only at the open further down.
            path = JoinPath(path, m_server.GetDefaultFile());
            rel = dirRel.empty() ? m_server.GetDefaultFile()
                                 : JoinPath(dirRel, m_server.GetDefaultFile());
            m_strExtension = PathExtension(path);
            bDefaultUsed = true;
        }
    } else {
        // Asked before the open, which a hit saves. On true the answer is complete, its log line
        // included.
        if (SendKeptAnswer(base, resolved.strBase, rel, path, false))
            return;
        file.fd = OpenBeneath(base, rel, O_RDONLY);
        bStat = file.fd >= 0 && fstat(file.fd, &st) == 0;
        if (bStat && S_ISDIR(st.st_mode)) {
            const std::string defaultFile = m_server.GetDefaultFile();
            SFd probe;
            // With an empty name the probe would open the directory itself and take it for a
            // default document.
            if (!defaultFile.empty())
                probe.fd =
                    OpenBeneath(base, rel.empty() ? defaultFile : rel + "/" + defaultFile, O_PATH);
            if (probe.fd >= 0) {
                // The client is sent to the document's own URL, "/docs" to "/docs/index.htm", so
                // that relative links in it start from the directory and not from its parent.
                SendRedirect(JoinPath(strUrlPath, defaultFile));
                return;
            }
            // The programs of a CGI directory are not shown to anyone.
            if (IsCgiDirectory(file.fd)) {
                // This check has to come before SendTypeHeader, which already commits the answer
                // to a 200.
                SendNotFound();
                SendInfoPath(INFO_NOT_FOUND, strUrlPath);
                LogAccess(404);
                return;
            }
            // A listing is HTML, so it borrows the type of "htm". HEAD ends after the header
            // block.
            if (SendTypeHeader("htm") && !m_bHead)
                SendDirectoryIndex(path, file.fd, base, rel);
            return;
        }
    }
    // SendDocument takes the path from this member, not from a parameter, so it must be set first.
    m_strResolvedPath = path;
    // Built after the default document was added to rel, so it equals the key SendKeptAnswer makes
    // for the same file.
    const std::string pathKey = CAnswerCache::PathKey(resolved.strBase, rel);

    bool bOpenable = true;
    if (file.fd < 0) {
        // Only the default document is looked up here; a path without a trailing slash has already
        // been tried above.
        if (bDefaultUsed && SendKeptAnswer(base, resolved.strBase, rel, path, true))
            return;
        // For a path whose first open failed this is a second try, which also leaves errno fresh
        // for the test below.
        file.fd = OpenBeneath(base, rel, O_RDONLY);
        if (file.fd < 0 && errno == EACCES) {
            // It exists but may not be read: the header still goes out.
            file.fd = OpenBeneath(base, rel, O_PATH);
            bOpenable = false;
        }
        // The status is taken from the descriptor and not from the name, so type, size and time
        // belong to the very file that is sent, even if the name is replaced meanwhile. fstat
        // works on an O_PATH descriptor too.
        bStat = file.fd >= 0 && fstat(file.fd, &st) == 0;
    }
    // Only regular files are delivered: a directory, FIFO or device is not a
    // document.
    if (!bStat || !S_ISREG(st.st_mode)) {
        SendNotFound();
        SendInfoPath(INFO_NOT_FOUND, strUrlPath);
        LogAccess(404);
        return;
    }
    SendDocument(file.fd, st, bOpenable, bDefaultUsed, pathKey, nullptr);
}

// HEAD is turned away because a kept answer holds header and body in one piece. m_strExtension
// must already belong to strRelative.
bool CWEBConversation::SendKeptAnswer(int nBaseFd, const std::string& strBase,
                                      const std::string& strRelative, const std::string& strPath,
                                      bool bDefaultUsed) {
    // A small file answered before from this very path: a stat tells whether
    // it is still the same file, unchanged, and no open is needed.
    if (m_bHead || !m_server.UsePathCache() || nBaseFd < 0 || strRelative.empty())
        return false;
    struct stat st {};
    if (fstatat(nBaseFd, strRelative.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > CAnswerCache::kMaxBody)
        return false;
    const std::string pathKey = CAnswerCache::PathKey(strBase, strRelative);
    // The type is looked up anew and has to match as well, since the kept header names it.
    CAnswerCache::AnswerPtr kept = m_server.GetPathTablePtr()->Answers().FindAt(
        st, m_server.GetTypeTablePtr()->Lookup(m_strExtension), pathKey);
    if (!kept)
        return false;
    m_strResolvedPath = strPath;
    // No descriptor is needed: the size was checked against kMaxBody above and HEAD is excluded,
    // so SendSmallFile sends the kept bytes before it would read from fd.
    SendDocument(-1, st, true, bDefaultUsed, pathKey, std::move(kept));
    return true;
}

void CWEBConversation::SendDocument(int fd, const struct stat& st, bool bOpenable,
                                    bool bDefaultUsed, const std::string& strPathKey,
                                    CAnswerCache::AnswerPtr kept) {
    const std::string& path = m_strResolvedPath;
    const time_t ims = m_request.m_tIfModifiedSince;
    // Zero means there is no date to compare. Equal times count as unchanged: a file of time 1000
    // gives a 304 for the date 1000, and a file of time 1001 is sent. This comes first, so a kept
    // answer is subject to it too.
    if (ims != 0 && st.st_mtime <= ims) {
        SendNotModified();
        LogAccess(304);
        return;
    }

    m_nResponseSize = st.st_size;
    // kNotSmall promises that nothing has gone out yet, so the header can still be sent separately
    // below.
    const int nSent =
        !m_bHead && bOpenable ? SendSmallFile(fd, st, strPathKey, std::move(kept)) : kNotSmall;
    if (nSent != kNotSmall) {
        // Both 0 and -1 are reported as failed and get no log line here; only -1, where the send
        // itself failed, is traced.
        if (nSent <= 0) {
            if (nSent < 0)
                m_socket.Trace("** ERROR: CWEBConversation::SendRequestedFile: send failed\n", 0);
            SendInfoPath(INFO_SEND_FAILED, path);
            return;
        }
    } else {
        // An empty file has no body to wait for, so the socket must not be told that more follows.
        const bool bBody = !m_bHead && bOpenable && st.st_size > 0;
        if (!SendResponseHeader(st, bBody)) {
            m_socket.Trace(
                "** ERROR: CWEBConversation::SendRequestedFile: SendResponseHeader failed\n", 0);
            SendInfoPath(INFO_SEND_FAILED, path);
            return;
        }
        if (!m_bHead) {
            if (!bOpenable || !m_socket.SendFileDescriptor(fd, st.st_size)) {
                SendInfoPath(INFO_SEND_FAILED, path);
                return;
            }
        }
    }
    if (m_server.GetStatusInfoWnd()) {
        CInformation info;
        info.m_nType = INFO_FILE_SENT;
        info.m_nFileKind = CInformation::DetermineType(m_strExtension);
        info.m_nSize = static_cast<int>(m_nResponseSize);
        info.m_strPath = bDefaultUsed ? m_server.GetDefaultFile() : path;
        m_server.SendInfo(info);
    }
    LogAccess(200);
}

// Directories are compared by device and inode, so one is recognised under whatever alias, link or
// spelling it was reached.
bool CWEBConversation::IsCgiDirectory(int fd) const {
    struct stat dir {};
    if (fstat(fd, &dir) != 0)
        return false;
    CPathTable& table = *m_server.GetPathTablePtr();
    // Takes over the descriptor and closes it, so each caller passes one just opened; -1 from a
    // failed open counts as different.
    auto same = [&](int other) {
        struct stat st {};
        const bool bSame = other >= 0 && fstat(other, &st) == 0 && st.st_dev == dir.st_dev &&
                           st.st_ino == dir.st_ino;
        if (other >= 0)
            close(other);
        return bSame;
    };
    for (const std::string& name :
         {m_server.GetCGIBinDirectory(), m_server.GetCGIWinBinDirectory()}) {
        // An empty name would make the URL "//", which names no program directory.
        if (name.empty())
            continue;
        // Where the URL directory of that name leads, and the directory
        // itself wherever it lies.
        const std::string url = "/" + name + "/";
        const SResolvedPath r =
            m_server.UseAliases() ? table.Resolve(url) : table.ResolvePlain(url);
        if (same(OpenBeneath(table.BaseDescriptor(r.strBase), WithoutTrailingSlashes(r.strRelative),
                             O_PATH | O_DIRECTORY)))
            return true;
    }
    for (const std::string& full :
         {m_server.GetCGIBinDirectoryFullPath(), m_server.GetCGIWinBinDirectoryFullPath()})
        if (!full.empty() && same(open(full.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)))
            return true;
    return false;
}

int CWEBConversation::SendSmallFile(int fd, const struct stat& st, const std::string& strPathKey,
                                    CAnswerCache::AnswerPtr kept) {
    if (st.st_size > CAnswerCache::kMaxBody)
        return kNotSmall;
    auto sendKept = [&](const CAnswerCache::SAnswer& a) {
        // The whole answer in one send; nothing follows it.
        return m_socket.SendLast(a.strBytes.data(), static_cast<int>(a.strBytes.size())) < 0 ? -1
                                                                                             : 1;
    };
    if (kept)
        return sendKept(*kept);
    CAnswerCache& cache = m_server.GetPathTablePtr()->Answers();
    const bool bCache = m_server.UsePathCache();
    const std::string type = m_server.GetTypeTablePtr()->Lookup(m_strExtension);
    // The file is open by now, so a hit here saves only the reading.
    if (CAnswerCache::AnswerPtr found = bCache ? cache.Find(st, type, strPathKey) : nullptr)
        return sendKept(*found);
    // File times are of the real clock, whatever clock the server keeps.
    timespec now{};
    // Taken before the reading and handed to Store as well, so that Keeps and Store judge the file
    // by the same moment.
    clock_gettime(CLOCK_REALTIME, &now);
    // Decided before the reading because it also sets the size limit: a file of 20480 bytes is
    // read into memory if its answer will be kept, and otherwise left to sendfile, being over
    // 16384.
    const bool bKeep = bCache && cache.Keeps(st, now);
    // Read once and sent from memory, a body larger than this costs more
    // than sendfile.
    if (!bKeep && st.st_size > kCopiedBody)
        return kNotSmall;

    auto answer = std::make_shared<CAnswerCache::SAnswer>();
    std::string& bytes = answer->strBytes;
    // Room for the body is reserved along with the header, so the resize below need not move what
    // is written.
    bytes = ResponseHeader(st, type, static_cast<size_t>(st.st_size));
    answer->nHeader = bytes.size();
    bytes.resize(answer->nHeader + static_cast<size_t>(st.st_size));
    size_t nRead = 0;
    // A read may give less than asked: of 1000 bytes, 600 may come first, and the next round asks
    // for 400 at offset 600, placed right behind them.
    while (nRead < static_cast<size_t>(st.st_size)) {
        const ssize_t n = pread(fd, bytes.data() + answer->nHeader + nRead,
                                static_cast<size_t>(st.st_size) - nRead, static_cast<off_t>(nRead));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file was cut short since its fstat; without the break the loop would
        // never end.
        if (n <= 0)
            break;
        nRead += static_cast<size_t>(n);
    }
    // A file shorter than its length said, or one that cannot be read: what
    // there is goes out, and the answer counts as failed.
    const bool bWhole = nRead == static_cast<size_t>(st.st_size);
    // Only the bytes read are sent, not the zeros that resize put after them. The send comes
    // before Store, because bytes refers into the answer that is moved away there.
    const int n = m_socket.SendLast(bytes.data(), static_cast<int>(answer->nHeader + nRead));
    // Stored even when the send failed: the bytes are complete whatever became of this client.
    if (bWhole && bKeep)
        cache.Store(st, type, std::move(answer), now, strPathKey);
    if (n < 0)
        return -1;
    return bWhole ? 1 : 0;
}

std::string CWEBConversation::ResponseHeader(const struct stat& st, const std::string& strType,
                                             size_t nReserveBody) {
    std::string header;
    // 256 is an estimate for the header text; a longer one merely makes the string grow.
    header.reserve(256 + nReserveBody);
    header += NetlumeString(IDS_STATUS_200);
    header += "\n";
    header += NetlumeString(IDS_MIME_VERSION);
    header += "\nLast-Modified: ";
    header += FormatRfc1123(st.st_mtime);
    header += "\n";
    header += NetlumeString(IDS_SERVER);
    header += "\nContent-type: ";
    header += strType;
    header += "\nContent-Length: ";
    // The length comes from the same st that bounds the body in SendSmallFile and SendDocument, so
    // the two agree unless the file shrinks.
    header += std::to_string(static_cast<long long>(st.st_size));
    header += "\n\n";
    return header;
}

int CWEBConversation::SendResponseHeader(const struct stat& st, bool bMore) {
    const std::string header =
        ResponseHeader(st, m_server.GetTypeTablePtr()->Lookup(m_strExtension), 0);
    // The body follows at once: let it share the header's packets.
    return m_socket.SendMore(header.data(), static_cast<int>(header.size()), bMore) < 0 ? 0 : 1;
}

int CWEBConversation::SendTypeHeader(const std::string& strExtension) {
    std::string header;
    header.reserve(256);
    header += NetlumeString(IDS_STATUS_200);
    header += "\n";
    header += NetlumeString(IDS_MIME_VERSION);
    header += "\nLast-Modified: ";
    // A listing is made on request, so its modification time is the present by the server's clock.
    // No length is given, as the body is composed only afterwards.
    header += FormatRfc1123(m_server.Clock().Now());
    header += "\n";
    header += NetlumeString(IDS_SERVER);
    header += "\nContent-type: ";
    header += m_server.GetTypeTablePtr()->Lookup(strExtension);
    header += "\n\n";
    return m_socket.Send(header.data(), static_cast<int>(header.size())) < 0 ? 0 : 1;
}

// Sends the answer only; SendRequestedFile adds the status record and the log line itself.
void CWEBConversation::SendNotFound() {
    std::string head = "HTTP/1.0 404 Not found\n";
    head += NetlumeString(IDS_MIME_VERSION);
    head += "\nContent-type: text/html\n\n";
    if (m_bHead) {
        m_socket.Send(head.data(), static_cast<int>(head.size()));
        return;
    }
    if (m_server.UseFile404()) {
        // The configured page follows from a file, so the header is announced as having more
        // behind it.
        if (m_socket.SendMore(head.data(), static_cast<int>(head.size()), true) < 0)
            return;
        m_socket.SendFile(m_server.GetFile404());
        m_socket.Send("\n", 1);
        return;
    }
    head += NetlumeString(IDS_404_TEXT);
    head += "\n\n";
    m_socket.Send(head.data(), static_cast<int>(head.size()));
}

void CWEBConversation::SendNotModified() {
    std::string head = NetlumeString(IDS_STATUS_304);
    head += "\n\n";
    m_socket.Send(head.data(), static_cast<int>(head.size()));
}

void CWEBConversation::SendRedirect(const std::string& strTargetPath) {
    std::string location = std::string("Location: ") +
                           (m_server.IsSecure() ? "https://" : "http://") +
                           RedirectAuthority(m_request.m_strHost, m_server.GetServerName(),
                                             m_server.GetServerPort(), false);
    location = JoinPath(location, strTargetPath);
    // Backslashes in the joined path become slashes, as a URL needs: "/docs\a.htm" goes out as
    // "/docs/a.htm".
    for (char& c : location)
        if (c == '\\')
            c = '/';
    SendLocation(location);
}

void CWEBConversation::SendHttpsRedirect(const std::string& strUrl) {
    // A control byte has no place in a header line: such a URL goes to
    // the top page.
    const bool bClean = std::none_of(strUrl.begin(), strUrl.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control byte
        // without the cast. CR and LF, which would end the header line early, fall below 0x20.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // The target follows the host and port directly, so it must begin with a slash: "docs/a.htm"
    // becomes "/docs/a.htm". The empty case is settled before the first character is read.
    const std::string target = !bClean || strUrl.empty() ? "/"
                               : strUrl[0] != '/'        ? "/" + strUrl
                                                         : strUrl;
    SendLocation("Location: https://" +
                 SecureAuthority(m_request.m_strHost, m_server.GetServerName(),
                                 m_server.GetRedirectHttpsPort()) +
                 target);
}

// Expects the whole line, "Location: " included, without a line end: the blank line added after it
// closes the header block.
void CWEBConversation::SendLocation(const std::string& strLocationLine) {
    std::string head = NetlumeString(IDS_STATUS_302);
    head += "\n";
    head += NetlumeString(IDS_MIME_VERSION);
    head += "\n";
    head += NetlumeString(IDS_SERVER);
    head += "\nDate: ";
    head += FormatDateLine(m_server.Clock().Now());
    head += "\n";
    head += strLocationLine;
    head += "\n\n";
    m_socket.Send(head.data(), static_cast<int>(head.size()));
}
