// SPDX-License-Identifier: GPL-3.0-or-later
// A scratch directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

class CTempDir {
public:
    explicit CTempDir(const std::string& strPrefix = "pictova") {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / (strPrefix + "-XXXXXX")).string();
        if (::mkdtemp(strTemplate.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch directory from " + strTemplate);
        m_strRoot = strTemplate;
    }
    ~CTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_strRoot, ec);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The directory without a trailing '/'.
    const std::string& Root() const { return m_strRoot; }
    // The directory with a trailing '/', as the program directory is held.
    std::string Dir() const { return m_strRoot + "/"; }
    std::string Path(const std::string& strName) const { return m_strRoot + "/" + strName; }
    // Creates the subdirectory (and its parents) and returns its path.
    std::string MakeDir(const std::string& strName) const {
        std::filesystem::create_directories(Path(strName));
        return Path(strName);
    }

    // Removes everything inside; the directory itself stays.
    void Clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(m_strRoot))
            std::filesystem::remove_all(entry.path());
    }

    void Write(const std::string& strName, const std::string& strBytes) const {
        std::ofstream(Path(strName), std::ios::binary) << strBytes;
    }
    std::string Read(const std::string& strName) const { return ReadFile(Path(strName)); }
    bool Exists(const std::string& strName) const { return std::filesystem::exists(Path(strName)); }
    // Names in the directory, to show that nothing was left behind.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_strRoot))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The whole file; empty when it cannot be read.
    static std::string ReadFile(const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_strRoot;
};
