// SPDX-License-Identifier: MIT
#include "ServeOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Converts the whole text as a decimal number and accepts it only within nMin to nMax, both
// included. nOut is written on success alone, so a refused value leaves the option's default in
// place.
bool ParseInt(const char* pText, long nMin, long nMax, int& nOut) {
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(pText, &end, 10);
    // Each test catches a different input: errno a number too big for long, end == pText a text
    // without digits such as "", *end trailing characters as in "80x", and the last two a number
    // out of range, such as 70000 for a port.
    if (errno || end == pText || *end || n < nMin || n > nMax)
        return false;
    // The cast loses nothing because the callers' limits, at most 65535, fit an int.
    nOut = static_cast<int>(n);
    return true;
}
} // namespace

// Returns a string literal, so the caller must not free it. main prints it to standard output for
// --help and to standard error after a parse error. The defaults named in the text repeat the
// initial values in SServeOptions, so a change to one needs the other.
const char* ServeUsage() {
    return "Usage: netlume-serve --root DIR [OPTION]...\n"
           "\n"
           "Serves the files under DIR over HTTP/1.0, one request per connection.\n"
           "\n"
           "  --root DIR         document root (required)\n"
           "  --port N           TCP port to listen on (default 8080)\n"
           "  --listen ADDR      address to listen on: IPv4 (127.0.0.1), IPv6 ([::1]);\n"
           "                     default every address, IPv6 and IPv4\n"
           "  --index NAME       default document of a directory (default index.html)\n"
           "  --name HOST        server name in redirects of requests without a Host\n"
           "                     header (default localhost)\n"
           "  --mime-types FILE  types of extensions the built-in table lacks\n"
           "                     (default /etc/mime.types, skipped when missing)\n"
           "  --log-dir DIR      directory of the daily access logs; switches the log on\n"
           "  --conf-dir DIR     configuration directory (image map configuration)\n"
           "  --map-dir DIR      directory of the image map files\n"
           "  --cgi-dir DIR      CGI program directory (its name is the URL directory)\n"
           "  --cgi-win-dir DIR  second CGI program directory\n"
           "  --perl PATH        interpreter for .pl programs\n"
           "  --alias HEAD=DIR   serve URLs under HEAD (e.g. /pics) from DIR; repeatable\n"
           "  --no-aliases       resolve every URL against the root only\n"
           "  --no-cache         do not cache resolved URL paths or small files' answers\n"
           "  --admin EMAIL      administrator address shown on error pages\n"
           "  --users FILE       users file (NAME:viewer|admin|metrics:HASH lines,\n"
           "                     owner-only, as pictova --add-user writes it): every path\n"
           "                     needs a viewer's or an admin's login, the status page an\n"
           "                     admin's; read again at SIGHUP\n"
           "  --allow-plain-login  take passwords over plain HTTP from other machines too\n"
           "                     (without it only from this machine)\n"
           "  --https-port N     also serve HTTPS (TLS 1.2 and 1.3) on port N\n"
           "  --cert FILE        certificate chain of --https-port (PEM, ECDSA or RSA)\n"
           "  --key FILE         its private key (PEM, without a pass phrase)\n"
           "  --redirect-http    answer every HTTP request with a redirect to HTTPS\n"
           "  --debug N          trace level on standard error (0 errors, 2 progress)\n"
           "  --help             this text\n"
           "\n"
           "SIGINT or SIGTERM stops the server; the exit status is then 0. SIGHUP reads\n"
           "the certificate and key again: new connections use them, running ones go on.\n";
}

// Works in two passes: the loop stores each option as it comes, and the checks after it compare
// options with each other, so their order on the command line does not matter. A repeated option
// overwrites its earlier value, except --alias, which adds an entry. On failure o may be partly
// filled.
bool ParseServeOptions(int argc, char** argv, SServeOptions& o, std::string& strError) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option as its value, whatever it looks like:
        // "--root --port" makes "--port" the root. It moves the loop's own index, so the value is
        // not parsed as an option afterwards.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= argc) {
                strError = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so an unknown argument or a bad value still fails;
            // only the checks after the loop are skipped.
            o.bHelp = true;
        } else if (arg == "--root") {
            if (!value(o.strRoot))
                return false;
        } else if (arg == "--port") {
            if (!value(v))
                return false;
            if (!ParseInt(v.c_str(), 1, 65535, o.nPort)) {
                strError = "--port must be a number from 1 to 65535, not '" + v + "'";
                return false;
            }
        } else if (arg == "--index") {
            if (!value(o.strIndex))
                return false;
        } else if (arg == "--listen") {
            if (!value(o.strListen))
                return false;
        } else if (arg == "--mime-types") {
            // main tolerates an unreadable file only when this equals the default path, so giving
            // that path explicitly acts like leaving the option out.
            if (!value(o.strMimeTypes))
                return false;
        } else if (arg == "--name") {
            if (!value(o.strName))
                return false;
        } else if (arg == "--log-dir") {
            if (!value(o.strLogDir))
                return false;
        } else if (arg == "--conf-dir") {
            if (!value(o.strConfDir))
                return false;
        } else if (arg == "--map-dir") {
            if (!value(o.strMapDir))
                return false;
        } else if (arg == "--cgi-dir") {
            if (!value(o.strCgiDir))
                return false;
        } else if (arg == "--cgi-win-dir") {
            if (!value(o.strCgiWinDir))
                return false;
        } else if (arg == "--perl") {
            if (!value(o.strPerl))
                return false;
        } else if (arg == "--alias") {
            if (!value(v))
                return false;
            // The split is at the first '=', so "/pics=/srv/a=b" gives the head "/pics" and the
            // directory "/srv/a=b". Without a '=' both parts stay empty and the size test below
            // refuses them.
            const size_t eq = v.find('=');
            const std::string head = eq == std::string::npos ? "" : v.substr(0, eq);
            const std::string dir = eq == std::string::npos ? "" : v.substr(eq + 1);
            // The head must be a slash and one component: "/" is too short, and "/a/b" and
            // "/pics/" have a second slash. '~' is refused in both parts because main joins them
            // with it into one path table entry.
            if (head.size() < 2 || head[0] != '/' || head.find('/', 1) != std::string::npos ||
                dir.empty() || v.find('~') != std::string::npos) {
                strError = "--alias wants HEAD=DIR with HEAD one URL component such as /pics "
                           "(no '~'), not '" +
                           v + "'";
                return false;
            }
            o.aliases.emplace_back(head, dir);
        } else if (arg == "--no-aliases") {
            o.bNoAliases = true;
        } else if (arg == "--no-cache") {
            o.bNoCache = true;
        } else if (arg == "--admin") {
            if (!value(o.strAdmin))
                return false;
        } else if (arg == "--users") {
            if (!value(o.strUsers))
                return false;
        } else if (arg == "--allow-plain-login") {
            o.bAllowPlainLogin = true;
        } else if (arg == "--https-port") {
            if (!value(v))
                return false;
            if (!ParseInt(v.c_str(), 1, 65535, o.nHttpsPort)) {
                strError = "--https-port must be a number from 1 to 65535, not '" + v + "'";
                return false;
            }
        } else if (arg == "--cert") {
            if (!value(o.strCertFile))
                return false;
        } else if (arg == "--key") {
            if (!value(o.strKeyFile))
                return false;
        } else if (arg == "--redirect-http") {
            o.bRedirectHttp = true;
        } else if (arg == "--debug") {
            if (!value(v))
                return false;
            // The lower limit of 0 keeps the default of -1, which silences even error traces, out
            // of reach of the command line.
            if (!ParseInt(v.c_str(), 0, 1000, o.nDebug)) {
                strError = "--debug must be a number, not '" + v + "'";
                return false;
            }
        } else {
            strError = "unknown argument '" + arg + "'";
            return false;
        }
    }
    // An empty value, as in --root "", counts as a missing one here.
    if (!o.bHelp && o.strRoot.empty()) {
        strError = "--root DIR is required";
        return false;
    }
    if (o.bHelp)
        return true;
    // Port 0 stands for no HTTPS; ParseInt refuses 0, so a nonzero value means the option was
    // given.
    if (o.nHttpsPort && (o.strCertFile.empty() || o.strKeyFile.empty())) {
        strError = "--https-port needs --cert FILE and --key FILE";
        return false;
    }
    // The reverse case: options that only matter to HTTPS are refused without its port rather than
    // silently ignored.
    if (!o.nHttpsPort && (!o.strCertFile.empty() || !o.strKeyFile.empty() || o.bRedirectHttp)) {
        strError = "--cert, --key and --redirect-http need --https-port N";
        return false;
    }
    // The default counts too: "--https-port 8080" without --port is refused, since nPort is then
    // 8080.
    if (o.nHttpsPort && o.nHttpsPort == o.nPort) {
        strError = "--https-port and --port must differ";
        return false;
    }
    return true;
}
