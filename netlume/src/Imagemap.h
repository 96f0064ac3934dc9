// SPDX-License-Identifier: MIT
// One server-side image map request: finds the map file for the map name,
// tests the click against it and answers with a redirect or the mapping
// error page.
#pragma once

#include <functional>
#include <string>

class CNetlume;
class CWEBSocket;

class CImagemap {
public:
    // Opens a relative path beneath a directory descriptor (read-only);
    // -1 when it cannot, or when the path would lead outside.
    using Opener = std::function<int(int nBaseFd, const std::string& strRelative)>;

    // strRest is "MAPNAME?X,Y", as it follows the program in the URL;
    // strUrlPath is the request's URL path, which error pages name (never a
    // local path).
    CImagemap(CWEBSocket& socket, CNetlume& server, const std::string& strRest,
              const std::string& strUrlPath, Opener opener);

    void Run();
    // The request's Host header, for the location of relative targets.
    void SetHostHeader(const std::string& str) { m_strHostHeader = str; }
    // A HEAD: every answer is its header alone.
    void SetHeadOnly(bool bHeadOnly) { m_bHeadOnly = bHeadOnly; }

    // "HTTP/1.0 302 Found" with the location of the target and a small page.
    void SendRedirect(const std::string& strTarget);
    // The mapping error page (status 200) with the message.
    void SendError(const std::string& strMessage);

private:
    // Finds and opens the map file (fd -1 when it cannot be opened); false
    // when an error page has been sent instead.
    bool OpenMapFile(int& fd);

    CWEBSocket& m_socket;
    CNetlume& m_server;
    Opener m_opener;
    std::string m_strMapName;
    std::string m_strCoordinates;
    std::string m_strConfigPath;
    std::string m_strMapPath;
    bool m_bHeadOnly = false;
    std::string m_strHostHeader;
    std::string m_strUrlPath;
    int m_nX = 0;
    int m_nY = 0;
};
