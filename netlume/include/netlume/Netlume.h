// SPDX-License-Identifier: MIT
// The embeddable HTTP/1.0 server: one CNetlume holds the configuration, the
// tables, the listening socket and the connection count. Configure it with
// the setters, then StartServer / StopServer.
#pragma once

#include "netlume/Export.h"
#include "IClock.h" // installed beside this header
#include "netlume/Information.h"
#include "netlume/AccessGate.h"
#include "netlume/PathHandler.h"
#include "netlume/PathTable.h"
#include "netlume/TypeTable.h"
#include "netlume/WebRet.h"
#include "netlume/WebSocket.h"

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPageCounter;
class CServerStatistics;
class CConnectionThreads;
class CTlsContext;

class NETLUME_EXPORT CNetlume {
public:
    CNetlume();
    ~CNetlume();
    CNetlume(const CNetlume&) = delete;
    CNetlume& operator=(const CNetlume&) = delete;

    // Life cycle.
    int Initialize(int nPort);
    WEB_RET InitializeServer();
    WEB_RET StartServer();
    WEB_RET StopServer();
    void Shutdown() {}
    std::string VersionString() const;

    // Configuration.
    WEB_RET SetPort(int nPort);
    WEB_RET SetDocumentRoot(const std::string& strPath);
    WEB_RET SetServerRoot(const std::string& strPath);
    WEB_RET SetCGIDirectory(const std::string& strPath);
    WEB_RET SetCGIWinDirectory(const std::string& strPath);
    WEB_RET SetCGIDosDirectory(const std::string& strPath);
    WEB_RET SetConfDirectory(const std::string& strPath);
    WEB_RET SetLogDirectory(const std::string& strPath);
    WEB_RET SetMapDirectory(const std::string& strPath);
    WEB_RET SetLogFile(const std::string& strPath, int bActivate);
    WEB_RET ActivateLogFile(int bActive);
    void EnableLog(int bActive) { m_bLogActive = bActive; }
    WEB_RET SetStatusInfoWnd(IStatusWindow* pWnd);
    WEB_RET SetAlarmStatusWnd(IStatusWindow* pWnd);
    WEB_RET SetAdminEmailAddr(const std::string& strAddr, ADDR_TYPE eType);
    WEB_RET SetCompanyName(const std::string& strName);
    WEB_RET SetActiveLimit(int) { return WEB_OK; }
    void SetServerName(const std::string& str) { m_strServerName = str; }
    // Where to listen (read at the next start): an IPv4 or IPv6 address, or
    // empty for every address (IPv6 and IPv4 where the system has IPv6).
    void SetListenAddress(const std::string& str) { m_strListenAddress = str; }
    std::string GetListenAddress() const { return m_strListenAddress; }
    void SetDefaultFiles(const std::string& str) { m_strDefaultFile = str; }
    void SetPerlPath(const std::string& str) { m_strPerlPath = str; }
    void SetConfigFile(const std::string& str) { m_strConfigFile = str; }
    void SetFile404(const std::string& str) { m_strFile404 = str; }
    void SetFileBusy(const std::string& str) { m_strFileBusy = str; }
    void SetFileUnavailable(const std::string& str) { m_strFileUnavailable = str; }
    void SetDebugLevel(int n) { m_nDebugLevel = n; }
    void SetDNSEnable(int b) { m_bDNSEnable = b; }
    void SetInternalImagemap(int b) { m_bInternalImagemap = b; }
    void SetUseFile404(int b) { m_bUseFile404 = b; }
    void SetUseAliases(int b) { m_bUseAliases = b; }
    void SetUsePathCache(int b);
    void SetCGITimeout(unsigned int n) { m_dwCGITimeout = n; }
    void AddPathTableEntry(const std::string& strEntry);
    // GET and HEAD of exactly this URL path (e.g. "/live.mjpg", compared
    // with case, once repeated slashes and "." segments are taken out) go
    // to the handler instead of the documents; an empty handler
    // removes the path. May be called while the server runs; a request
    // already handed over keeps its handler to the end.
    void SetPathHandler(const std::string& strPath, PathHandler handler);
    // POST of exactly this URL path goes to the handler (other POSTs are
    // for CGI programs); an empty handler removes it.
    void SetPostHandler(const std::string& strPath, PathHandler handler);
    // The handler of a path, or an empty one.
    PathHandler FindPathHandler(const std::string& strPath) const;
    PathHandler FindPostHandler(const std::string& strPath) const;
    // Decides every request before it is answered (see AccessGate.h); an
    // empty gate lets everyone in. May be called while the server runs.
    void SetAccessGate(AccessGate gate);
    AccessGate GetAccessGate() const;
    // Reverse proxies whose forwarded client address (Forwarded,
    // X-Forwarded-For) path handlers are told: addresses separated by
    // spaces or commas. With bUseInLog the access log, the access gate and
    // CGI's REMOTE_ADDR name that address too, instead of the proxy's.
    void SetTrustedProxies(const std::string& strAddresses, bool bUseInLog = false);
    bool IsTrustedProxy(const std::string& strAddress) const;
    bool LogsForwardedAddress() const;
    void ClearPathTable();
    void AddMIMEType(const std::string& strExtension, const std::string& strType);
    void ClearMIMETable();
    unsigned int GetDefaultMIMETypes(std::map<std::string, std::string>& out) const;
    // Reads a mime.types file ("type ext ext ..." lines, '#' comments) and
    // adds the extensions the table does not know yet through AddMIMEType;
    // the types already in the table stay as they are. Returns the number of
    // extensions added; -1 when the file cannot be read.
    int LoadMIMETypes(const std::string& strPath = "/etc/mime.types");

    // Limits that keep a flood or a slow client from exhausting the process.
    // Total time a client has to deliver its request header (ms).
    void SetHeaderTimeout(unsigned int nMs) { m_dwHeaderTimeout = nMs; }
    unsigned int GetHeaderTimeout() const { return m_dwHeaderTimeout; }
    // An answer that moves fewer than nBytes in any nSeconds is cut (a
    // client that stops reading cannot hold its thread); 0 bytes: no rate,
    // each wait bounded by the I/O time-out only.
    void SetMinSendRate(unsigned int nBytes, unsigned int nSeconds) {
        m_dwMinSendBytes = nBytes;
        m_dwMinSendWindowMs = nSeconds * 1000;
    }
    unsigned int GetMinSendBytes() const { return m_dwMinSendBytes; }
    unsigned int GetMinSendWindow() const { return m_dwMinSendWindowMs; }
    // Threads of the server at once (the accept thread included); beyond it
    // connections whose header is in wait for a thread.
    void SetMaxConnectionThreads(unsigned int n) { m_dwMaxThreads = n ? n : 1; }
    unsigned int GetMaxConnectionThreads() const { return m_dwMaxThreads; }
    // The clock for header deadlines and start time (tests pass a fake one).
    void SetClock(IClock* pClock);
    IClock& Clock() const { return *m_pClock; }

    // HTTPS: the server speaks TLS 1.2 and 1.3 on its port with this
    // certificate chain and private key (PEM files, ECDSA or RSA). Called
    // again, also while it runs, it reads them anew: new handshakes use the
    // new pair, connections already running keep theirs. False, with one
    // line naming the file in strError, when the pair cannot be used; the
    // pair loaded before (if any) stays in use.
    bool SetCertificate(const std::string& strCertFile, const std::string& strKeyFile,
                        std::string& strError);
    // Empty when SetCertificate would take the pair, else its line; the
    // pair is only read.
    static std::string CertificateProblem(const std::string& strCertFile,
                                          const std::string& strKeyFile);
    // Whether the library was built with TLS.
    static bool TlsAvailable();
    bool IsSecure() const { return m_bSecure.load(std::memory_order_relaxed); }
    std::shared_ptr<CTlsContext> TlsContext() const;
    // Every request of this (plain) server is answered with a redirect to
    // the same host at this HTTPS port; 0: none (the default). It may be set
    // while connection threads read it.
    void SetRedirectHttpsPort(int nPort) {
        m_nRedirectHttpsPort.store(nPort, std::memory_order_relaxed);
    }
    int GetRedirectHttpsPort() const {
        return m_nRedirectHttpsPort.load(std::memory_order_relaxed);
    }

    // Getters.
    int GetServerPort() const { return m_nPort; }
    std::string GetServerPortString() const { return std::to_string(m_nPort); }
    int GetDebugLevel() const { return m_nDebugLevel; }
    IStatusWindow* GetStatusInfoWnd() const { return m_pStatusWnd; }
    std::string GetAdminEmailAddr() const { return m_strAdminEmail; }
    std::string GetRootDirectory() const { return m_strRootDirectory; }
    std::string GetCGITempDirectory() const { return m_strCGITempDirectory; }
    std::string GetCGIBinDirectory() const { return m_strCGIDirectory; }
    std::string GetCGIWinBinDirectory() const { return m_strCGIWinDirectory; }
    std::string GetCGIBinDirectoryFullPath() const { return m_strCGIFullPath; }
    std::string GetCGIWinBinDirectoryFullPath() const { return m_strCGIWinFullPath; }
    std::string GetConfDir() const { return m_strConfDirectory; }
    std::string GetConfDirFullPath() const { return m_strConfFullPath; }
    std::string GetMapConfFullPath() const { return m_strConfFullPath; }
    std::string GetMapDir() const { return m_strMapDirectory; }
    std::string GetMapDirFullPath() const { return m_strMapDirectory; }
    std::string GetServerName() const;
    std::string GetCompanyName() const;
    std::string GetDefaultFile() const { return m_strDefaultFile; }
    std::string GetPerlPath() const { return m_strPerlPath; }
    unsigned int GetCGITimeout() const { return m_dwCGITimeout; }
    std::string GetFile404() const { return m_strFile404; }
    std::string GetFileBusy() const { return m_strFileBusy; }
    std::string GetFileUnavailable() const { return m_strFileUnavailable; }
    std::string GetLogDirectory() const { return m_strLogDirectory; }
    std::string GetLogFile() const { return m_strLogFile; }
    std::string GetImagemapConfName() const { return m_strImagemapConf; }
    int PerformDNSLookup() const { return m_bDNSEnable; }
    int InternalImagemap() const { return m_bInternalImagemap; }
    int UseFile404() const { return m_bUseFile404; }
    int UseAliases() const { return m_bUseAliases; }
    int UsePathCache() const { return m_bUsePathCache; }
    int LogfileActive() const { return m_bLogActive; }
    int IsRunning() const { return m_bRunning; }
    int IsInitialized() const { return m_bInitialized; }
    unsigned int ConnectionCount() const { return m_connections.n.load(); }
    CTypeTable* GetTypeTablePtr() const { return m_pTypeTable.get(); }
    CPageCounter* GetPageCounterPtr() const { return m_pPageCounter.get(); }
    CPathTable* GetPathTablePtr() const { return m_pPathTable.get(); }
    CServerStatistics* GetStatisticsPtr() const { return m_pStatistics.get(); }
    CWEBSocket* GetListenSocket() const { return m_pListenSocket.get(); }
    CConnectionThreads& ConnectionThreads() const { return *m_pThreads; }

    // Hit statistics and the start time, as the status page shows them.
    // The decimal count of today (0), this week (1), this month (2) or the
    // total (3); any other value gives its own decimal text.
    std::string Statistics(int nWhich) const;
    void LoadStatCounts(long nToday, long nWeek, long nMonth, long nTotal);
    void GetStatCounts(long& nToday, long& nWeek, long& nMonth, long& nTotal) const;
    // "%b %d, %Y %H:%M:%S" in local time.
    std::string StartDateTime() const;
    // "1 day 02 hours 05 minutes".
    std::string UpTime() const;

    // Largest POST body (bytes) the CGI gateway accepts; a longer one ends
    // the request with no answer.
    void SetCGIMaxBody(unsigned int n) { m_dwCGIMaxBody = n; }
    unsigned int GetCGIMaxBody() const { return m_dwCGIMaxBody; }
    // Most output (bytes) a CGI program may give: past it the program and
    // all it started are stopped and the answer ends there.
    void SetCGIMaxOutput(unsigned long long n) { m_nCGIMaxOutput = n; }
    unsigned long long GetCGIMaxOutput() const { return m_nCGIMaxOutput; }

    // Open connections and per-connection statistics.
    void IncrementCount();
    void DecrementCount();
    // One access log line (no-op while the log is not active).
    void WriteToAccessLog(const std::string& strLine);

    // Builds a record for the status window and delivers it (nothing when no
    // window is set).
    void SendInfo(CInformation& info) const;

    // The host assigns the server name directly.
    std::string m_strServerName;

private:
    std::string m_strConfigFile;
    std::string m_strDefaultFile;
    std::string m_strListenAddress;
    std::time_t m_tStartTime = 0;
    std::string m_strPerlPath;
    unsigned int m_dwCGITimeout = 0;
    unsigned int m_dwCGIMaxBody = 1u << 20;
    unsigned long long m_nCGIMaxOutput = 64ull << 20;
    std::mutex m_logMutex;
    std::unique_ptr<CServerStatistics> m_pStatistics;
    std::string m_strLogDirectory;
    std::string m_strLogFile;
    std::string m_strCGIDirectory = "cgi-bin";
    std::string m_strCGIWinDirectory = "cgi-win";
    std::string m_strCGIDosDirectory;
    std::string m_strCGIFullPath;
    std::string m_strCGIWinFullPath;
    std::string m_strCGIDosFullPath;
    std::string m_strCGITempDirectory;
    std::string m_strConfFullPath;
    std::string m_strRootDirectory;
    std::string m_strServerRoot;
    std::string m_strConfDirectory;
    std::string m_strMapDirectory;
    std::string m_strAdminEmail;
    std::string m_strImagemapConf;
    std::string m_strCompanyName;
    ADDR_TYPE m_eAdminAddrType = ADDR_NONE;
    int m_bDNSEnable = 0;
    int m_bInitialized = 0;
    int m_bLogActive = 0;
    int m_bInternalImagemap = 1;
    int m_bRunning = 0;
    int m_nPort = 80;
    IStatusWindow* m_pStatusWnd = nullptr;
    IStatusWindow* m_pAlarmWnd = nullptr;
    std::unique_ptr<CWEBSocket> m_pListenSocket;
    int m_nDebugLevel = 0;
    // Written twice by every connection: alone on its cache line, so that
    // reading the settings around it does not wait for those writes.
    struct alignas(64) SConnectionCount {
        std::atomic<unsigned int> n{0};
    };
    SConnectionCount m_connections;
    std::unique_ptr<CTypeTable> m_pTypeTable;
    std::unique_ptr<CPageCounter> m_pPageCounter;
    std::unique_ptr<CPathTable> m_pPathTable;
    int m_bUseFile404 = 0;
    std::string m_strFile404;
    std::string m_strFileBusy;
    std::string m_strFileUnavailable;
    int m_bUseAliases = 1;
    int m_bUsePathCache = 1;

    unsigned int m_dwHeaderTimeout = 20000;
    unsigned int m_dwMaxThreads = 2048;
    unsigned int m_dwMinSendBytes = 1024;
    unsigned int m_dwMinSendWindowMs = 30000;
    IClock* m_pClock;
    std::shared_ptr<CConnectionThreads> m_pThreads;
    mutable std::mutex m_tlsMutex;
    std::shared_ptr<CTlsContext> m_pTls;
    // Set once m_pTls is: plain servers take no lock per connection.
    std::atomic<bool> m_bSecure{false};
    std::atomic<int> m_nRedirectHttpsPort{0};
    mutable std::mutex m_handlerMutex;
    std::map<std::string, PathHandler> m_handlers;
    std::map<std::string, PathHandler> m_postHandlers;
    // Whether m_handlers holds any: most servers have none, and then no
    // request needs the lock.
    std::atomic<bool> m_bAnyHandler{false};
    AccessGate m_accessGate;
    // Whether m_accessGate is set, for the same reason.
    std::atomic<bool> m_bAnyGate{false};
    std::vector<std::string> m_trustedProxies; // under m_handlerMutex
    bool m_bLogForwarded = false;
};
