// SPDX-License-Identifier: GPL-3.0-or-later
// Points the module loader at a directory for the rest of a scope.
#pragma once

#include <cstdlib>
#include <string>

class CModuleDirScope {
public:
    explicit CModuleDirScope(const std::string& dir) {
        ::setenv("PICTOVA_MODULE_DIR", dir.c_str(), 1);
    }
    ~CModuleDirScope() { ::unsetenv("PICTOVA_MODULE_DIR"); }
    CModuleDirScope(const CModuleDirScope&) = delete;
    CModuleDirScope& operator=(const CModuleDirScope&) = delete;
};
