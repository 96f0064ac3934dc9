// SPDX-License-Identifier: GPL-3.0-or-later
// One upload session to an FTP host: log in once, then put files, optionally
// under a temporary remote name that is renamed into place afterwards so web
// visitors never fetch a half-written picture.
//
// The host may be "name", "name:port", "ftps://name[:port]" (explicit TLS on
// control and data, certificate checked) or "sftp://name[:port]" (password or
// private key, host key checked against a known_hosts file).
#pragma once

#include "TransferLimits.h"

#include <cstdint>
#include <memory>
#include <string>

class IClock;

enum class FtpProtocol { Ftp, Ftps, Sftp };

// Why the SFTP host was refused before logging in.
enum class FtpHostKeyProblem { None, Unknown, Changed };

struct CFtpOptions {
    int m_bPassive = 0;          // passive mode (hosts behind NAT); active otherwise
    std::string m_strKeyFile;    // SFTP private key; empty: password login
    std::string m_strKnownHosts; // SFTP known hosts; empty: ~/.ssh/known_hosts
    std::string m_strCaFile;     // FTPS trust anchors; empty: the system's
    long m_nConnectTimeoutSec = 20;
    long m_nResponseTimeoutSec = 30; // waiting for a server reply
    long m_nLowSpeedTimeSec = 60;    // a transfer slower than 512 bytes/s this long fails
    STransferLimits m_limits;        // the whole job's deadline and its cancel flag
};

class CFtpTransfer {
public:
    CFtpTransfer(const std::string& strHost, const std::string& strUser,
                 const std::string& strPassword, int bUseProxy, const std::string& strProxyName,
                 const CFtpOptions& options = {});
    ~CFtpTransfer();

    CFtpTransfer(const CFtpTransfer&) = delete;
    CFtpTransfer& operator=(const CFtpTransfer&) = delete;

    // Connects and logs in. Returns 1 or 0; on 0 GetLastErrorText() says why.
    int Connect();
    void SetRename(int bRename) { m_bRename = bRename; }
    // Puts strLocalPath to strRemoteDir joined with strRemoteName ('\' sent as
    // '/'); with rename set, first to "snap<seconds>.tmp" in the same
    // directory. Returns 1 or 0; on 0 GetLastErrorCode() holds the cause.
    int Upload(const std::string& strLocalPath, const std::string& strRemoteDir,
               const std::string& strRemoteName);
    // The error code of the last failed upload (the transfer library's code,
    // or errno for a local file that cannot be read); 0 until one fails.
    uint32_t GetLastErrorCode() const { return m_dwLastErrorCode; }
    // After a failed Connect: "FTP session error %d" with the transfer
    // library's code; empty otherwise. Never contains the password.
    const std::string& GetLastErrorText() const { return m_strLastErrorText; }
    // The transfer library's own description of the last failure.
    const std::string& GetLastErrorDetail() const { return m_strLastErrorDetail; }
    // After a failed Connect: the host answered and refused the user name or
    // password (as opposed to no answer, no host, no trust).
    int IsLoginRefused() const { return m_bLoginRefused; }
    FtpHostKeyProblem GetHostKeyProblem() const { return m_eHostKeyProblem; }
    const std::string& GetKnownHostsPath() const { return m_strKnownHosts; }

    // Host field parsing, shared with the status lines.
    static FtpProtocol ParseProtocol(const std::string& strHost, std::string* pHostPort = nullptr);
    // Host without any "user:password@" part, for messages.
    static std::string DisplayHost(const std::string& strHost);
    // Joins like the capture paths (one separator only where neither side
    // brings one; an empty directory is the root), then every '\' becomes '/'.
    static std::string JoinRemotePath(const std::string& strDir, const std::string& strName);

    // Clock for the temporary remote name (seconds since 1970); tests fix it.
    void SetClock(IClock* pClock) { m_pClock = pClock; }

private:
    struct Curl;
    std::string BaseUrl() const;
    std::string UrlForPath(const std::string& strRemotePath) const;
    int Fail(uint32_t dwCode, const std::string& strDetail);
    int Perform();
    void ApplyCommonOptions(Curl& curl);
    void RemoveRemote(const std::string& strRemotePath);

    int m_bRename = 0;
    uint32_t m_dwLastErrorCode = 0;
    int m_bUseProxy;
    std::string m_strProxyName;
    std::string m_strLastErrorText;
    std::string m_strLastErrorDetail;
    std::string m_strHost;
    std::string m_strUser;
    std::string m_strPassword;
    CFtpOptions m_options;
    FtpProtocol m_eProtocol;
    std::string m_strHostPort;
    std::string m_strKnownHosts;
    FtpHostKeyProblem m_eHostKeyProblem = FtpHostKeyProblem::None;
    IClock* m_pClock = nullptr;
    // The session: one handle whose connection cache keeps the logged-in
    // control connection between Connect and the uploads.
    std::unique_ptr<Curl> m_pCurl;
    int m_bConnected = 0;
    int m_bLoginRefused = 0;
};
