// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "DeviceApi.h"
#include "UserFile.h"

#include <cctype>
#include <charconv>

// Turns the argument list into a filled CAppOptions, or into an error text when an argument cannot
// be used. ParseCommandLine resets the options, joins the arguments into one line and lets this
// test decide whether that line is the test switch; if not, it walks the arguments from left to
// right and stops at the first error or at a help or version flag. Nothing is kept between calls.
int IsTestModeCommandLine(const std::string& strWholeLine) {
    static const char kSwitch[] = "-TEST";
    // sizeof counts the closing zero byte, hence the minus one. Equal length also keeps the index
    // below within kSwitch.
    if (strWholeLine.size() != sizeof kSwitch - 1)
        return 0;
    for (size_t i = 0; i < strWholeLine.size(); ++i) {
        // toupper is undefined for negative values, so a byte above 127 has to become unsigned
        // first.
        if (std::toupper(static_cast<unsigned char>(strWholeLine[i])) != kSwitch[i])
            return 0;
    }
    return 1;
}

std::string ParseCommandLine(const std::vector<std::string>& args, CAppOptions& options) {
    options = CAppOptions{};
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            options.strWholeLine += ' ';
        options.strWholeLine += args[i];
    }
    if (IsTestModeCommandLine(options.strWholeLine))
        return {};

    bool bModeSet = false;
    auto setMode = [&](CAppOptions::Mode mode) -> bool {
        if (bModeSet && options.mode != mode)
            return false;
        options.mode = mode;
        bModeSet = true;
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return false;
            out = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.mode = CAppOptions::Mode::Help;
            return {};
        } else if (arg == "--version") {
            options.mode = CAppOptions::Mode::Version;
            return {};
        } else if (arg == "--list-devices") {
            options.mode = CAppOptions::Mode::ListDevices;
            return {};
        } else if (arg == "--headless") {
            if (!setMode(CAppOptions::Mode::Headless))
                return "--headless, --snap and --report cannot be used together";
        } else if (arg == "--snap") {
            if (!setMode(CAppOptions::Mode::Snap))
                return "--headless, --snap and --report cannot be used together";
        } else if (arg == "--report") {
            if (!setMode(CAppOptions::Mode::Report))
                return "--headless, --snap and --report cannot be used together";
        } else if (arg == "--timelapse") {
            if (!setMode(CAppOptions::Mode::Timelapse))
                return "--timelapse cannot be used with another command";
            if (!value(options.strFilmFrom) || !value(options.strFilmTo))
                return "--timelapse needs FROM and TO (YYYY-MM-DD or YYYY-MM-DDTHH:MM)";
        } else if (arg == "--output") {
            if (!value(options.strFilmOutput))
                return "--output needs a file";
        } else if (arg == "--add-user" || arg == "--remove-user") {
            if (!setMode(arg == "--add-user" ? CAppOptions::Mode::AddUser
                                             : CAppOptions::Mode::RemoveUser))
                return arg + " cannot be used with another command";
            if (!value(options.strUser))
                return arg + " needs a user name";
        } else if (arg == "--list-users") {
            if (!setMode(CAppOptions::Mode::ListUsers))
                return "--list-users cannot be used with another command";
        } else if (arg == "--role") {
            EUserRole eRole = EUserRole::Viewer;
            if (!value(options.strRole) || !CUserFile::ParseRole(options.strRole, eRole))
                return "--role needs viewer, admin or metrics";
        } else if (arg == "--home") {
            if (!value(options.strHome))
                return "--home needs a directory";
        } else if (arg == "--profile") {
            if (!value(options.strProfile))
                return "--profile needs a profile name";
        } else if (arg == "--device") {
            if (!value(options.strDevice))
                return std::string("--device needs a source (") + kDeviceSpecForms + ")";
        } else if (arg == "--mime-types") {
            if (!value(options.strMimeTypes))
                return "--mime-types needs a file";
        } else if (arg == "--trace") {
            std::string text;
            int n = 0;
            if (!value(text))
                return "--trace needs a level";
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec != std::errc() || end != text.data() + text.size() || n < 0)
                return "--trace needs a level (a whole number from 0)";
            options.nTrace = n;
        } else {
            return "unknown option: " + arg;
        }
    }
    if (options.mode == CAppOptions::Mode::AddUser && options.strRole.empty())
        return "--add-user needs --role viewer, --role admin or --role metrics";
    if (!options.strRole.empty() && options.mode != CAppOptions::Mode::AddUser)
        return "--role goes with --add-user";
    if (options.mode == CAppOptions::Mode::Timelapse && options.strFilmOutput.empty())
        return "--timelapse needs --output FILE";
    if (!options.strFilmOutput.empty() && options.mode != CAppOptions::Mode::Timelapse)
        return "--output goes with --timelapse";
    return {};
}

const char* UsageText() {
    return "Usage: pictova [OPTION]... [--headless | --snap]\n"
           "  or:  pictova [--home DIR] [--profile NAME] --report\n"
           "  or:  pictova [--home DIR] [--profile NAME] --timelapse FROM TO --output FILE\n"
           "  or:  pictova [--home DIR] --add-user NAME --role viewer|admin|metrics\n"
           "  or:  pictova [--home DIR] --remove-user NAME | --list-users\n"
           "  or:  pictova --list-devices | -TEST | --help | --version\n"
           "\n"
           "  --home DIR      program directory (profiles, registry.ini, WebDocs, Images)\n"
           "  --profile NAME  use this catalogue profile for the run\n"
           "  --device SPEC   capture source for the run: auto, test, file:PATH,\n"
           "                  v4l2:/dev/videoN, libcamera:ID (libcamera: alone = the\n"
           "                  first libcamera camera; needs the pictova-libcamera module),\n"
           "                  http(s)://URL (a JPEG snapshot),\n"
           "                  mjpeg+http(s)://URL (an MJPEG stream),\n"
           "                  rtsp://URL or rtsp+udp://URL (needs the pictova-ffmpeg module)\n"
           "  --trace N       write trace lines up to level N to pictova.out in the\n"
           "                  current directory\n"
           "  --mime-types FILE  types the web server adds to its own table\n"
           "                  (default /etc/mime.types)\n"
           "  --headless      no window: run the capture cycle, status lines to stdout,\n"
           "                  stop with SIGINT or SIGTERM; SIGHUP reads the profile again;\n"
           "                  a camera that cannot be opened is tried again every second\n"
           "  --snap          take one picture with its whole completion, then exit\n"
           "                  (status 0 when the picture was stored, 1 when not, or when\n"
           "                  the camera cannot be opened)\n"
           "  --report        write the support report into the program directory and\n"
           "                  print where it is (the desktop's diagnostics, headless)\n"
           "  --timelapse FROM TO --output FILE\n"
           "                  make the film FILE (MP4) of the pictures stored from FROM to\n"
           "                  TO, each YYYY-MM-DD or YYYY-MM-DDTHH:MM in local time (TO\n"
           "                  includes its whole day or minute), found in the output\n"
           "                  directory by the profile's name pattern, in time order, with\n"
           "                  its Timelapse frame rate, codec and quality (needs the\n"
           "                  pictova-ffmpeg package); other sizes are scaled to the\n"
           "                  first's; status 1 when there is no picture\n"
           "  --list-devices  print each camera: its name, the Device value that selects\n"
           "                  it, its stable /dev/v4l names, formats with sizes and frame\n"
           "                  rates, and controls with range and current value\n"
           "  --add-user NAME --role viewer|admin|metrics\n"
           "                  add a user of the web server (the password is asked twice\n"
           "                  on a terminal, else read as one line from standard input);\n"
           "                  viewers see the page, the pictures and the live view,\n"
           "                  admins also the status page and /~metrics; a metrics user\n"
           "                  (a scraper's account) reads /~metrics and nothing else\n"
           "  --remove-user NAME, --list-users\n"
           "                  remove a user; list the users and their roles\n"
           "  -TEST           alone: test mode (the device is not asked for frames)\n"
           "\n"
           "Without --headless, --snap or --report the desktop program, pictova-desktop,\n"
           "opens. The capture source auto is the first camera that opens; test is the\n"
           "test card.\n";
}
