// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line:
//   pictova [--home DIR] [--profile NAME] [--device SPEC] [--trace N] [--headless | --snap]
//   pictova [--home DIR] [--profile NAME] --report
//   pictova [--home DIR] [--profile NAME] --timelapse FROM TO --output FILE
//   pictova --list-devices
//   pictova [--home DIR] --add-user NAME --role viewer|admin|metrics
//   pictova [--home DIR] --remove-user NAME | --list-users
//   pictova -TEST        (test mode: the whole line, any letter case)
//   pictova --help | --version
#pragma once

#include <string>
#include <vector>

struct CAppOptions {
    enum class Mode {
        Desktop,
        Headless,
        Snap,
        Report,
        Timelapse,
        ListDevices,
        AddUser,
        RemoveUser,
        ListUsers,
        Help,
        Version
    };

    Mode mode = Mode::Desktop;
    std::string strHome;    // program directory; empty: the usual resolution
    std::string strProfile; // catalogue profile for this run; empty: the current one
    std::string strDevice;  // Device (IMAGE) for this run; empty: the profile's
    int nTrace = -1;        // trace threshold; -1: the log's own
    std::string strUser;    // --add-user, --remove-user
    std::string strRole;    // --role of --add-user
    std::string strFilmFrom; // --timelapse FROM TO: as given
    std::string strFilmTo;
    std::string strFilmOutput; // --output FILE of --timelapse
    // Types of the extensions the server's built-in table lacks.
    std::string strMimeTypes = "/etc/mime.types";
    // Everything after the program name, joined by single blanks.
    std::string strWholeLine;
};

// 1 when the whole command line is "-TEST", compared without regard to case.
int IsTestModeCommandLine(const std::string& strWholeLine);

// Parses argv (without the program name). Returns an empty string on success,
// else the message to show with the usage.
std::string ParseCommandLine(const std::vector<std::string>& args, CAppOptions& options);

const char* UsageText();
