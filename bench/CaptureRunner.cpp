// SPDX-License-Identifier: GPL-3.0-or-later
// Makes N captures at WIDTH x HEIGHT through the pipeline and reports the
// CPU time they took and the peak memory above the idle program:
//   capture_runner WIDTH HEIGHT N
// prints "cpu_ms_per_capture=... idle_rss_kb=... peak_rss_kb=...". Each
// capture runs as a job on the program's worker threads, as the capture
// cycle runs them, and the next starts when it is done.
#include "PipelineRig.h"
#include "WorkerThreads.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace {

double CpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

long PeakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT N\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]), n = std::atoi(argv[3]);
    if (w < 1 || h < 1 || n < 0 || n > 100000) {
        std::fprintf(stderr, "bad size or count\n");
        return 2;
    }
    CPipelineRig rig(w, h);
    const long idle = PeakRssKb();
    const double start = CpuMs();
    CWorkerThreads workers;
    for (int i = 0; i < n; ++i) {
        auto stored = std::make_shared<std::promise<bool>>();
        std::future<bool> done = stored->get_future();
        workers.Start([&rig, stored] { stored->set_value(rig.Capture()); });
        if (!done.get()) {
            std::fprintf(stderr, "capture %d failed\n", i);
            return 1;
        }
        // The cycle's next capture comes a snap interval later, when the
        // worker waits again.
        while (workers.Waiting() == 0)
            std::this_thread::yield();
    }
    const double cpu = CpuMs() - start;
    std::printf("cpu_ms_per_capture=%.3f idle_rss_kb=%ld peak_rss_kb=%ld\n", n ? cpu / n : 0.0,
                idle, PeakRssKb());
    return 0;
}
