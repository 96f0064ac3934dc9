// SPDX-License-Identifier: MIT
// URL heads to directories (aliases) and the cache of resolved URL paths.
// The cache is bounded in entries and bytes; the least recently used
// resolution goes first, so no mix of requests grows it further.
// A resolution also names the directory it lies beneath, so that the file is
// opened relative to that directory and nothing outside it can be reached.
#pragma once

#include "netlume/Export.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CAnswerCache;

struct SResolvedPath {
    std::string strFullPath; // what the URL path stands for
    std::string strBase;     // the root or alias directory it lies beneath
    std::string strRelative; // strFullPath below strBase, no leading '/'
};

class CPathTable {
public:
    CPathTable();
    ~CPathTable();
    CPathTable(const CPathTable&) = delete;
    CPathTable& operator=(const CPathTable&) = delete;

    // "HEAD~DIR": alias HEAD (e.g. "/pics") maps to DIR, replacing an older one.
    void AddEntry(const std::string& strEntry);
    // Empties the aliases (root entry included) and the cache.
    void Clear();
    void SetRoot(const std::string& strRoot);
    std::string GetRoot() const;
    void SetUseCache(int bUse);
    int UseCache() const;

    // Resolves a URL path ('/' separators, query removed) through the aliases.
    SResolvedPath Resolve(const std::string& strUrlPath);
    // Without aliases: the root joined with the URL path.
    SResolvedPath ResolvePlain(const std::string& strUrlPath) const;

    // A directory descriptor (O_PATH) for a base, kept open; -1 if the
    // directory cannot be opened now. Once a second (by nNowTicks, in ms) the
    // path is checked again, so a directory replaced under the same name is
    // followed. The descriptor of a replaced directory stays open for a
    // minute more: a request that was handed it may still be using it, and
    // its number must not come back as another file meanwhile.
    int BaseDescriptor(const std::string& strBase);
    int BaseDescriptor(const std::string& strBase, uint32_t nNowTicks);

    // Bounds of the cache: at most nEntries resolutions holding at most
    // nBytes of text (keys and paths with their bookkeeping).
    static constexpr size_t kDefaultCacheEntries = 4096;
    static constexpr size_t kDefaultCacheBytes = 1 << 20;
    void SetCacheLimits(size_t nEntries, size_t nBytes);
    size_t CacheSize() const;
    size_t CacheBytes() const;

    // Whole answers of small files, by the file they were read from.
    CAnswerCache& Answers() const { return *m_pAnswers; }

private:
    // Aliases and cache; readers of the aliases alone share it.
    mutable std::shared_mutex m_mutex;
    // The base descriptors, apart: every answer asks for one.
    mutable std::shared_mutex m_baseMutex;
    std::map<std::string, std::string> m_aliases;
    struct SCached {
        std::string strUrlPath;
        SResolvedPath resolved;
    };
    // Most recently used first.
    std::list<SCached> m_lru;
    std::unordered_map<std::string, std::list<SCached>::iterator> m_cache;
    size_t m_nCacheBytes = 0;
    size_t m_nMaxEntries = kDefaultCacheEntries;
    size_t m_nMaxBytes = kDefaultCacheBytes;
    void CacheInsert(const std::string& strUrlPath, const SResolvedPath& resolved);
    void CacheTrim();
    struct SBase {
        int fd = -1;
        uint32_t nChecked = 0;
    };
    std::map<std::string, SBase> m_bases;
    struct SRetired {
        int fd;
        uint32_t nSince;
    };
    std::vector<SRetired> m_retired;
    std::string m_strRoot;
    int m_bCacheEnabled = 1;
    std::unique_ptr<CAnswerCache> m_pAnswers;
};
