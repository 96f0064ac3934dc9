// SPDX-License-Identifier: GPL-3.0-or-later
// The path functions of the program: joins and the parts of a file name.
// '/' is the separator; at a join a '\' brought by either side is accepted
// as one too, so patterns written with backslashes still join.
#pragma once

#include <string>

// strPath and strName with one '/' between them, unless either side already
// brings a separator there. An empty name leaves the path unchanged.
std::string JoinPath(const std::string& strPath, const std::string& strName);

// Extension of the last path component without its dot ("jpg"); empty when
// there is none or the name ends in a bare dot.
std::string GetFileExtension(const std::string& strPath);

// The last path component, with its extension unless that is a bare dot.
std::string GetFileNameOnly(const std::string& strPath);

// The last path component without its extension ("capture"); a name that is
// all extension (".profile") is kept whole.
std::string GetBaseName(const std::string& strPath);

// Everything up to and including the last '/'; empty when there is none.
std::string GetDirectoryPart(const std::string& strPath);
