// SPDX-License-Identifier: GPL-3.0-or-later
// Where a run keeps its scratch files (the grab file Pictova.BMP or
// Pictova.JPG, the save files Pictova.GIF, .JPG, .PNG): scratch/PROFILE in
// the program directory, never the current directory (a start from a menu
// would write into the home directory). One per profile, so two runs of
// different profiles in one program directory (two services) never share a
// grab file.
#pragma once

#include <string>

// The directory for the profile, made (mode 0700) when missing; ends with
// '/'. Empty, with *pstrError set, when it cannot be made.
std::string MakeScratchDirectory(const std::string& strProgramDir, const std::string& strProfile,
                                 std::string* pstrError);
