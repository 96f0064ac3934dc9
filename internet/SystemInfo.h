// SPDX-License-Identifier: GPL-3.0-or-later
// The description of the machine in a diagnostics report: the system's
// version, the free memory and the free space of every mounted file system
// that holds files (pseudo file systems such as proc or cgroup are left out).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SFileSystemSpace {
    std::string strMountPoint;
    int bAvailable = 0; // 0 when its free space could not be read
    uint64_t nFreeKB = 0;
};

struct SSystemFacts {
    std::string strSystem; // uname: sysname, release, version, machine
    std::string strRelease;
    std::string strVersion;
    std::string strMachine;
    uint64_t nFreeMemoryKB = 0;
    std::vector<SFileSystemSpace> arrFileSystems;
};

// The mount points of a mounts table (the /proc/self/mounts form: device,
// mount point with \040-style escapes, type, ...), in table order, without
// pseudo file systems and without repeats.
std::vector<std::string> ReadMountPoints(const std::string& strMountsText);

// True for the file system types that hold no user files.
bool IsPseudoFileSystem(const std::string& strType);

// Reads uname, sysinfo and statvfs of each mounted file system listed in
// strMountsFile. A mount point that is not a directory the process can enter
// is skipped; one whose statvfs fails is kept as unavailable.
SSystemFacts CollectSystemFacts(const std::string& strMountsFile = "/proc/self/mounts");

// The report's system information, one line per item, each ending in CR LF:
//   Version: Linux 6.1.0-13-amd64 #1 SMP ... x86_64
//   Free Memory: 123456 KB
//   Free Disk Space: 9876543 KB Free on /home
//   Free Disk Space: Unavailable
std::string FormatSystemInformation(const SSystemFacts& facts);

// FormatSystemInformation(CollectSystemFacts()).
std::string GetSystemInformation();
