// Small path functions shared by the name builders, the info file and the
// upload. '/' is the separator; at a join a '\' brought by either side is
// accepted as one too, so patterns written with backslashes still join.
#pragma once

#include <string>

// Appends strName to strPath with one '/' between them, unless either side
// already brings a separator there. An empty name leaves the path unchanged.
void AppendPathComponent(std::string& strPath, const std::string& strName);

// Extension of the last path component without its dot ("jpg"); empty when
// there is none or the name ends in a bare dot.
std::string GetFileExtension(const std::string& strPath);

// The last path component, with its extension unless that is a bare dot.
std::string GetFileNameOnly(const std::string& strPath);

// Everything up to and including the last '/'; empty when there is none.
std::string GetDirectoryPart(const std::string& strPath);
