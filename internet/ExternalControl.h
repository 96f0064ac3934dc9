// SPDX-License-Identifier: GPL-3.0-or-later
// Calling a URL and running a program just before and just after each
// capture. Both may hold the parameter codes of the name patterns (%F, %W,
// the date and time ...), replaced just before the call. Each action is
// announced by one status line; neither the answer nor the exit status is
// looked at.
#pragma once

#include "NamePattern.h"

#include <functional>
#include <string>
#include <vector>

class CSettings;
class IClock;

using StatusSink = std::function<void(const std::string& strLine)>;

// One set of actions: the URL is always called before the program runs.
struct SExternalActions {
    int bCallUrl = 0;
    std::string strUrl;
    int bRunProgram = 0;
    std::string strProgram;
};

SExternalActions PreCaptureActions(const CSettings& settings);
SExternalActions PostCaptureActions(const CSettings& settings);

// The URL with the parameter codes replaced. Each substituted value is
// percent-encoded (all but letters, digits, "-._~/"), so a file name holding
// '&', '#', '?' or a blank arrives as exactly itself and cannot add or cut
// query parameters. A URL without the marker comes back unchanged.
std::string SubstituteUrlParameters(const std::string& strUrl, const SPatternValues& values,
                                    IClock& clock);

// A command line ready for the shell. Each substituted value reaches the
// shell as a variable reference ("${PICTOVA_PARAM_1}"), quoted for the
// quoting in force where its code stands (outside quotes, inside "..." or
// inside '...'), so it is always one literal piece of text: a file name
// holding blanks, quotes, ';', '$' or '`' can never run anything or split
// into several arguments.
struct SShellCommand {
    std::string strShell;               // what /bin/sh -c is given
    std::string strDisplay;             // the line with the values in place, for the user
    std::vector<std::string> arrValues; // PICTOVA_PARAM_1, _2, ... in order
};

// A command line without the marker is used unchanged.
SShellCommand BuildShellCommand(const std::string& strCommand, const SPatternValues& values,
                                IClock& clock);

// Runs the command with /bin/sh -c, its values in the environment, and waits
// for it to end. Returns its exit status, 128 + the signal when a signal
// ended it, or -1 when no shell could be started (errno set).
int RunShellCommand(const SShellCommand& command);
int RunShellCommand(const std::string& strCommand);

// The before- or after-capture step: "Calling URL <url>..." then a GET of
// the URL (no proxy, its answer ignored), then "Running program <cmd>..."
// then the program, waited for. Blocks until both are done.
void RunExternalActions(const SExternalActions& actions, const SPatternValues& values,
                        IClock& clock, const StatusSink& showStatus);

// The two steps of the capture cycle, with the External Control settings.
void DoPreCaptureControl(const CSettings& settings, const SPatternValues& values, IClock& clock,
                         const StatusSink& showStatus);
void DoPostCaptureControl(const CSettings& settings, const SPatternValues& values, IClock& clock,
                          const StatusSink& showStatus);
