// SPDX-License-Identifier: MIT
// The daily access log: file names and line format. The server object
// writes the lines under its log lock.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

class CAccessLog {
public:
    // strDirectory + "/" + "www-access." + the local date as "%b%d%y".
    static std::string FileName(const std::string& strDirectory, const std::tm& tm);
    // What a client sent, made safe for a log line: control bytes, bytes of
    // 0x7F and above, the double quote and the backslash become \xHH, so a
    // line can neither be split nor draw over the terminal that shows it,
    // and a parser always finds the quoted field's end.
    static std::string Escape(std::string_view text);
    // "HOST - - [dd/Mon/yyyy:HH:MM:SS - 0700] \"REQUEST\" STATUS SIZE" with
    // HOST and REQUEST escaped; the zone is always the fixed "- 0700".
    static std::string FormatLine(const std::string& strHost, const std::tm& tm,
                                  const std::string& strRequestLine, int nStatus, long long nSize);
    // Opens (or creates) the file, appends the line and a line feed, closes
    // it; false when the line could not be written.
    static bool Append(const std::string& strPath, const std::string& strLine);
};
