// SPDX-License-Identifier: MIT
// Whole answers (header and body) of small files, kept by the file they were
// read from (device, inode) and the type they were sent as. An answer is
// handed out only while the file's size and its modification and change
// times, to the nanosecond, are those it was read with; a file changed in
// the last two seconds is not kept at all, since its times may not have
// moved yet for a change still to come. The cache is bounded in entries and
// bytes; the least recently used answer goes first, so no mix of files grows
// it further.
//
// An answer also remembers the last path (base directory and the path
// beneath it) that a safe open proved leads to its file. A request for that
// path may then be answered after a mere stat of the path: the file found
// there is the same one, unchanged (same device, inode, size and times; a
// rename, link, unlink or change of mode moves the change time), so the
// bytes are those a safe open would send.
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
    // when there is none or the file has changed since. A non-empty strPath
    // (see PathKey) is the path the file was just opened safely by.
    AnswerPtr Find(const struct stat& st, const std::string& strType,
                   const std::string& strPath = {});
    // The answer kept for the file that st describes, found by stat at
    // strPath, only when strPath is the path recorded for it.
    AnswerPtr FindAt(const struct stat& st, const std::string& strType, const std::string& strPath);
    // The path key of a file beneath a base directory.
    static std::string PathKey(const std::string& strBase, const std::string& strRelative);
    // Whether an answer read now (real time) from the file described by st
    // would be kept: not larger than kMaxBody, not changed within
    // kSettleSeconds.
    static bool Keeps(const struct stat& st, const timespec& tNow);
    // Keeps an answer read from the file described by st when Keeps allows.
    void Store(const struct stat& st, const std::string& strType, AnswerPtr answer,
               const timespec& tNow, std::string strPath = {});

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
        std::string strPath;
    };
    // The entry for st and strType, if it still holds (a stale one is
    // dropped); under the lock.
    SEntry* Current(const struct stat& st, const std::string& strType);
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
