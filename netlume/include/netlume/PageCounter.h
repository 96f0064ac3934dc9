// SPDX-License-Identifier: MIT
// The server's list of page counters. The library adds none itself and
// serves no counter images; a host keeps its counters here, and whatever is
// still in the list when the server object goes is destroyed with it.
#pragma once

#include "netlume/Export.h"

#include <memory>
#include <string>
#include <vector>

// One counter of the list: a name (a page, say) and its count.
class CCounterObject {
public:
    explicit CCounterObject(std::string strName) : m_strName(std::move(strName)) {}
    virtual ~CCounterObject();

    std::string m_strName;
    long m_nCount = 0;
};

class CPageCounter {
public:
    CPageCounter() = default;
    ~CPageCounter();
    CPageCounter(const CPageCounter&) = delete;
    CPageCounter& operator=(const CPageCounter&) = delete;

    // The list takes the counter over.
    void Add(std::unique_ptr<CCounterObject> pCounter);
    // The named counter plus one, a new counter at 1 when there is none.
    long Increment(const std::string& strName);
    // The named counter's count; -1 when there is none.
    long Count(const std::string& strName) const;
    size_t Size() const;

private:
    std::vector<std::unique_ptr<CCounterObject>> m_counters;
};
