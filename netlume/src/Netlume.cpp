// SPDX-License-Identifier: MIT
#include "netlume/Netlume.h"

#include "Clock.h"
#include "ConnectionThreads.h"
#include "PathOps.h"
#include "ServerStatistics.h"
#include "StringTable.h"
#include "TlsTransport.h"
#include "Trace.h"
#include "netlume/PageCounter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <sstream>

// Keeps the server's settings and takes its listening socket through set-up, start and stop.
// Initialize creates the socket object and the default directories; InitializeServer opens the
// socket, and StartServer calls it when that has not been done, so Initialize has to come first.
// Handlers, the access gate and the proxy list are shared with other threads under one mutex, with
// atomic flags that spare lookups the lock while nothing is registered. Start, stop and connection
// counts are reported through SendInfo to the status window, if one is set.
void SocketThread(CWEBSocket* pConnection, bool bGathered);
CWEBSocket* AcceptConnection(CWEBSocket* pListen, CConnectionThreads& threads);
CHeaderGatherer::EAccept AcceptInLoop(CWEBSocket* pListen, CConnectionThreads& threads,
                                      CWEBSocket*& pConnection);

namespace {
constexpr unsigned int kStopWaitMs = 2000;

// Directory names compared with URLs are lower-cased; full paths keep their
// case (file names on this system are case-sensitive).
std::string DirectoryName(const std::string& strPath) {
    // "/srv/www/CGI-Bin/" gives "cgi-bin". The loop leaves the last character in place, so "/"
    // stays "/" and then yields an empty name.
    std::string trimmed = strPath;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    const size_t sep = trimmed.find_last_of("/\\");
    return ToLower(sep == std::string::npos ? trimmed : trimmed.substr(sep + 1));
}
} // namespace

CNetlume::CNetlume()
    : m_pStatistics(std::make_unique<CServerStatistics>(SystemClock().Now())),
      m_pTypeTable(std::make_unique<CTypeTable>()),
      m_pPageCounter(std::make_unique<CPageCounter>()),
      m_pPathTable(std::make_unique<CPathTable>()), m_pClock(&SystemClock()),
      m_pThreads(
          std::make_shared<CConnectionThreads>(&SocketThread, &AcceptConnection, &AcceptInLoop)) {}

// Stopping comes first, so that the wait for running requests in StopServer is over before the
// idle threads are released.
CNetlume::~CNetlume() {
    if (m_bRunning)
        StopServer();
    m_bRunning = 0;
    m_pThreads->ReleaseIdle();
}

// Null goes back to the system clock. The clock is not owned here and must outlive its use by the
// server.
void CNetlume::SetClock(IClock* pClock) {
    m_pClock = pClock ? pClock : &SystemClock();
}

// Port 0 keeps the port set before. The directories assigned here overwrite earlier settings, so
// the setters for them belong after this call.
int CNetlume::Initialize(int nPort) {
    if (nPort != 0)
        m_nPort = nPort;
    // Linked at once so that its set-up traces follow this server's debug
    // level (a host may silence them and report failures itself).
    m_pListenSocket = std::make_unique<CWEBSocket>(-1, this);
    m_strCGIDirectory = NetlumeString(IDS_CGI_BIN);
    m_strCGIWinDirectory = NetlumeString(IDS_CGI_WIN);
    m_strCGITempDirectory = NetlumeString(IDS_CGI_TMP);
    m_strRootDirectory = NetlumeString(IDS_DEFAULT_ROOT);
    // Derived from the default root once; SetDocumentRoot does not recompute them, only
    // SetCGIDirectory and SetCGIWinDirectory replace them.
    m_strCGIFullPath = AppendWithSeparator(m_strRootDirectory, m_strCGIDirectory);
    m_strCGIWinFullPath = AppendWithSeparator(m_strRootDirectory, m_strCGIWinDirectory);
    m_strConfDirectory = NetlumeString(IDS_CONF);
    m_strMapDirectory = NetlumeString(IDS_MAPS);
    m_strImagemapConf = NetlumeString(IDS_IMAGEMAP_CNF);
    return 1;
}

WEB_RET CNetlume::InitializeServer() {
    if (m_bRunning)
        return WEB_ALREADY_RUNNING;
    // Without a call to Initialize there is no socket object yet.
    if (!m_pListenSocket)
        return WEB_SOCKET_FAILED;
    // Closing first lets this run again on a socket left open by an earlier set-up, for instance
    // with another port.
    m_pListenSocket->Close();
    m_pListenSocket->SetBindAddress(m_strListenAddress);
    if (!m_pListenSocket->Create(m_nPort))
        return WEB_SOCKET_FAILED;
    if (!m_pListenSocket->Listen()) {
        m_pListenSocket->Close();
        return WEB_LISTEN_FAILED;
    }
    m_pListenSocket->SetNetlumePtr(this);
    // Set only after Create and Listen have both succeeded, as StartServer skips the set-up when
    // it finds this flag.
    m_bInitialized = 1;
    return WEB_OK;
}

bool CNetlume::SetCertificate(const std::string& strCertFile, const std::string& strKeyFile,
                              std::string& strError) {
    // Loading is done outside the lock, so connections asking for the context do not wait for the
    // files. On failure the context in use stays in place and strError goes back to the caller.
    std::shared_ptr<CTlsContext> pContext = CTlsContext::Load(strCertFile, strKeyFile, strError);
    if (!pContext)
        return false;
    std::lock_guard lock(m_tlsMutex);
    // Connections that already fetched the old context keep it alive through their shared pointer;
    // later ones get the new one.
    m_pTls = std::move(pContext);
    m_bSecure = true;
    return true;
}

// Loads the pair only for its error text and drops the context, so the certificate in use is not
// touched.
std::string CNetlume::CertificateProblem(const std::string& strCertFile,
                                         const std::string& strKeyFile) {
    std::string strError;
    CTlsContext::Load(strCertFile, strKeyFile, strError);
    return strError;
}

bool CNetlume::TlsAvailable() {
    return CTlsContext::Available();
}

// Null means plain HTTP. The copy of the shared pointer is made under the lock and stays valid if
// SetCertificate replaces the context afterwards.
std::shared_ptr<CTlsContext> CNetlume::TlsContext() const {
    if (!IsSecure())
        return nullptr;
    std::lock_guard lock(m_tlsMutex);
    return m_pTls;
}

WEB_RET CNetlume::StartServer() {
    if (m_bRunning)
        return WEB_ALREADY_RUNNING;
    if (!m_bInitialized && InitializeServer() != WEB_OK)
        return WEB_INIT_FAILED;
    if (!m_pListenSocket->CreateAcceptThread()) {
        // Its socket may be shut down: the next start sets it up afresh.
        m_pListenSocket->Close();
        m_bInitialized = 0;
        return WEB_THREAD_FAILED;
    }
    m_bRunning = 1;
    CInformation info;
    info.m_nType = INFO_SERVER_STARTED;
    SendInfo(info);
    m_tStartTime = m_pClock->Now();
    return WEB_OK;
}

// Stopping a stopped server is no error. Accepting ends before the wait, so that new clients do
// not prolong it, and the stop is reported before the last requests have finished.
WEB_RET CNetlume::StopServer() {
    if (!m_bRunning)
        return WEB_OK;
    m_bRunning = 0;
    m_pListenSocket->StopServer();
    CInformation info;
    info.m_nType = INFO_SERVER_STOPPED;
    SendInfo(info);
    // Give the requests in flight up to two seconds to finish.
    m_pThreads->WaitIdle(kStopWaitMs);
    // Makes the next StartServer run InitializeServer again, which picks up a changed port or
    // listen address.
    m_bInitialized = 0;
    return WEB_OK;
}

std::string CNetlume::VersionString() const {
    return NetlumeString(IDS_VERSION);
}

// Read when InitializeServer creates the socket, so a running server keeps its port until it is
// stopped and started again.
WEB_RET CNetlume::SetPort(int nPort) {
    m_nPort = nPort;
    return WEB_OK;
}

WEB_RET CNetlume::SetDocumentRoot(const std::string& strPath) {
    m_strRootDirectory = strPath;
    // The path table keeps a root of its own for resolving URLs; both have to change together.
    m_pPathTable->SetRoot(strPath);
    return WEB_OK;
}

WEB_RET CNetlume::SetServerRoot(const std::string& strPath) {
    m_strServerRoot = strPath;
    return WEB_OK;
}

WEB_RET CNetlume::SetCGIDirectory(const std::string& strPath) {
    m_strCGIFullPath = strPath;
    // The full path keeps its case for file access, while the last component is lower-cased for
    // comparison with URLs.
    m_strCGIDirectory = DirectoryName(strPath);
    return WEB_OK;
}

WEB_RET CNetlume::SetCGIWinDirectory(const std::string& strPath) {
    m_strCGIWinFullPath = strPath;
    m_strCGIWinDirectory = DirectoryName(strPath);
    return WEB_OK;
}

WEB_RET CNetlume::SetCGIDosDirectory(const std::string& strPath) {
    m_strCGIDosFullPath = strPath;
    m_strCGIDosDirectory = DirectoryName(strPath);
    return WEB_OK;
}

WEB_RET CNetlume::SetConfDirectory(const std::string& strPath) {
    m_strConfFullPath = strPath;
    m_strConfDirectory = DirectoryName(strPath);
    return WEB_OK;
}

WEB_RET CNetlume::SetLogDirectory(const std::string& strPath) {
    m_strLogDirectory = strPath;
    return WEB_OK;
}

WEB_RET CNetlume::SetMapDirectory(const std::string& strPath) {
    m_strMapDirectory = strPath;
    return WEB_OK;
}

WEB_RET CNetlume::ActivateLogFile(int bActive) {
    m_bLogActive = bActive;
    return WEB_OK;
}

// The window is not owned. Null turns the reports off, since SendInfo then drops them.
WEB_RET CNetlume::SetStatusInfoWnd(IStatusWindow* pWnd) {
    m_pStatusWnd = pWnd;
    return WEB_OK;
}

WEB_RET CNetlume::SetAlarmStatusWnd(IStatusWindow* pWnd) {
    m_pAlarmWnd = pWnd;
    return WEB_OK;
}

WEB_RET CNetlume::SetAdminEmailAddr(const std::string& strAddr, ADDR_TYPE eType) {
    m_strAdminEmail = strAddr;
    m_eAdminAddrType = eType;
    return WEB_OK;
}

WEB_RET CNetlume::SetCompanyName(const std::string& strName) {
    m_strCompanyName = strName;
    return WEB_OK;
}

void CNetlume::SetUsePathCache(int b) {
    m_bUsePathCache = b;
    m_pPathTable->SetUseCache(b);
}

void CNetlume::AddPathTableEntry(const std::string& strEntry) {
    m_pPathTable->AddEntry(strEntry);
}

void CNetlume::ClearPathTable() {
    m_pPathTable->Clear();
}

void CNetlume::AddMIMEType(const std::string& strExtension, const std::string& strType) {
    m_pTypeTable->Add(strExtension, strType);
}

void CNetlume::ClearMIMETable() {
    m_pTypeTable->Clear();
}

// An empty handler removes the entry for the path; another one replaces what was there.
void CNetlume::SetPathHandler(const std::string& strPath, PathHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    if (handler)
        m_handlers[strPath] = std::move(handler);
    else
        m_handlers.erase(strPath);
    // One flag covers both maps. Were only this map counted, removing the last path handler would
    // also hide the POST handlers from FindPostHandler.
    m_bAnyHandler.store(!m_handlers.empty() || !m_postHandlers.empty(), std::memory_order_release);
}

void CNetlume::SetPostHandler(const std::string& strPath, PathHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    if (handler)
        m_postHandlers[strPath] = std::move(handler);
    else
        m_postHandlers.erase(strPath);
    m_bAnyHandler.store(!m_handlers.empty() || !m_postHandlers.empty(), std::memory_order_release);
}

void CNetlume::SetAccessGate(AccessGate gate) {
    std::lock_guard lock(m_handlerMutex);
    // Tested before the move, which leaves gate in an unspecified state. A reader that already
    // sees the flag waits for the mutex and so gets the new gate.
    m_bAnyGate.store(static_cast<bool>(gate), std::memory_order_release);
    m_accessGate = std::move(gate);
}

// Returns a copy, so the gate is called without the lock held; an empty one means that no gate is
// set.
AccessGate CNetlume::GetAccessGate() const {
    if (!m_bAnyGate.load(std::memory_order_acquire))
        return {};
    std::lock_guard lock(m_handlerMutex);
    return m_accessGate;
}

// The new list is built without the lock and then swapped in as a whole, so IsTrustedProxy sees
// either the old list or the new one.
void CNetlume::SetTrustedProxies(const std::string& strAddresses, bool bUseInLog) {
    std::vector<std::string> addresses;
    size_t start = 0;
    while ((start = strAddresses.find_first_not_of(" \t,", start)) != std::string::npos) {
        const size_t end = std::min(strAddresses.find_first_of(" \t,", start), strAddresses.size());
        // Compared as the connection's address is written: canonical text.
        const std::string word = strAddresses.substr(start, end - start);
        unsigned char bytes[sizeof(in6_addr)];
        char text[INET6_ADDRSTRLEN] = "";
        if (inet_pton(AF_INET, word.c_str(), bytes) == 1)
            inet_ntop(AF_INET, bytes, text, sizeof text);
        else if (inet_pton(AF_INET6, word.c_str(), bytes) == 1)
            inet_ntop(AF_INET6, bytes, text, sizeof text);
        if (*text)
            addresses.emplace_back(text);
        start = end;
    }
    std::lock_guard lock(m_handlerMutex);
    m_trustedProxies = std::move(addresses);
    m_bLogForwarded = bUseInLog;
}

// Compares text only, so the address must be in the canonical form that inet_ntop writes.
bool CNetlume::IsTrustedProxy(const std::string& strAddress) const {
    std::lock_guard lock(m_handlerMutex);
    return std::find(m_trustedProxies.begin(), m_trustedProxies.end(), strAddress) !=
           m_trustedProxies.end();
}

bool CNetlume::LogsForwardedAddress() const {
    std::lock_guard lock(m_handlerMutex);
    return m_bLogForwarded;
}

// The handler is copied out under the lock, so it can run without it and survives a removal in the
// meantime. An empty result means none is registered.
PathHandler CNetlume::FindPathHandler(const std::string& strPath) const {
    if (!m_bAnyHandler.load(std::memory_order_acquire))
        return {};
    std::lock_guard lock(m_handlerMutex);
    const auto it = m_handlers.find(strPath);
    return it == m_handlers.end() ? PathHandler() : it->second;
}

PathHandler CNetlume::FindPostHandler(const std::string& strPath) const {
    // The flag is shared with the path handlers, so when set it does not promise a POST handler;
    // the lookup decides.
    if (!m_bAnyHandler.load(std::memory_order_acquire))
        return {};
    std::lock_guard lock(m_handlerMutex);
    const auto it = m_postHandlers.find(strPath);
    return it == m_postHandlers.end() ? PathHandler() : it->second;
}

// Returns the number of extensions added, or -1 when the file cannot be opened. The line
// "text/html html htm # pages" adds two if neither is known yet.
int CNetlume::LoadMIMETypes(const std::string& strPath) {
    std::ifstream in(strPath);
    if (!in)
        return -1;
    int nAdded = 0;
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string type;
        std::string extension;
        // Skips blank lines and those whose first word has no slash and so is no MIME type.
        if (!(words >> type) || type.find('/') == std::string::npos)
            continue;
        while (words >> extension) {
            // Types already in the table win over the file, and skipped extensions are not
            // counted.
            if (m_pTypeTable->Contains(extension))
                continue;
            AddMIMEType(extension, type);
            ++nAdded;
        }
    }
    return nAdded;
}

unsigned int CNetlume::GetDefaultMIMETypes(std::map<std::string, std::string>& out) const {
    return m_pTypeTable->GetDefaults(out);
}

std::string CNetlume::GetServerName() const {
    return m_strServerName.empty() ? "localhost" : m_strServerName;
}

std::string CNetlume::GetCompanyName() const {
    return m_strCompanyName.empty() ? "not specified" : m_strCompanyName;
}

void CNetlume::IncrementCount() {
    // The result of this very increment is kept for the report; reading the counter again could
    // show the change of another thread.
    const unsigned int n = ++m_connections.n;
    m_pStatistics->Hit(*m_pClock);
    if (m_pStatusWnd) {
        CInformation info;
        info.m_nType = INFO_CONNECTIONS;
        info.m_nCount = static_cast<int>(n);
        SendInfo(info);
    }
}

// Pairs with one IncrementCount; an extra call at zero would wrap the unsigned count. The
// statistics are left alone, as they record hits and not open connections.
void CNetlume::DecrementCount() {
    const unsigned int n = --m_connections.n;
    if (m_pStatusWnd) {
        CInformation info;
        info.m_nType = INFO_CONNECTIONS;
        info.m_nCount = static_cast<int>(n);
        SendInfo(info);
    }
}

void CNetlume::SendInfo(CInformation& info) const {
    // Read once into a local, so that the test and the use see the same window even if the setting
    // changes in between.
    IStatusWindow* pWnd = m_pStatusWnd;
    if (!pWnd)
        return;
    info.SetDestHwnd(pWnd);
    info.SendMsgToClient();
}
