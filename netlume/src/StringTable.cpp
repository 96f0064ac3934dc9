// SPDX-License-Identifier: MIT
#include "StringTable.h"

namespace {
// Holds the server's fixed texts in a constant table and finds them by number. NetlumeString
// searches the table and hands out the stored text itself, while LoadNetlumeString wraps the
// result in a string of its own. Nothing is changed at run time, so both can be called from
// several threads without a lock.
struct SEntry {
    int nId;
    const char* pText;
};

// The identifiers have gaps (16000 is followed by 16002), so they cannot serve as array indexes.
// The redirect texts fit together around a link: the head stops inside the opened HREF quote and
// the middle starts by closing it, so the target goes between them. Status and header lines carry
// no line end of their own.
constexpr SEntry kStrings[] = {
    {IDS_VERSION, "NETLUME Verison 1.0"},
    {IDS_404_TEXT, "<H1>404 Not Found</H1>\n<H2>The requested URL (document) was not found</H2>\n"
                   "<HR>\n<P>\nPelta Web Server for Windows 95 Version 1.0"},
    {IDS_DEFAULT_ROOT, "C:\\Pelta"},
    {IDS_CGI_BIN, "cgi-bin"},
    {IDS_CONF, "conf"},
    {IDS_MAPS, "maps"},
    {IDS_MAP_NO_NAME, "A map name was not detected. Check your HREF and IMG SRC statements in "
                      "your HTML file."},
    {IDS_MAP_NO_COORDINATE, "One of the coordinates for the map position was not received."},
    {IDS_IMAGEMAP_CNF, "imagemap.cnf"},
    {IDS_MAP_NO_CONFIG, "The imagemap configuration file was not found by the server. Ask the "
                        "system administrator for assistance."},
    {IDS_MAP_NAME_UNKNOWN,
     "The map name specified in the HREF statement could not be located in this servers imagemap "
     "configuration file. Please check your reference again or contact this system's WEB "
     "administrator for additional assistance."},
    {IDS_MAP_NO_DEFAULT, "No default location for this mapfile was specified and the coordinates "
                         "couldn't be matched to an identified region."},
    {IDS_MAP_NO_Y, "No Y coordinate position was found in the mapfile."},
    {IDS_MIME_VERSION, "MIME-Version: 1.0"},
    {IDS_STATUS_302, "HTTP/1.0 302 Found"},
    {IDS_SERVER, "Server: Pelta/1.0"},
    {IDS_CONTENT_TYPE_HTML, "Content-Type: text/html"},
    {IDS_REDIRECT_HEAD, "<HTML>\n<HEAD>\n<TITLE>Redirection</TITLE>\n</HEAD>\n<BODY>\n"
                        "<H1>Redirection</H1>\nThis document can be found <A HREF=\""},
    {IDS_REDIRECT_MIDDLE, "\">here.</A><P>\nYou are seeing this message because your browser "
                          "doesn't\nsupport automatic redirection handling.<P>"},
    {IDS_REDIRECT_TAIL, "<HR>\n</BODY>\n</HTML>"},
    {IDS_STATUS_200, "HTTP/1.0 200 OK"},
    {IDS_CGI_WIN, "cgi-win"},
    {IDS_CGI_TMP, "cgi-tmp"},
    {IDS_INDEX_HEAD, "<HTML>\n<H1>Directory Index</H1>\n<HR>\n<PRE>\n"},
    {IDS_INDEX_TAIL, "</PRE>\n</HTML>"},
    {IDS_DOTDOT_REFUSAL,
     "<H1>403 Forbidden</H1>\n<H2>The requested URL (document) was not found</H2>\n<P>\n"
     "This server does not permit URLs containing the characters '..' (don't try to break "
     "in).\n<HR>\n<P>\nVundo WEB Server"},
    {IDS_STATUS_304, "HTTP/1.0 304 Not Modified"},
    {IDS_SERVER_SOFTWARE, "Pelta/1.0 (Windows 95/NT 32-bit version)"},
};
} // namespace

// The search is linear and the first match wins, so a second entry with the same identifier would
// never be found. The pointer refers to a literal: it stays valid for the whole run and must not
// be freed.
const char* NetlumeString(int nId) {
    for (const SEntry& e : kStrings)
        if (e.nId == nId)
            return e.pText;
    // An empty text, not a null pointer, because LoadNetlumeString builds a std::string from the
    // result and that is undefined for null.
    return "";
}

// CStatusPage passes this function to its HTML builder as the source of texts.
std::string LoadNetlumeString(int nId) {
    return NetlumeString(nId);
}
