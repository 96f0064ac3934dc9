// SPDX-License-Identifier: MIT
#include "HTMLBuilder.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace {
// Formats HTML fragments and passes each through WriteLine, which sends it to the socket if there
// is one and otherwise writes it to the open file. Texts are inserted as given, so callers escape
// them beforehand. With the file sink, write errors surface only in the result of Close, while the
// socket sink reports them from WriteLine.
constexpr int kSendTimeoutMs = 15000;
}

CHTMLBuilder::CHTMLBuilder() = default;

CHTMLBuilder::CHTMLBuilder(int socket, StringLoader loader)
    : m_nSocket(socket), m_pLoader(loader) {}

CHTMLBuilder::CHTMLBuilder(std::function<int(const std::string&)> send, StringLoader loader)
    : m_pLoader(loader), m_send(std::move(send)) {}

CHTMLBuilder::~CHTMLBuilder() {
    Close();
}

int CHTMLBuilder::Open(const std::string& path) {
    // A file still open from an earlier call is closed first, so its stream is not leaked.
    Close();
    m_pFile = std::fopen(path.c_str(), "wb");
    return m_pFile ? 1 : 0;
}

int CHTMLBuilder::Close() {
    if (!m_pFile)
        return 1;
    // The error flag has to be read before fclose, which ends the stream. In the next line fclose
    // stands first so that it runs even after an earlier error.
    bool ok = std::ferror(m_pFile) == 0;
    ok = std::fclose(m_pFile) == 0 && ok;
    m_pFile = nullptr;
    return ok ? 1 : 0;
}

int CHTMLBuilder::WriteLine(const std::string& text) {
    std::string line = text;
    line += '\n';
    if (m_send)
        return m_send(line);
    if (m_nSocket >= 0) {
        timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
        if (setsockopt(m_nSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
            return -1;
        return static_cast<int>(send(m_nSocket, line.data(), line.size(), MSG_NOSIGNAL));
    }
    if (m_pFile)
        std::fwrite(line.data(), 1, line.size(), m_pFile);
    return 1;
}

int CHTMLBuilder::WriteStringLine(int id) {
    // Without a loader an empty line is written.
    return WriteLine(m_pLoader ? m_pLoader(id) : std::string());
}

// Horizontal and vertical words share one numbering, so Cell uses this for both attributes.
const char* CHTMLBuilder::AlignWord(int value) {
    switch (value) {
    case 0:
        return "LEFT";
    case 1:
    case 2:
        return "CENTER";
    case 3:
        return "RIGHT";
    case 4:
        return "TOP";
    case 5:
        return "BOTTOM";
    default:
        return "";
    }
}

void CHTMLBuilder::Title(const std::string& text) {
    WriteLine("<TITLE>" + text + "</TITLE>");
}

void CHTMLBuilder::Heading(int level, const std::string& text) {
    const std::string n = std::to_string(level);
    WriteLine("<H" + n + ">" + text + "</H" + n + ">");
}

void CHTMLBuilder::TableStart(int border, int cellspacing, int cellpadding, int width, int height) {
    std::string line = "\n<TABLE border=" + std::to_string(border) +
                       " cellspacing=" + std::to_string(cellspacing) +
                       " cellpadding=" + std::to_string(cellpadding) + " ";
    // A width or height of 0 leaves the attribute out and the size to the browser.
    if (width != 0)
        line += "width=" + std::to_string(width) + " ";
    if (height != 0)
        line += "height=" + std::to_string(height) + " ";
    line += ">\n";
    WriteLine(line);
}

void CHTMLBuilder::Cell(const std::string& content, int align, int valign, int colspan,
                        int rowspan) {
    WriteLine(std::string("<TD align=") + AlignWord(align) + " valign=" + AlignWord(valign) +
              " colspan=" + std::to_string(colspan) + " rowspan=" + std::to_string(rowspan) + ">");
    WriteLine(content);
    WriteLine("</TD>");
}

void CHTMLBuilder::NumberCell(int number, int align, int valign, int colspan, int rowspan) {
    Cell(std::to_string(number), align, valign, colspan, rowspan);
}
