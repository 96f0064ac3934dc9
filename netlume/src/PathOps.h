// SPDX-License-Identifier: MIT
// Text and path helpers shared by the conversation's pieces.
#pragma once

#include <string>

// Field n (from 1) of a text split at single delimiters; empty when missing.
// A delimiter that ends the text stays part of the last field.
std::string GetField(const std::string& strText, int nField, char cDelimiter);

// Appends a name so that exactly one '/' stands between the two.
std::string AppendWithSeparator(const std::string& strPath, const std::string& strName);
// Appends a name, adding '/' only when neither side brings '/' or '\'.
std::string JoinPath(const std::string& strPath, const std::string& strName);
// Extension of the last component without the dot, or empty.
std::string PathExtension(const std::string& strPath);
// Last component (name and extension).
std::string LastComponent(const std::string& strPath);

std::string ToLower(std::string str);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& strText, const char* pPrefix);

// "host[:port]" for the Location of a redirect. A Host header that is a plain
// host name, IPv4 address or [IPv6] address, with an optional port, is used
// exactly as the client gave it: without a port it reached us on the
// scheme's own (a router may forward port 80 to ours). Any other Host value
// (or none) gives the configured server name with the server's port, added
// when bPortAlways is set or it is not 80.
std::string RedirectAuthority(const std::string& strHostHeader, const std::string& strServerName,
                              int nPort, bool bPortAlways);
// The same for a redirect from plain HTTP to the HTTPS port: a Host without
// a port keeps none (the client came in on the scheme's own port, so it
// goes on at 443, which a router forwards to ours); one with a port, or the
// server name, gets nHttpsPort (unless it is 443).
std::string SecureAuthority(const std::string& strHostHeader, const std::string& strServerName,
                            int nHttpsPort);

struct sockaddr_storage;
// A peer's address as text; an IPv4 client of a dual-stack socket in dotted
// form.
std::string PeerAddressText(const sockaddr_storage& peer);
