// A scratch directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class CScratchDir {
public:
    CScratchDir() {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "requests-XXXXXX").string();
        m_strPath = ::mkdtemp(strTemplate.data());
    }
    ~CScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_strPath, ec);
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::string& Dir() const { return m_strPath; }
    std::string Path(const std::string& strName) const { return m_strPath + "/" + strName; }
    void Write(const std::string& strName, const std::string& strText) const {
        std::ofstream(Path(strName), std::ios::binary) << strText;
    }
    std::string Read(const std::string& strName) const {
        std::ifstream in(Path(strName), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_strPath;
};
