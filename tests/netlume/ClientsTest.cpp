// SPDX-License-Identifier: MIT
// Real HTTP clients read a served file intact, although every header line
// ends with a single line feed.
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {
// Downloads one generated file from a loopback server with curl, wget and python3 in turn and
// compares each saved copy with the bytes served. The clients are run through the shell and write
// to one shared output path, so each round depends on that path being cleared first. A client that
// isn't installed fails the test without stopping the others.
bool HaveProgram(const char* pName) {
    return std::system((std::string("command -v ") + pName + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RealClients, DownloadAFileIntact) {
    CLoopbackServer srv;
    std::string body;
    // 7919 is odd, so its multiples run through all 256 byte values in every 256 steps.
    for (int i = 0; i < 40000; ++i)
        body += static_cast<char>((i * 7919) % 256); // every byte value, CR and LF too
    srv.WriteFile("root/photo.jpg", body);
    ASSERT_TRUE(srv.Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(srv.Port()) + "/photo.jpg";
    const std::string out = srv.Path("work/download");
    struct Client {
        const char* program;
        std::string command;
    } clients[] = {
        {"curl", "curl -sS --fail --max-time 30 -o " + out + " " + url},
        {"wget", "wget -q --tries=1 --timeout=30 -O " + out + " " + url},
        {"python3", "python3 -c \"import sys,urllib.request;"
                    "open(sys.argv[2],'wb').write(urllib.request.urlopen(sys.argv[1],"
                    "timeout=30).read())\" " +
                        url + " " + out},
    };
    for (const Client& c : clients) {
        if (!HaveProgram(c.program)) {
            ADD_FAILURE() << c.program << " is not installed (scripts/setup lists it)";
            continue;
        }
        // Without this, a client that wrote nothing could pass on the copy left by the one before
        // it.
        std::remove(out.c_str());
        EXPECT_EQ(std::system(c.command.c_str()), 0) << c.command;
        EXPECT_EQ(ReadFile(out), body) << c.program;
    }
}
} // namespace
