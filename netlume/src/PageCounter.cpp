// SPDX-License-Identifier: MIT
#include "netlume/PageCounter.h"

#include <mutex>

namespace {
// One lock for the page counters of every server in the process.
std::mutex g_pageCounterLock;
} // namespace

CCounterObject::~CCounterObject() = default;

// Emptied under the lock, since the members themselves are destroyed only after it has been
// released.
CPageCounter::~CPageCounter() {
    std::lock_guard lock(g_pageCounterLock);
    m_counters.clear();
}

// Null is refused because the searches dereference each entry unchecked.
void CPageCounter::Add(std::unique_ptr<CCounterObject> pCounter) {
    if (!pCounter)
        return;
    std::lock_guard lock(g_pageCounterLock);
    m_counters.push_back(std::move(pCounter));
}

// An unknown name is added and starts at 1. Search and insertion share one lock, so two threads
// cannot both add the same name.
long CPageCounter::Increment(const std::string& strName) {
    std::lock_guard lock(g_pageCounterLock);
    for (auto& p : m_counters)
        if (p->m_strName == strName)
            return ++p->m_nCount;
    m_counters.push_back(std::make_unique<CCounterObject>(strName));
    return m_counters.back()->m_nCount = 1;
}

// Returns -1 for an unknown name, which sets it apart from a counter standing at 0.
long CPageCounter::Count(const std::string& strName) const {
    std::lock_guard lock(g_pageCounterLock);
    for (const auto& p : m_counters)
        if (p->m_strName == strName)
            return p->m_nCount;
    return -1;
}

size_t CPageCounter::Size() const {
    std::lock_guard lock(g_pageCounterLock);
    return m_counters.size();
}
