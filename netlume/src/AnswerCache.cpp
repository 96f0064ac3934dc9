// SPDX-License-Identifier: MIT
#include "AnswerCache.h"

#include <functional>

namespace {
bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether t lies less than nSeconds before tNow (or after it).
bool Recent(const timespec& t, const timespec& tNow, long nSeconds) {
    // Whole seconds and nanoseconds are joined before comparing, so a negative nanosecond part
    // borrows correctly: from 10.9 s to 12.1 s gives 2000000000 - 800000000 = 1.2 s, recent for a
    // limit of 2. A time after tNow gives a negative span and counts as recent too.
    const long long ns = (static_cast<long long>(tNow.tv_sec) - t.tv_sec) * 1000000000LL +
                         (tNow.tv_nsec - t.tv_nsec);
    return ns < nSeconds * 1000000000LL;
}
} // namespace

size_t CAnswerCache::SKeyHash::operator()(const SKey& k) const {
    size_t h = std::hash<std::string>{}(k.strType);
    h ^= std::hash<unsigned long long>{}(k.ino) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<unsigned long long>{}(k.dev) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

size_t CAnswerCache::EntryBytes(const SEntry& e) {
    // The answer, the type twice (list and index), the path and the nodes'
    // bookkeeping.
    constexpr size_t kOverhead = 192;
    // With 1200 bytes of answer, a 9 byte type and a 30 byte path this is 1200 + 18 + 30 + 192 =
    // 1440. The result depends on strPath, so m_nBytes must be adjusted around each change of the
    // path.
    return e.answer->strBytes.size() + 2 * e.key.strType.size() + e.strPath.size() + kOverhead;
}

CAnswerCache::SEntry* CAnswerCache::Current(const struct stat& st, const std::string& strType) {
    auto it = m_index.find(SKey{st.st_dev, st.st_ino, strType});
    if (it == m_index.end())
        return nullptr;
    SEntry& e = *it->second;
    if (e.nSize != st.st_size || !SameTime(e.tModified, st.st_mtim) ||
        !SameTime(e.tChanged, st.st_ctim)) {
        // Changed: what is kept is stale for good.
        m_nBytes -= EntryBytes(e);
        // The list node goes first because its iterator is read from the index entry; e dangles
        // from here on.
        m_lru.erase(it->second);
        m_index.erase(it);
        return nullptr;
    }
    // Splicing relinks the node without copying it, so the iterator held in m_index stays valid.
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return &m_lru.front();
}

CAnswerCache::AnswerPtr CAnswerCache::Find(const struct stat& st, const std::string& strType,
                                           const std::string& strPath) {
    std::lock_guard lock(m_mutex);
    SEntry* e = Current(st, strType);
    if (!e)
        return nullptr;
    // Taken before Trim, which may drop this very entry if the new path takes the total over the
    // limit.
    AnswerPtr answer = e->answer;
    if (!strPath.empty() && e->strPath != strPath) {
        m_nBytes -= EntryBytes(*e);
        e->strPath = strPath;
        m_nBytes += EntryBytes(*e);
        Trim();
    }
    return answer;
}

CAnswerCache::AnswerPtr CAnswerCache::FindAt(const struct stat& st, const std::string& strType,
                                             const std::string& strPath) {
    if (strPath.empty())
        return nullptr;
    std::lock_guard lock(m_mutex);
    SEntry* e = Current(st, strType);
    // Even when the path differs, Current has already moved the entry to the front.
    return e && e->strPath == strPath ? e->answer : nullptr;
}

std::string CAnswerCache::PathKey(const std::string& strBase, const std::string& strRelative) {
    // No file name holds a zero byte.
    std::string key = strBase;
    // Keeps "/a" with "b/c" apart from "/a/b" with "c".
    key += '\0';
    key += strRelative;
    return key;
}

bool CAnswerCache::Keeps(const struct stat& st, const timespec& tNow) {
    return st.st_size <= kMaxBody && !Recent(st.st_mtim, tNow, kSettleSeconds) &&
           !Recent(st.st_ctim, tNow, kSettleSeconds);
}

void CAnswerCache::Store(const struct stat& st, const std::string& strType, AnswerPtr answer,
                         const timespec& tNow, std::string strPath) {
    // The length must match st exactly: a 150 byte header and a 1000 byte file need 1150 bytes, so
    // a short read is not kept.
    if (!answer || !Keeps(st, tNow) ||
        answer->strBytes.size() != answer->nHeader + static_cast<size_t>(st.st_size))
        return;
    SEntry entry{SKey{st.st_dev, st.st_ino, strType},
                 st.st_size,
                 st.st_mtim,
                 st.st_ctim,
                 std::move(answer),
                 std::move(strPath)};
    const size_t nBytes = EntryBytes(entry);
    std::lock_guard lock(m_mutex);
    // An entry over the byte limit is refused up front; once at the front of the list, it would
    // make Trim evict all others before it.
    if (nBytes > m_nMaxBytes || m_nMaxEntries == 0)
        return;
    auto it = m_index.find(entry.key);
    // An old entry for the key must go first, since emplace does not overwrite and would leave the
    // new node unindexed.
    if (it != m_index.end()) {
        m_nBytes -= EntryBytes(*it->second);
        m_lru.erase(it->second);
        m_index.erase(it);
    }
    m_lru.push_front(std::move(entry));
    m_index.emplace(m_lru.front().key, m_lru.begin());
    m_nBytes += nBytes;
    Trim();
}

void CAnswerCache::SetLimits(size_t nEntries, size_t nBytes) {
    std::lock_guard lock(m_mutex);
    m_nMaxEntries = nEntries;
    m_nMaxBytes = nBytes;
    Trim();
}

size_t CAnswerCache::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_index.size();
}

size_t CAnswerCache::Bytes() const {
    std::lock_guard lock(m_mutex);
    return m_nBytes;
}

void CAnswerCache::Trim() {
    while (!m_lru.empty() && (m_index.size() > m_nMaxEntries || m_nBytes > m_nMaxBytes)) {
        m_nBytes -= EntryBytes(m_lru.back());
        // The key lives in the list node, so the index entry is erased before the node.
        m_index.erase(m_lru.back().key);
        m_lru.pop_back();
    }
}
