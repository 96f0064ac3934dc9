// SPDX-License-Identifier: GPL-3.0-or-later
// The capture modules the layer has opened, each once: a module stays loaded
// while the layer lives, since the sources it made run its code.
#pragma once

#include "CaptureModule.h"
#include "ModuleLoader.h"

#include <map>
#include <string>

class CCaptureModules {
public:
    // The module's object, or null with the reason (one line) in `error`:
    // not installed, not a module, another version, no factory.
    ICaptureModule* Find(const std::string& strName, std::string& error);
    // Whether the module's file is there at all, without opening it.
    static bool IsInstalled(const std::string& strName);

private:
    struct SModule {
        CModuleLoader loader;
        ICaptureModule* pModule = nullptr;
    };
    std::map<std::string, SModule> m_modules;
};
