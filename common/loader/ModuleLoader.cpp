// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModuleLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace {

std::string DlError(const std::string& fallback) {
    const char* pszError = ::dlerror();
    return pszError ? pszError : fallback;
}

} // namespace

CModuleLoader::~CModuleLoader() {
    Close();
}

CModuleLoader::CModuleLoader(CModuleLoader&& other) noexcept
    : m_pHandle(std::exchange(other.m_pHandle, nullptr)), m_strName(std::move(other.m_strName)),
      m_strError(std::move(other.m_strError)) {}

CModuleLoader& CModuleLoader::operator=(CModuleLoader&& other) noexcept {
    if (this != &other) {
        Close();
        m_pHandle = std::exchange(other.m_pHandle, nullptr);
        m_strName = std::move(other.m_strName);
        m_strError = std::move(other.m_strError);
    }
    return *this;
}

void CModuleLoader::Close() {
    if (m_pHandle)
        ::dlclose(m_pHandle);
    m_pHandle = nullptr;
}

bool CModuleLoader::OpenLibrary(const std::string& strSoname) {
    Close();
    m_strName = strSoname;
    m_strError.clear();
    ::dlerror();
    m_pHandle = ::dlopen(strSoname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_pHandle) {
        m_strError = DlError(strSoname + ": cannot be opened");
        return false;
    }
    return true;
}

bool CModuleLoader::OpenModule(const std::string& strName, uint32_t nVersion) {
    Close();
    const std::filesystem::path path = ModulePath(strName);
    m_strName = path.string();
    m_strError.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        m_strError = "not installed: no " + m_strName;
        return false;
    }
    ::dlerror();
    m_pHandle = ::dlopen(m_strName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_pHandle) {
        m_strError = DlError(m_strName + ": cannot be opened");
        return false;
    }
    const auto* pVersion = static_cast<const uint32_t*>(Find(kVersionSymbol));
    if (!pVersion) {
        m_strError = m_strName + " is not a pictova module (no " + kVersionSymbol + ")";
    } else if (*pVersion != nVersion) {
        m_strError = m_strName + " is module version " + std::to_string(*pVersion) +
                     ", this program needs version " + std::to_string(nVersion);
    } else {
        return true;
    }
    Close();
    return false;
}

bool CModuleLoader::Bind(std::initializer_list<SSymbol> table) {
    if (!m_pHandle) {
        m_strError = "no library is open";
        return false;
    }
    std::string strMissing;
    for (const SSymbol& symbol : table) {
        *symbol.ppSlot = Find(symbol.pszName);
        if (!*symbol.ppSlot)
            strMissing += (strMissing.empty() ? "" : ", ") + std::string(symbol.pszName);
    }
    if (strMissing.empty())
        return true;
    for (const SSymbol& symbol : table)
        *symbol.ppSlot = nullptr;
    m_strError = m_strName + " lacks " + strMissing;
    return false;
}

void* CModuleLoader::Find(const char* pszName) const {
    return m_pHandle ? ::dlsym(m_pHandle, pszName) : nullptr;
}

std::filesystem::path CModuleLoader::ModuleDirectory() {
    if (const char* pszDir = std::getenv("PICTOVA_MODULE_DIR"); pszDir && *pszDir)
        return pszDir;
    const std::filesystem::path subdir = PICTOVA_MODULE_SUBDIR;
    if (subdir.is_absolute())
        return subdir;
    // <prefix>/bin/pictova -> <prefix>/<libdir>/pictova/modules; the build
    // tree lays its modules out the same way beside app/.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return subdir;
    return self.parent_path().parent_path() / subdir;
}

std::filesystem::path CModuleLoader::ModulePath(const std::string& strName) {
    return ModuleDirectory() / (strName + ".so");
}
