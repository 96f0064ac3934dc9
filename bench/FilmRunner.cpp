// SPDX-License-Identifier: GPL-3.0-or-later
// film_runner DIR FILM: the pictures DIR/*.jpg (name order) loaded into
// memory first, then added to a timelapse film as the capture cycle adds
// them; prints the CPU milliseconds (user + sys, every thread) of the film
// alone: from the first added frame to the film closed and joined.
#include "Lead.h"
#include "Timelapse.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>

namespace {

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct SPixels {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> rgb;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: film_runner DIR FILM\n");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.path().extension() == ".jpg")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<SPixels> pictures;
    CLead picture;
    for (const auto& file : files) {
        SPixels p;
        if (picture.Load(file.string()) != 0 || !picture.CopyPixels(p.nWidth, p.nHeight, p.rgb)) {
            std::fprintf(stderr, "film_runner: cannot read %s\n", file.c_str());
            return 1;
        }
        pictures.push_back(std::move(p));
    }

    const std::filesystem::path film = argv[2];
    STimelapseSettings settings;
    settings.strDirectory = film.parent_path().string();
    settings.strName = film.filename().string();
    int nLines = 0;
    CTimelapse timelapse(settings, SystemClock(), [&](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        ++nLines;
    });
    if (!timelapse.Start())
        return 1;
    const time_t tNoon = SystemClock().Now();
    const double t0 = CpuMs();
    for (const SPixels& p : pictures) {
        timelapse.AddPicture(p.nWidth, p.nHeight, p.rgb.data(), tNoon);
        // A capture a while apart: the worker is never behind.
        timelapse.Drain();
    }
    const std::string strFilm = timelapse.CloseFilm();
    const double t1 = CpuMs();
    if (strFilm.empty())
        return 1;
    std::printf("%.1f\n", t1 - t0);
    return 0;
}
