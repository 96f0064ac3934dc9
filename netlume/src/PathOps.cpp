#include "PathOps.h"

#include <cctype>
#include <cstring>

std::string GetField(const std::string& strText, int nField, char cDelimiter) {
    if (nField < 1)
        return {};
    size_t start = 0;
    for (int i = 1; i < nField; ++i) {
        size_t next = strText.find(cDelimiter, start);
        // A delimiter as the very last character belongs to the last field.
        if (next == std::string::npos || next + 1 >= strText.size())
            return {};
        start = next + 1;
    }
    size_t end = strText.find(cDelimiter, start);
    if (end == std::string::npos || end + 1 == strText.size())
        return strText.substr(start);
    return strText.substr(start, end - start);
}

std::string AppendWithSeparator(const std::string& strPath, const std::string& strName) {
    if (strName.empty())
        return strPath;
    const bool bPathEnds = !strPath.empty() && strPath.back() == '/';
    const bool bNameStarts = strName.front() == '/';
    if (bPathEnds && bNameStarts)
        return strPath + strName.substr(1);
    if (bPathEnds || bNameStarts)
        return strPath + strName;
    return strPath + "/" + strName;
}

std::string JoinPath(const std::string& strPath, const std::string& strName) {
    if (strName.empty())
        return strPath;
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    if ((!strPath.empty() && isSep(strPath.back())) || isSep(strName.front()))
        return strPath + strName;
    return strPath + "/" + strName;
}

std::string LastComponent(const std::string& strPath) {
    size_t slash = strPath.find_last_of('/');
    return slash == std::string::npos ? strPath : strPath.substr(slash + 1);
}

std::string PathExtension(const std::string& strPath) {
    std::string name = LastComponent(strPath);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ToLower(std::string str) {
    for (char& c : str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return str;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(const std::string& strText, const char* pPrefix) {
    return strncasecmp(strText.c_str(), pPrefix, std::strlen(pPrefix)) == 0;
}
