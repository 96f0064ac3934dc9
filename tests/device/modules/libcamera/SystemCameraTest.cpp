// SPDX-License-Identifier: GPL-3.0-or-later
// The real libcamera on a machine without a camera: the module says so in
// one line, and the listing has no libcamera camera.
#include "Spawn.h"
#include "SystemCameraManager.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Runs the program to its end; its standard output and error together.
std::string RunProgram(std::vector<std::string> args, int& status) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    const pid_t pid = SpawnProcess(std::move(args), actions);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    status = -1;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return out;
}

bool HasCameras() {
    std::string error;
    auto manager = CSystemCameraManager::Start(error);
    return manager && !manager->Cameras().empty();
}

TEST(SystemCamera, TheManagerStartsAndFindsNoCamera) {
    std::string error;
    auto manager = CSystemCameraManager::Start(error);
    ASSERT_NE(nullptr, manager) << error;
    if (!manager->Cameras().empty())
        GTEST_SKIP() << "this machine has a libcamera camera";
    manager.reset();
    // libcamera allows one manager at a time: a second after the first stops.
    EXPECT_NE(nullptr, CSystemCameraManager::Start(error)) << error;
}

TEST(SystemCamera, TheProgramSaysThereIsNoCameraAndListsNone) {
    if (HasCameras())
        GTEST_SKIP() << "this machine has a libcamera camera";
    CTempDir home;
    ::setenv("PICTOVA_MODULE_DIR", PICTOVA_MODULE_BUILD_DIR, 1);
    int status = 0;
    const std::string snap = RunProgram(
        {PICTOVA_EXE, "--home", home.Root(), "--device", "libcamera:", "--snap"}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << snap;
    // One line, and nothing of libcamera's own logging.
    EXPECT_EQ("Camera: no libcamera camera was found\n"
              "pictova: the capture device is not ready; nothing to capture\n",
              snap);

    const std::string listing = RunProgram({PICTOVA_EXE, "--list-devices"}, status);
    EXPECT_EQ(std::string::npos, listing.find("libcamera")) << listing;
}

} // namespace
