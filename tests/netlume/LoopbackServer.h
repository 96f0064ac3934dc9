// SPDX-License-Identifier: MIT
// A Netlume server on a free loopback port over a scratch directory, and
// raw-byte clients for it.
#pragma once

#include "ReservedPort.h"
#include "netlume/Netlume.h"

#include <string>

// Waits (bounded) until the server counts nConnections open connections.
bool WaitForConnections(CNetlume& server, unsigned int nConnections);

class CLoopbackServer {
public:
    // Creates the scratch tree: root/ (the document root), work/ (anything
    // else a test needs). The server is configured but not started.
    CLoopbackServer();
    ~CLoopbackServer();

    // Starts on a port reserved for this server's life (a restart finds it
    // free); false when it could not.
    bool Start();
    int Port() const { return m_nPort; }

    // Sends the bytes, then (when bHalfClose) closes the sending side, and
    // returns everything the server sent until it closed the connection.
    std::string Exchange(const std::string& strRequest, bool bHalfClose = true) const;
    // "GET <path> HTTP/1.0" with a blank line.
    std::string Get(const std::string& strPath) const;
    // Waits (bounded) until every conversation has ended. The end of an
    // answer reaches the client before the server writes its log line or
    // status record, so a test reading those waits here first.
    bool Settle() { return WaitForConnections(m_server, 0); }

    // A connected socket, or -1.
    int Connect() const;
    // Reads until the server closes (bounded by a generous safety limit).
    static std::string ReadAll(int fd);

    // Writes a file below the scratch directory (parents created).
    std::string WriteFile(const std::string& strRelative, const std::string& strContent,
                          int nMode = 0644) const;
    std::string Path(const std::string& strRelative) const { return m_strDir + "/" + strRelative; }
    std::string Root() const { return Path("root"); }

    CNetlume m_server;

private:
    std::string m_strDir;
    CReservedPort m_port;
    int m_nPort = 0;
};

// The body of an answer: what follows the first blank line.
std::string BodyOf(const std::string& strAnswer);
