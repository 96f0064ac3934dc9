// SPDX-License-Identifier: MIT
// Whole answers (header and body) of small files, kept by the file they were
// read from (device, inode) and the type they were sent as. An answer is
// handed out only while the file's size and its modification and change
// times, to the nanosecond, are those it was read with; a file changed in
// the last two seconds is not kept at all, since its times may not have
// moved yet for a change still to come. The cache is bounded in entries and
// bytes; the least recently used answer goes first, so no mix of files grows
// it further.
#pragma once

#include <cstddef>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

class CAnswerCache {
public:
    // An answer and where its header ends (a HEAD request gets that much).
    struct SAnswer {
        std::string strBytes;
        size_t nHeader = 0;
    };
    using AnswerPtr = std::shared_ptr<const SAnswer>;

    static constexpr size_t kDefaultEntries = 1024;
    static constexpr size_t kDefaultBytes = 4 << 20;
    // Files up to this size are answered from memory.
    static constexpr long long kMaxBody = 64 * 1024;
    // A file whose times are closer than this to now is not kept.
    static constexpr long kSettleSeconds = 2;

    // The answer kept for the file described by st, sent as strType; null
    // when there is none or the file has changed since.
    AnswerPtr Find(const struct stat& st, const std::string& strType);
    // Whether an answer read now (real time) from the file described by st
    // would be kept: not larger than kMaxBody, not changed within
    // kSettleSeconds.
    static bool Keeps(const struct stat& st, const timespec& tNow);
    // Keeps an answer read from the file described by st when Keeps allows.
    void Store(const struct stat& st, const std::string& strType, AnswerPtr answer,
               const timespec& tNow);

    void SetLimits(size_t nEntries, size_t nBytes);
    size_t Entries() const;
    size_t Bytes() const;

private:
    struct SKey {
        dev_t dev;
        ino_t ino;
        std::string strType;
        bool operator==(const SKey&) const = default;
    };
    struct SKeyHash {
        size_t operator()(const SKey& k) const;
    };
    struct SEntry {
        SKey key;
        off_t nSize;
        timespec tModified;
        timespec tChanged;
        AnswerPtr answer;
    };
    static size_t EntryBytes(const SEntry& e);
    void Trim();

    mutable std::mutex m_mutex;
    // Most recently used first.
    std::list<SEntry> m_lru;
    std::unordered_map<SKey, std::list<SEntry>::iterator, SKeyHash> m_index;
    size_t m_nBytes = 0;
    size_t m_nMaxEntries = kDefaultEntries;
    size_t m_nMaxBytes = kDefaultBytes;
};
