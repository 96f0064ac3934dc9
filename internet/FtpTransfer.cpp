// SPDX-License-Identifier: GPL-3.0-or-later
#include "FtpTransfer.h"

#include "Clock.h"
#include "CurlGlobal.h"
#include "HostText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <sys/stat.h>
#include <vector>

namespace {

// An argument of an SFTP quote command: double-quoted, '\' and '"' escaped.
std::string SftpQuoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

struct CurlSlist {
    curl_slist* p = nullptr;
    ~CurlSlist() { curl_slist_free_all(p); }
    void Add(const std::string& s) { p = curl_slist_append(p, s.c_str()); }
};

} // namespace

struct CFtpTransfer::Curl {
    CURL* h = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    CFtpTransfer* owner = nullptr;
    ~Curl() {
        if (h)
            curl_easy_cleanup(h); // sends QUIT and closes the control connection
    }
};

static int KnownHostCallback(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match,
                             void* client) {
    auto* problem = static_cast<FtpHostKeyProblem*>(client);
    switch (match) {
    case CURLKHMATCH_OK:
        return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISMATCH:
        *problem = FtpHostKeyProblem::Changed;
        return CURLKHSTAT_REJECT;
    default:
        *problem = FtpHostKeyProblem::Unknown;
        return CURLKHSTAT_REJECT;
    }
}

CFtpTransfer::CFtpTransfer(const std::string& strHost, const std::string& strUser,
                           const std::string& strPassword, int bUseProxy,
                           const std::string& strProxyName, const CFtpOptions& options)
    : m_bUseProxy(bUseProxy), m_strProxyName(strProxyName), m_strHost(strHost), m_strUser(strUser),
      m_strPassword(strPassword), m_options(options) {
    m_eProtocol = ParseProtocol(strHost, &m_strHostPort);
    m_strKnownHosts = options.m_strKnownHosts;
    if (m_strKnownHosts.empty()) {
        const char* home = getenv("HOME");
        m_strKnownHosts = std::string(home && *home ? home : "") + "/.ssh/known_hosts";
    }
}

CFtpTransfer::~CFtpTransfer() = default;

FtpProtocol CFtpTransfer::ParseProtocol(const std::string& strHost, std::string* pHostPort) {
    FtpProtocol protocol = FtpProtocol::Ftp;
    std::string rest = strHost;
    if (StartsWithNoCase(rest, "ftp://")) {
        rest = rest.substr(6);
    } else if (StartsWithNoCase(rest, "ftps://")) {
        protocol = FtpProtocol::Ftps;
        rest = rest.substr(7);
    } else if (StartsWithNoCase(rest, "sftp://")) {
        protocol = FtpProtocol::Sftp;
        rest = rest.substr(7);
    }
    if (pHostPort) {
        // Only "name[:port]" counts; a path or credentials written into the
        // host field are not used (the login comes from User and Pwd).
        rest = rest.substr(0, rest.find('/'));
        size_t at = rest.rfind('@');
        if (at != std::string::npos)
            rest = rest.substr(at + 1);
        *pHostPort = rest;
    }
    return protocol;
}

std::string CFtpTransfer::DisplayHost(const std::string& strHost) {
    size_t start = strHost.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = strHost.find('/', start);
    size_t at = strHost.rfind('@', end);
    if (at == std::string::npos || at < start)
        return strHost;
    return strHost.substr(0, start) + strHost.substr(at + 1);
}

std::string CFtpTransfer::JoinRemotePath(const std::string& strDir, const std::string& strName) {
    std::string path = strDir;
    bool dirEnds = !path.empty() && (path.back() == '/' || path.back() == '\\');
    bool nameBegins = !strName.empty() && (strName.front() == '/' || strName.front() == '\\');
    if (!dirEnds && !nameBegins)
        path += '/';
    path += strName;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string CFtpTransfer::BaseUrl() const {
    return std::string(m_eProtocol == FtpProtocol::Sftp ? "sftp://" : "ftp://") + m_strHostPort +
           "/";
}

std::string CFtpTransfer::UrlForPath(const std::string& strRemotePath) const {
    std::string url = BaseUrl();
    std::string path = strRemotePath;
    bool absolute = !path.empty() && path.front() == '/';
    if (absolute)
        path.erase(0, 1);
    // FTP URL paths are relative to the login directory unless they start
    // with an encoded '/'; SFTP URL paths are absolute unless they start "~/".
    if (m_eProtocol == FtpProtocol::Sftp) {
        if (!absolute && path.rfind("~/", 0) != 0)
            url += "~/";
    } else if (absolute) {
        url += "%2F";
    }
    size_t pos = 0;
    while (true) {
        size_t slash = path.find('/', pos);
        std::string segment = path.substr(pos, slash == std::string::npos ? slash : slash - pos);
        if (segment == "~" && pos == 0 && m_eProtocol == FtpProtocol::Sftp) {
            url += "~";
        } else {
            char* escaped =
                curl_easy_escape(m_pCurl->h, segment.c_str(), static_cast<int>(segment.size()));
            url += escaped ? escaped : "";
            curl_free(escaped);
        }
        if (slash == std::string::npos)
            break;
        url += '/';
        pos = slash + 1;
    }
    return url;
}

int CFtpTransfer::Fail(uint32_t dwCode, const std::string& strDetail) {
    m_dwLastErrorCode = dwCode;
    m_strLastErrorDetail = strDetail;
    return 0;
}

void CFtpTransfer::ApplyCommonOptions(Curl& curl) {
    CURL* h = curl.h;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // runs on a worker thread
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl.errbuf);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Pictova");
    curl_easy_setopt(h, CURLOPT_USERNAME, m_strUser.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m_strPassword.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_options.m_nConnectTimeoutSec);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_options.m_nResponseTimeoutSec);
    // Slower than 512 bytes/s for the whole low-speed time counts as stalled;
    // even a modem line is several times faster.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 512L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_options.m_nLowSpeedTimeSec);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp,sftp");
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L); // binary (TYPE I)

    bool passive = m_options.m_bPassive != 0;
    // Through an HTTP proxy (named here, or preconfigured in the environment)
    // the connections are tunnelled (CONNECT), so the FTP commands and the
    // rename reach the host unchanged.
    curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (m_bUseProxy) {
        // Data connections can only be opened outwards through the proxy.
        curl_easy_setopt(h, CURLOPT_PROXY, m_strProxyName.c_str());
        passive = true;
    }

    if (m_eProtocol == FtpProtocol::Sftp) {
        curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, m_strKnownHosts.c_str());
        curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, KnownHostCallback);
        curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &m_eHostKeyProblem);
        if (!m_options.m_strKeyFile.empty()) {
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES,
                             static_cast<long>(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD));
            curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, m_options.m_strKeyFile.c_str());
            // Empty: the public key is derived from the private one.
            curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, "");
            curl_easy_setopt(h, CURLOPT_KEYPASSWD, m_strPassword.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES,
                             static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        }
        return;
    }

    // The whole remote path goes in one STOR, relative to the login directory
    // unless absolute, exactly as written in the settings.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, m_options.m_nResponseTimeoutSec * 1000L);
    if (m_eProtocol == FtpProtocol::Ftps) {
        // Always passive: a firewall cannot read an encrypted PORT command, and
        // libcurl 7.88 fails the data connection's handshake in active mode.
        passive = true;
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        if (!m_options.m_strCaFile.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, m_options.m_strCaFile.c_str());
    }
    curl_easy_setopt(h, CURLOPT_FTPPORT, passive ? nullptr : "-");
}

int CFtpTransfer::Perform() {
    ApplyTransferLimits(m_pCurl->h, m_options.m_limits);
    m_pCurl->errbuf[0] = '\0';
    CURLcode rc = curl_easy_perform(m_pCurl->h);
    if (rc == CURLE_OK)
        return 1;
    std::string detail = m_pCurl->errbuf[0] ? m_pCurl->errbuf : curl_easy_strerror(rc);
    long response = 0;
    curl_easy_getinfo(m_pCurl->h, CURLINFO_RESPONSE_CODE, &response);
    if (response)
        detail += " (server reply " + std::to_string(response) + ")";
    return Fail(static_cast<uint32_t>(rc), detail);
}

int CFtpTransfer::Connect() {
    CurlGlobalInit();
    m_bConnected = 0;
    m_bLoginRefused = 0;
    m_eHostKeyProblem = FtpHostKeyProblem::None;
    m_strLastErrorText.clear();
    m_pCurl = std::make_unique<Curl>();
    m_pCurl->h = curl_easy_init();
    if (!m_pCurl->h) {
        m_strLastErrorText = "FTP session error " + std::to_string(CURLE_FAILED_INIT);
        Fail(CURLE_FAILED_INIT, "cannot create a transfer handle");
        m_pCurl.reset();
        return 0;
    }
    if (m_strHostPort.empty() || HasControlChar(m_strHostPort) ||
        m_strHostPort.find(' ') != std::string::npos) {
        m_strLastErrorText = "FTP session error " + std::to_string(CURLE_URL_MALFORMAT);
        Fail(CURLE_URL_MALFORMAT, "no valid host name given");
        m_pCurl.reset();
        return 0;
    }
    ApplyCommonOptions(*m_pCurl);
    // Log in without transferring anything; the handle keeps the connection
    // open for the uploads that follow.
    curl_easy_setopt(m_pCurl->h, CURLOPT_URL, BaseUrl().c_str());
    curl_easy_setopt(m_pCurl->h, CURLOPT_NOBODY, 1L);
    if (!Perform()) {
        m_bLoginRefused = m_dwLastErrorCode == CURLE_LOGIN_DENIED;
        m_strLastErrorText = "FTP session error " + std::to_string(m_dwLastErrorCode);
        m_pCurl.reset();
        return 0;
    }
    m_bConnected = 1;
    return 1;
}

int CFtpTransfer::Upload(const std::string& strLocalPath, const std::string& strRemoteDir,
                         const std::string& strRemoteName) {
    if (!m_pCurl || !m_bConnected)
        return 0;

    long now = static_cast<long>(m_pClock ? m_pClock->Now() : time(nullptr));
    char tempName[32];
    snprintf(tempName, sizeof tempName, "snap%ld.tmp", now);
    std::string tempPath = JoinRemotePath(strRemoteDir, tempName);
    std::string finalPath = JoinRemotePath(strRemoteDir, strRemoteName);
    // Line breaks would end the command and start another one on the wire.
    if (HasControlChar(finalPath))
        return Fail(CURLE_URL_MALFORMAT, "remote path contains control characters");

    FILE* file = fopen(strLocalPath.c_str(), "rb");
    if (!file)
        return Fail(static_cast<uint32_t>(errno), strLocalPath + ": " + strerror(errno));
    struct stat st {};
    fstat(fileno(file), &st);

    CURL* h = m_pCurl->h;
    bool sftp = m_eProtocol == FtpProtocol::Sftp;
    CurlSlist post;
    if (m_bRename) {
        if (sftp) {
            // SFTP's rename does not replace an existing file.
            post.Add("*rm " + SftpQuoted(finalPath));
            post.Add("rename " + SftpQuoted(tempPath) + " " + SftpQuoted(finalPath));
        } else {
            post.Add("RNFR " + tempPath);
            post.Add("RNTO " + finalPath);
        }
    }
    curl_easy_setopt(h, CURLOPT_URL, UrlForPath(m_bRename ? tempPath : finalPath).c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READDATA, file);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, post.p);
    int ok = Perform();
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    fclose(file);

    // Do not leave the temporary name behind on the host, whether the file
    // arrived and could not be renamed, arrived only in part, or stalled.
    if (!ok && m_bRename)
        RemoveRemote(tempPath);
    return ok;
}

void CFtpTransfer::RemoveRemote(const std::string& strRemotePath) {
    // On a connection of its own: the session of the failed put may have been
    // dropped, or still be stuck in a transfer the host stopped reading. The
    // waits are short: a host that stopped answering delays the end of the
    // job by 20 seconds at most, 3 when the program is stopping (this runs
    // even then). Whatever fails here, the put's error stands.
    constexpr long kCleanupWaitSec = 10;
    constexpr long kStoppingCleanupSec = 3;
    Curl fresh;
    fresh.h = curl_easy_init();
    if (!fresh.h)
        return;
    ApplyCommonOptions(fresh);
    CURL* h = fresh.h;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT,
                     std::min(m_options.m_nConnectTimeoutSec, kCleanupWaitSec));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     std::min(m_options.m_nResponseTimeoutSec, kCleanupWaitSec));
    curl_easy_setopt(h, CURLOPT_TIMEOUT,
                     m_options.m_limits.Cancelled() ? kStoppingCleanupSec : 2 * kCleanupWaitSec);
    CurlSlist quote;
    quote.Add(m_eProtocol == FtpProtocol::Sftp ? "*rm " + SftpQuoted(strRemotePath)
                                               : "*DELE " + strRemotePath);
    curl_easy_setopt(h, CURLOPT_URL, BaseUrl().c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_QUOTE, quote.p);
    curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
}
