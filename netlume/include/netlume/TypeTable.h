// SPDX-License-Identifier: MIT
// Extension (without the dot, case counts) to MIME type.
#pragma once

#include "netlume/Export.h"

#include <map>
#include <shared_mutex>
#include <string>

class CTypeTable {
public:
    CTypeTable();

    // The live table's type, else "application/octet-stream".
    std::string Lookup(const std::string& strExtension) const;
    void Add(const std::string& strExtension, const std::string& strType);
    // True when the live table names a type for the extension.
    bool Contains(const std::string& strExtension) const;
    void Clear();
    // Replaces the caller's map with the built-in list; returns its size.
    unsigned int GetDefaults(std::map<std::string, std::string>& out) const;

private:
    // Looked up by every answer, changed rarely: readers share it.
    mutable std::shared_mutex m_mutex;
    std::map<std::string, std::string> m_live;
    std::map<std::string, std::string> m_defaults;
};
