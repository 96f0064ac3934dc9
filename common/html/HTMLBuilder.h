// SPDX-License-Identifier: MIT
// Writes generated HTML one line at a time, each line ended by a single line
// feed, either to a client connection (the server's pages) or to a file (the
// program's web page). The builder never closes or escapes anything itself.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class CHTMLBuilder {
public:
    // Looks a text up in the owner's string table (for WriteStringLine).
    using StringLoader = std::string (*)(int id);

    // File sink: call Open before writing.
    CHTMLBuilder();
    // Connection sink on a connected socket; the socket stays the caller's.
    explicit CHTMLBuilder(int socket, StringLoader loader = nullptr);
    // Connection sink that writes each line through the caller's send (a
    // connection with its own framing, such as TLS): its result as above.
    explicit CHTMLBuilder(std::function<int(const std::string&)> send,
                          StringLoader loader = nullptr);
    ~CHTMLBuilder();
    CHTMLBuilder(const CHTMLBuilder&) = delete;
    CHTMLBuilder& operator=(const CHTMLBuilder&) = delete;

    // Creates or empties the file; 1 on success, 0 on failure.
    int Open(const std::string& path);
    // Flushes and closes the file sink; 1 when everything reached the file.
    int Close();

    // Connection sink: bytes sent or -1. File sink: 1.
    int WriteLine(const std::string& text);
    int WriteStringLine(int id);

    void Title(const std::string& text);
    void Heading(int level, const std::string& text);
    void TableStart(int border, int cellspacing, int cellpadding, int width, int height);
    void Cell(const std::string& content, int align, int valign, int colspan, int rowspan);
    void NumberCell(int number, int align, int valign, int colspan, int rowspan);

    // The word written for an alignment value (empty for unknown values).
    static const char* AlignWord(int value);

private:
    int m_nSocket = -1;
    std::FILE* m_pFile = nullptr;
    StringLoader m_pLoader = nullptr;
    std::function<int(const std::string&)> m_send;
};
