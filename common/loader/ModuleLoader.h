// SPDX-License-Identifier: GPL-3.0-or-later
// Binds a shared library at run time: an optional system library by its
// soname (a feature that works without it), or one of the program's own
// modules by name from the module directory, whose version must be the one
// the program was built with. Every failure is one line in Error().
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

class CModuleLoader {
public:
    // Every module exports `const uint32_t pictova_module_version`.
    static constexpr const char* kVersionSymbol = "pictova_module_version";

    // One entry of a symbol table: the name and where its address goes.
    struct SSymbol {
        const char* pszName;
        void** ppSlot;
    };
    // An entry for a function pointer (POSIX gives function and data
    // pointers one representation, which dlsym relies on too).
    template <typename T> static SSymbol Symbol(const char* pszName, T*& slot) {
        return {pszName, reinterpret_cast<void**>(&slot)};
    }

    CModuleLoader() = default;
    ~CModuleLoader();
    CModuleLoader(const CModuleLoader&) = delete;
    CModuleLoader& operator=(const CModuleLoader&) = delete;
    CModuleLoader(CModuleLoader&& other) noexcept;
    CModuleLoader& operator=(CModuleLoader&& other) noexcept;

    // A library by soname ("libsystemd.so.0") or path.
    bool OpenLibrary(const std::string& strSoname);
    // The module `strName` (file strName.so in ModuleDirectory()), which must
    // export kVersionSymbol equal to nVersion. A module stays mapped until the
    // process ends: its libraries may keep threads and exit handlers.
    bool OpenModule(const std::string& strName, uint32_t nVersion);
    // Fills every slot of the table, or none: when a name is missing every
    // slot is cleared and Error() names all that are missing.
    bool Bind(std::initializer_list<SSymbol> table);
    // One symbol's address, or null.
    void* Find(const char* pszName) const;

    bool IsOpen() const { return m_pHandle != nullptr; }
    // Why the last Open or Bind failed, one line without a trailing stop.
    const std::string& Error() const { return m_strError; }
    void Close();

    // $PICTOVA_MODULE_DIR when set, else the install's module directory
    // beside the running program (so a relocated install or the build tree
    // finds its own modules).
    static std::filesystem::path ModuleDirectory();
    static std::filesystem::path ModulePath(const std::string& strName);

private:
    void* m_pHandle = nullptr;
    std::string m_strName;
    std::string m_strError;
};
