// SPDX-License-Identifier: MIT
#include "netlume/PathTable.h"

#include "AnswerCache.h"
#include "PathOps.h"

#include "Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string StripLeadingSlashes(const std::string& str) {
    size_t i = str.find_first_not_of('/');
    return i == std::string::npos ? std::string() : str.substr(i);
}

SResolvedPath Beneath(const std::string& strBase, const std::string& strRest) {
    SResolvedPath r;
    r.strBase = strBase;
    r.strFullPath = AppendWithSeparator(strBase, strRest);
    r.strRelative = StripLeadingSlashes(strRest);
    return r;
}

// What one cached resolution costs: its texts and a fair share for the list
// node, the map node and the string headers.
size_t EntryBytes(const std::string& strUrlPath, const SResolvedPath& r) {
    constexpr size_t kOverhead = 256;
    return 2 * strUrlPath.size() + r.strFullPath.size() + r.strBase.size() +
           r.strRelative.size() + kOverhead;
}
} // namespace

CPathTable::CPathTable() : m_pAnswers(std::make_unique<CAnswerCache>()) {}

CPathTable::~CPathTable() {
    for (auto& [path, base] : m_bases)
        close(base.fd);
    for (const SRetired& r : m_retired)
        close(r.fd);
}

void CPathTable::AddEntry(const std::string& strEntry) {
    std::string alias = GetField(strEntry, 1, '~');
    std::string dir = GetField(strEntry, 2, '~');
    std::lock_guard lock(m_mutex);
    m_aliases[alias] = dir;
}

void CPathTable::Clear() {
    std::lock_guard lock(m_mutex);
    m_aliases.clear();
    m_cache.clear();
    m_lru.clear();
    m_nCacheBytes = 0;
}

void CPathTable::SetRoot(const std::string& strRoot) {
    std::lock_guard lock(m_mutex);
    m_strRoot = strRoot;
    m_aliases["/"] = strRoot;
}

std::string CPathTable::GetRoot() const {
    std::shared_lock lock(m_mutex);
    return m_strRoot;
}

void CPathTable::SetUseCache(int bUse) {
    std::lock_guard lock(m_mutex);
    m_bCacheEnabled = bUse;
}

int CPathTable::UseCache() const {
    std::shared_lock lock(m_mutex);
    return m_bCacheEnabled;
}

size_t CPathTable::CacheSize() const {
    std::lock_guard lock(m_mutex);
    return m_cache.size();
}

size_t CPathTable::CacheBytes() const {
    std::lock_guard lock(m_mutex);
    return m_nCacheBytes;
}

void CPathTable::SetCacheLimits(size_t nEntries, size_t nBytes) {
    std::lock_guard lock(m_mutex);
    m_nMaxEntries = nEntries;
    m_nMaxBytes = nBytes;
    CacheTrim();
}

void CPathTable::CacheTrim() {
    while (!m_lru.empty() && (m_cache.size() > m_nMaxEntries || m_nCacheBytes > m_nMaxBytes)) {
        const SCached& last = m_lru.back();
        m_nCacheBytes -= EntryBytes(last.strUrlPath, last.resolved);
        m_cache.erase(last.strUrlPath);
        m_lru.pop_back();
    }
}

void CPathTable::CacheInsert(const std::string& strUrlPath, const SResolvedPath& resolved) {
    const size_t nBytes = EntryBytes(strUrlPath, resolved);
    if (nBytes > m_nMaxBytes || m_nMaxEntries == 0)
        return;
    m_lru.push_front(SCached{strUrlPath, resolved});
    m_cache[strUrlPath] = m_lru.begin();
    m_nCacheBytes += nBytes;
    CacheTrim();
}

SResolvedPath CPathTable::Resolve(const std::string& strUrlPath) {
    const size_t p = strUrlPath.size() > 1 ? strUrlPath.find('/', 1) : std::string::npos;
    if (p == std::string::npos) {
        // A path directly below the root: never cached, the aliases only read.
        std::shared_lock lock(m_mutex);
        auto root = m_aliases.find("/");
        const std::string base = root == m_aliases.end() ? std::string() : root->second;
        return Beneath(base, strUrlPath.size() > 1 ? strUrlPath.substr(1) : std::string());
    }
    std::lock_guard lock(m_mutex);
    if (m_bCacheEnabled) {
        auto it = m_cache.find(strUrlPath);
        if (it != m_cache.end()) {
            m_lru.splice(m_lru.begin(), m_lru, it->second);
            return it->second->resolved;
        }
    }
    const std::string head = strUrlPath.substr(0, p);
    auto alias = m_aliases.find(head);
    SResolvedPath r;
    if (alias == m_aliases.end()) {
        r = Beneath(m_strRoot, strUrlPath);
    } else {
        r = Beneath(alias->second, strUrlPath.substr(p + 1));
    }
    if (m_bCacheEnabled)
        CacheInsert(strUrlPath, r);
    return r;
}

SResolvedPath CPathTable::ResolvePlain(const std::string& strUrlPath) const {
    std::shared_lock lock(m_mutex);
    SResolvedPath r;
    r.strBase = m_strRoot;
    r.strFullPath = JoinPath(m_strRoot, strUrlPath);
    r.strRelative = StripLeadingSlashes(strUrlPath);
    return r;
}

int CPathTable::BaseDescriptor(const std::string& strBase) {
    return BaseDescriptor(strBase, SystemClock().GetTickCount());
}

int CPathTable::BaseDescriptor(const std::string& strBase, uint32_t nNowTicks) {
    if (strBase.empty())
        return -1; // no root configured: nothing is served
    constexpr uint32_t kRecheckMs = 1000;
    constexpr uint32_t kRetiredMs = 60000;
    {
        std::shared_lock shared(m_baseMutex);
        auto it = m_bases.find(strBase);
        if (it != m_bases.end() && nNowTicks - it->second.nChecked < kRecheckMs)
            return it->second.fd;
    }
    std::lock_guard lock(m_baseMutex);
    std::erase_if(m_retired, [&](const SRetired& r) {
        if (nNowTicks - r.nSince < kRetiredMs)
            return false;
        close(r.fd);
        return true;
    });
    auto it = m_bases.find(strBase);
    if (it != m_bases.end()) {
        SBase& base = it->second;
        if (nNowTicks - base.nChecked < kRecheckMs)
            return base.fd;
        base.nChecked = nNowTicks;
        struct stat byPath {
        }, held{};
        if (stat(strBase.c_str(), &byPath) == 0 && fstat(base.fd, &held) == 0 &&
            byPath.st_dev == held.st_dev && byPath.st_ino == held.st_ino)
            return base.fd;
        m_retired.push_back(SRetired{base.fd, nNowTicks});
        m_bases.erase(it);
    }
    const int fd = open(strBase.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        m_bases[strBase] = SBase{fd, nNowTicks};
    return fd;
}
