// SPDX-License-Identifier: MIT
#include "PasswordPrompt.h"

#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

// One line of standard input, its line end taken off.
bool ReadLine(std::string& strLine) {
    strLine.clear();
    // Fails only when nothing could be read; a last line without a line end still counts.
    if (!std::getline(std::cin, strLine))
        return false;
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    return true;
}

// The prompt goes to stderr, which leaves standard output to the command's own result.
bool AskHidden(const char* pPrompt, std::string& strLine) {
    std::fputs(pPrompt, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool bTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (bTerminal) {
        termios quiet = saved;
        // Only the echo is turned off, so line editing still works. TCSAFLUSH also discards what
        // was typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = ReadLine(strLine);
    if (bTerminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter wasn't echoed, so the line is ended here.
    std::fputs("\n", stderr);
    return ok;
}

} // namespace

bool ReadNewPassword(const std::string& strUser, std::string& strPassword, std::string& strError) {
    if (!::isatty(STDIN_FILENO)) {
        // Without a terminal there is no prompt and no second reading.
        if (!ReadLine(strPassword) || strPassword.empty()) {
            strError = "no password on standard input";
            return false;
        }
        return true;
    }
    std::string again;
    const std::string prompt = "Password for " + strUser + ": ";
    if (!AskHidden(prompt.c_str(), strPassword) || !AskHidden("Again: ", again)) {
        strError = "no password given";
        return false;
    }
    // Compared before the second copy is wiped. Two empty entries do match, so emptiness is tested
    // separately below.
    const bool bSame = strPassword == again;
    sodium_memzero(again.data(), again.size());
    if (!bSame || strPassword.empty()) {
        strError = bSame ? "the password is empty" : "the two passwords differ";
        // Wiped before clear(), which only resets the length and would leave the bytes in memory.
        sodium_memzero(strPassword.data(), strPassword.size());
        strPassword.clear();
        return false;
    }
    return true;
}
