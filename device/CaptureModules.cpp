// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureModules.h"

#include <system_error>

ICaptureModule* CCaptureModules::Find(const std::string& strName, std::string& error) {
    if (auto found = m_modules.find(strName); found != m_modules.end())
        return found->second.pModule;
    SModule module;
    CaptureModuleFactory factory = nullptr;
    if (!module.loader.OpenModule(strName, kCaptureModuleVersion) ||
        !module.loader.Bind({CModuleLoader::Symbol(kCaptureModuleFactory, factory)}) || !factory) {
        error = module.loader.Error();
        return nullptr;
    }
    module.pModule = factory();
    if (!module.pModule) {
        error = CModuleLoader::ModulePath(strName).string() + " made no module object";
        return nullptr;
    }
    return m_modules.emplace(strName, std::move(module)).first->second.pModule;
}

bool CCaptureModules::IsInstalled(const std::string& strName) {
    std::error_code ec;
    return std::filesystem::exists(CModuleLoader::ModulePath(strName), ec);
}
