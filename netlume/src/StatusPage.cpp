// SPDX-License-Identifier: MIT
#include "StatusPage.h"

#include "Clock.h"
#include "HTMLBuilder.h"
#include "HttpDate.h"
#include "StringTable.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <string>

// Writes an HTTP answer whose HTML table shows the state of the server. The constructor only keeps
// references and settings, so the socket and the server must outlive the object. Send then does
// the work in one pass: header lines, an early end for a HEAD request, and the table with values
// fetched from the server as it goes. Nothing is collected into one snapshot, so the figures can
// come from slightly different moments.
CStatusPage::CStatusPage(CWEBSocket& socket, CNetlume& server, int nRefreshSeconds, bool bHeadOnly)
    : m_socket(socket), m_server(server), m_nRefresh(nRefreshSeconds), m_bHeadOnly(bHeadOnly) {}

void CStatusPage::Send() {
    // On a secure connection the lines must go through SendString, because text written to the
    // bare socket would bypass TLS and break the stream. The lambda holds this, which is fine as
    // the builder lives only inside this call.
    CHTMLBuilder html =
        m_socket.IsSecure()
            ? CHTMLBuilder([this](const std::string& line) { return m_socket.SendString(line); },
                           &LoadNetlumeString)
            : CHTMLBuilder(static_cast<int>(m_socket.GetSocket()), &LoadNetlumeString);
    html.WriteStringLine(IDS_STATUS_200);
    html.WriteStringLine(IDS_MIME_VERSION);
    html.WriteStringLine(IDS_SERVER);
    html.WriteLine("Date: " + FormatDateLine(m_server.Clock().Now()));
    // The extra newline makes the empty line that HTTP needs between header and body. It is
    // written before the HEAD check, so that answer ends properly too.
    html.WriteLine("Content-type: text/html\n");
    if (m_bHeadOnly)
        return;

    html.WriteLine("<HTML>");
    if (m_nRefresh != 0)
        html.WriteLine("<META HTTP-EQUIV=\"Refresh\" CONTENT=" + std::to_string(m_nRefresh) + ">");
    html.Title("PELTA Status Information");
    html.Heading(1, "Web Server Status");
    html.WriteLine("<HR>");
    html.WriteLine("<CENTER>");
    html.TableStart(1, 1, 4, 0, 0);

    struct SRow {
        const char* pLabel;
        std::string strValue;
    };
    const SRow about[] = {
        {"Server name:", m_server.GetServerName()},
        {"Company:", m_server.GetCompanyName()},
        {"Server started:", m_server.StartDateTime()},
        {"Uptime:", m_server.UpTime()},
    };
    html.WriteLine("<TR>");
    html.Cell("<B>Pelta Status</B>", 2, 2, 3, 1);
    html.WriteLine("</TR>");
    for (const SRow& row : about) {
        html.WriteLine("<TR>");
        html.Cell(row.pLabel, 0, 2, 1, 1);
        html.Cell(row.strValue, 0, 2, 2, 1);
        html.WriteLine("</TR>");
    }

    html.WriteLine("<TR>");
    html.Cell("<B>Statistics</B>", 0, 4, 1, 5);
    html.Cell("Current connections:", 0, 2, 1, 1);
    html.NumberCell(static_cast<int>(m_server.ConnectionCount()), 0, 2, 1, 1);
    html.WriteLine("</TR>");
    const char* const hits[] = {
        "Hits today:", "Hits this week:", "Hits this month:", "Hits total:"};
    // The loop index is also the WHICH value, so the labels must stay in the order today, week,
    // month, total. Each call locks by itself, so a hit arriving between two rows shows only in
    // the later ones.
    for (int which = 0; which < 4; ++which) {
        html.WriteLine("<TR>");
        html.Cell(hits[which], 0, 2, 1, 1);
        html.Cell(m_server.Statistics(which), 0, 2, 1, 1);
        html.WriteLine("</TR>");
    }

    html.WriteLine("</TABLE>");
    html.WriteLine("</CENTER>");
    html.WriteLine("<HR>");
    html.WriteLine("<P><I>Pelta/1.0 web server at " + m_server.GetServerName() + "</I></P>");
    html.WriteLine("</HTML>");
}
