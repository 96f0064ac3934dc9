// SPDX-License-Identifier: MIT
// The built-in "~status" page: server name, company, start time, uptime,
// open connections and hit counts, written through the HTML builder's
// connection sink.
#pragma once

class CNetlume;
class CWEBSocket;

class CStatusPage {
public:
    // nRefreshSeconds 0 writes no refresh line; bHeadOnly (a HEAD) sends the
    // header alone.
    CStatusPage(CWEBSocket& socket, CNetlume& server, int nRefreshSeconds, bool bHeadOnly);

    // The whole answer, header included.
    void Send();

private:
    CWEBSocket& m_socket;
    CNetlume& m_server;
    int m_nRefresh;
    bool m_bHeadOnly;
};
