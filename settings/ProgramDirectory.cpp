// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramDirectory.h"

#include "AtomicFile.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

// Picks the directory the program works in from the argument, the environment or the user's home,
// makes it absolute, creates it and ends it with a slash. Env() returns an empty string for an
// unset variable as well as an empty one, and each fallback is tried when the string so far is
// empty.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string UserConfigDirectory() {
    // Relative values are invalid and ignored.
    std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return JoinPath(xdg, "pictova");
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
            home = pw->pw_dir;
    }
    if (home.empty())
        home = "/tmp";
    return JoinPath(JoinPath(home, ".config"), "pictova");
}

} // namespace

std::string DefaultKeyDirectory() {
    return UserConfigDirectory();
}

std::string ResolveProgramDirectory(const std::string& home, std::string* error) {
    std::string dir = home;
    if (dir.empty())
        dir = Env("PICTOVA_HOME");
    if (dir.empty())
        dir = UserConfigDirectory();
    // The fallbacks above leave dir non-empty, which front() needs. A relative path is tied to the
    // working directory now, so a later chdir() cannot move it.
    if (dir.front() != '/') {
        if (char* cwd = ::getcwd(nullptr, 0); cwd != nullptr) {
            dir = JoinPath(cwd, dir);
            std::free(cwd);
        }
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    int err = MakeDirectories(dir, 0700);
    if (err != 0 && error != nullptr)
        *error = "Cannot create the program directory " + dir + ": " + std::strerror(err);
    return dir == "/" ? dir : dir + "/";
}
