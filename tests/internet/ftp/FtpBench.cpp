// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads one file N times to a loopback FTP server (or object store, with
// an s3+http:// host) through the upload job and prints the throughput, and
// the process's memory and open files before and after:
// ftp_bench HOST USER PASSWORD FILE COUNT
#include "FtpUpload.h"
#include "FtpView.h"
#include "Settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class CCountingView : public IFtpView {
public:
    void ShowStatus(const std::string& s) override {
        if (s.rfind("FTP: file transferred successfully.", 0) == 0 ||
            s.rfind("S3: file transferred successfully.", 0) == 0)
            ++m_nOk;
        else if (s.find("failed") != std::string::npos)
            fprintf(stderr, "%s\n", s.c_str());
    }
    void SetTitle(const std::string&) override {}
    int m_nOk = 0;
};

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

long OpenFiles() {
    long n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: ftp_bench HOST:PORT USER PASSWORD FILE COUNT\n");
        return 2;
    }
    char dir[] = "/tmp/pictova-ftpbench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    int count = atoi(argv[5]);
    long long size = static_cast<long long>(std::filesystem::file_size(argv[4]));
    {
        CSettings settings(std::string(dir) + "/prog", std::string(dir) + "/key");
        settings.m_strFtpHost = argv[1];
        settings.m_strFtpUser = argv[2];
        settings.m_strFtpPassword = argv[3];
        settings.m_strFtpDirectory = "/";
        settings.m_nRasUseNetwork = 0;
        settings.m_bClockSync = 0;
        CCountingView view;
        CFtpJob job;
        job.m_pSettings = &settings;
        job.m_strOutputPath = argv[4];
        job.m_pView = &view;

        FtpThreadProc(job); // warm-up: first-use allocations are not a leak
        long rss0 = RssKb(), fd0 = OpenFiles();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            FtpThreadProc(job);
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long rss1 = RssKb(), fd1 = OpenFiles();
        printf("uploads %d ok %d bytes %lld seconds %.3f bytes_per_sec %.0f per_upload_ms %.3f\n",
               count, view.m_nOk - 1, size, secs, secs > 0 ? size * count / secs : 0.0,
               secs * 1000 / count);
        printf("rss_kb %ld -> %ld open_files %ld -> %ld\n", rss0, rss1, fd0, fd1);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
