// SPDX-License-Identifier: GPL-3.0-or-later
// Setting the clock from a time page. Two kinds of page are understood: a
// page that states the current Universal Time as text (its Universal Time
// line is read into month, day, year, hour, minute and second), and, when a
// page holds no such line, any web server's answer, whose Date header says
// when it was sent ("Sun, 03 Jan 2027 04:50:07 GMT"). The clock is set
// through an IClockSetter.
#pragma once

#include "ClockSetter.h"

#include <string>

enum class EClockSync {
    Updated,    // the clock was set
    NoAnswer,   // the page could not be fetched, or was empty
    NoTimeLine, // no line carries Universal Time
    Unreadable, // the chosen line has too few words, or a number without digits
    Refused,    // the system did not accept the time (see nError)
};

struct SClockSyncResult {
    EClockSync eResult = EClockSync::NoAnswer;
    SSystemTime time; // what the page said, once a line was read
    int nError = 0;   // errno from the setter when Refused
};

// Finds the Universal Time line of a page and reads it. The line is the
// first one with ':' after its start, not starting with "Time", and with
// "Universal" after its start; its words (split at blanks, '.', ',', ':'
// and tabs) are: anything, month name, day, year, hour, minute, second.
// Numbers are read from their leading digits ("17," is 17); a word with no
// leading digit where a number belongs makes the line unreadable rather
// than setting the clock to a made-up 0. A month name that is none of the
// twelve three-letter abbreviations reads as January.
// Returns Updated when *pTime was filled, else NoAnswer, NoTimeLine or
// Unreadable.
EClockSync ReadTimePage(const std::string& strPage, SSystemTime* pTime);

// Reads an HTTP Date header in its RFC 7231 form, "Sun, 03 Jan 2027
// 04:50:07 GMT" (the weekday is not checked). Updated when *pTime was
// filled, NoAnswer for an empty header, else Unreadable.
EClockSync ReadDateHeader(const std::string& strDate, SSystemTime* pTime);

// Reads strPage, or when it is not empty but holds no Universal Time line
// the answer's Date header strDate, and sets the clock from it. Returns 1 when the clock was
// set, else 0; *pResult, when given, says why.
int SyncClockFromResponse(const std::string& strPage, IClockSetter& setter,
                          SClockSyncResult* pResult = nullptr, const std::string& strDate = {});

// Fetches strUrl (no proxy) and sets the clock from it: 1 when set, else 0
// and the clock is untouched. Blocks the calling thread for the fetch.
int SyncClockFromTimePage(const std::string& strUrl);
int SyncClockFromTimePage(const std::string& strUrl, IClockSetter& setter,
                          SClockSyncResult* pResult = nullptr);

// ---- The texts of the time-synchronisation page's two buttons. ----

enum class EMessageIcon { None, Information, Exclamation };

struct SUserMessage {
    std::string strText;
    std::string strTitle;
    EMessageIcon eIcon = EMessageIcon::None;
};

// The time lines of a page as the Test button shows them: for each line
// with ':' and "Time" after its start, its words 1 to 5 (split at blanks
// and tabs) joined by blanks, and a line feed. Lines with fewer than six
// words are left out.
std::string GetTimePageLines(const std::string& strPage);

// Test: fetch strUrl and show its time lines, without setting anything; a
// page without any shows the answer's Date header as "Date: ...".
SUserMessage TestTimePage(const std::string& strUrl);
SUserMessage TestTimePageResponse(const std::string& strPage, const std::string& strDate = {});

// Get && Set: synchronise now and say how it went.
SUserMessage GetAndSetClock(const std::string& strUrl, IClockSetter& setter);
SUserMessage ClockSyncMessage(const SClockSyncResult& result);
