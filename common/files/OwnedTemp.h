// SPDX-License-Identifier: GPL-3.0-or-later
// Names of the program's own temporary files. Each carries the id of the
// process that made it ("<name>-pictova-<pid>-<unique>", maybe ending in
// ".tmp"), so that a later start can tell what a killed or crashed process
// left behind from the files of one still at work.
#pragma once

#include <string>

// "-pictova-<pid>-": put between the name a temporary file stands for and
// its unique part.
std::string OwnedTempTag();

// The id of the process whose tag the file name carries; 0 when it carries
// none (names of other programs, of the user, or of older versions).
long OwnedTempOwner(const std::string& strFileName);

// A temporary is left behind only once it has not been written for this
// long: a process id says nothing across PID namespaces (containers sharing
// a folder), where a writer still at work may look gone.
inline constexpr int kStaleTemporarySeconds = 10 * 60;

// Removes from strDir the plain files of this user whose names carry the
// tag of a process that no longer runs and that were last modified more than
// kStaleTemporarySeconds ago; nothing else is touched, and subdirectories are
// not entered. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& strDir);

// Whether the sweep that strStampFile records is due again: the stamp is
// missing or older than kStaleTemporarySeconds (or in the future). A due
// sweep is stamped now. Nothing younger than that age is ever removed, so a
// program started every minute need not read its directories (the shared
// temporary one among them) at every start: a leftover goes at most one
// more such age later.
bool StaleSweepIsDue(const std::string& strStampFile);
