// The page counter list. Filled in with the status page.
#pragma once

#include <map>
#include <mutex>
#include <string>

class CPageCounter {
public:
    CPageCounter() = default;

private:
    std::mutex m_mutex;
    std::map<std::string, long> m_counts;
};
