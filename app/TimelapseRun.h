// SPDX-License-Identifier: GPL-3.0-or-later
// pictova --timelapse FROM TO --output FILE: a film of the pictures already
// stored, found in the output directory by the profile's name pattern.
#pragma once

#include "CommandLine.h"

#include <ctime>
#include <string>

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM", local time: the first second it names
// (bEnd false) or the last (bEnd true, so a day or a minute is included
// whole). False when the text is not one of the two forms.
bool ParseFilmTime(const std::string& strText, bool bEnd, time_t& t);

// The film from the pictures taken (modified) from FROM to TO, in time
// order, with the profile's Timelapse frame rate, codec and quality; a
// picture of another size is scaled to the first's. 0 when the film was
// written; 1 when there was no picture or the film could not be made.
int RunTimelapse(const CAppOptions& options);
