// SPDX-License-Identifier: GPL-3.0-or-later
// CPU time of one capture through the whole pipeline, of its two halves, and
// of a bare JPEG encode of the same frame for comparison.
#include "FrameConverter.h"
#include "PipelineRig.h"
#include "YuvRows.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <linux/videodev2.h>

#include <vector>

namespace {

// The capture benchmarks each build a rig from the two arguments, width and height, prepare it
// before the loop and repeat only the measured step inside. A step's benchmark first runs the
// rig's earlier steps that it builds on. The two conversion benchmarks need no rig and share one
// function over a synthetic frame. All are registered at the end with the same sizes and units.
void BM_Pipeline(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        if (!rig.Capture())
            state.SkipWithError("capture failed");
}

void BM_Grab(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        if (!rig.Grab())
            state.SkipWithError("grab failed");
}

// Load with caption, JPEG save, thumbnail and safe copy of one grab file.
void BM_Store(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // One grab ahead of the loop feeds every pass, so its cost stays out of the result.
    rig.Grab();
    for (auto _ : state)
        if (!rig.Store())
            state.SkipWithError("store failed");
}

// The store's steps one at a time, each repeated on what the step before
// left: where the store's time goes.
void BM_StepLoad(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    rig.Grab();
    for (auto _ : state)
        if (!rig.Load())
            state.SkipWithError("load failed");
}

void BM_StepSave(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!rig.Grab() || !rig.Load()) {
        // SkipWithError marks the run as failed but does not leave the function, so the return is
        // what keeps the loop from running.
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : state)
        if (!rig.Save())
            state.SkipWithError("save failed");
}

void BM_StepThumbnail(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The order matters: the thumbnail is made from the JPEG scratch file, which Save writes from
    // the picture Load left. The first failure ends the chain.
    if (!rig.Grab() || !rig.Load() || !rig.Save()) {
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : state)
        rig.Thumbnail();
}

void BM_StepCopy(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!rig.Grab() || !rig.Load() || !rig.Save()) {
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : state)
        if (!rig.Copy())
            state.SkipWithError("copy failed");
}

void BM_BareEncode(benchmark::State& state) {
    CPipelineRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int w = 0, h = 0;
    const uint8_t* rgb = nullptr;
    // The pixels are borrowed, not copied, so nothing here frees them and the rig must outlive the
    // loop.
    if (!rig.Grab() || !rig.LastFrame(w, h, rgb)) {
        state.SkipWithError("no frame");
        return;
    }
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        // A null buffer with no flags makes TurboJPEG allocate the output itself, so each pass
        // includes that allocation and must release it with tjFree.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // The pitch is w * 3 because the RGB rows are tightly packed: 1920 bytes at a width of
        // 640.
        tjCompress2(tj, rgb, w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 75, 0);
        benchmark::DoNotOptimize(size);
        tjFree(jpeg);
    }
    tjDestroy(tj);
}

// A camera's YUYV frame to the layer's RGB rows, as a grab from a YUYV
// camera does once; the Plain variant runs the row loop without vectors.
void ConvertYuyv(benchmark::State& state, bool plain) {
    const SPixelFormat f{V4L2_PIX_FMT_YUYV,
                         static_cast<int32_t>(state.range(0)),
                         static_cast<int32_t>(state.range(1)),
                         0,
                         0,
                         0,
                         0};
    std::vector<uint8_t> frame(CFrameConverter::FrameBytes(f));
    // The cast wraps modulo 256, giving 0, 7, 14 and so on; index 37 gives 259, stored as 3. The
    // picture is thus varied but the same on each run.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> rgb(static_cast<size_t>(f.width) * f.height * 3);
    // Two neighbouring pixels share one Cb and one Cr, so a row of 640 has 320 of each. The widths
    // used must be even.
    std::vector<uint8_t> y(f.width), cb(f.width / 2), cr(f.width / 2);
    const SYuvMatrix m = SYuvMatrix::Make(0.299, 0.114, true);
    for (auto _ : state) {
        if (!plain) {
            CFrameConverter::ToRgb(f, frame.data(), frame.size(), rgb.data());
        } else {
            for (int32_t row = 0; row < f.height; ++row) {
                // YUYV takes two bytes a pixel and the rows have no padding here: at a width of
                // 640, row 1 starts at byte 1280.
                const uint8_t* line = frame.data() + static_cast<size_t>(row) * f.width * 2;
                for (int32_t i = 0; i < f.width / 2; ++i) {
                    // Four bytes hold Y, Cb, Y, Cr for two pixels: i = 1 reads bytes 4 to 7 into
                    // y[2], cb[1], y[3] and cr[1]. This unpacking is part of the time measured.
                    y[2 * i] = line[4 * i];
                    cb[i] = line[4 * i + 1];
                    y[2 * i + 1] = line[4 * i + 2];
                    cr[i] = line[4 * i + 3];
                }
                CYuvRows::ToRgbPlain(m, y.data(), cb.data(), cr.data(),
                                     rgb.data() + static_cast<size_t>(row) * f.width * 3, f.width);
            }
        }
        benchmark::DoNotOptimize(rgb.data());
    }
}
void BM_ConvertYuyv(benchmark::State& state) {
    ConvertYuyv(state, false);
}
void BM_ConvertYuyvPlain(benchmark::State& state) {
    ConvertYuyv(state, true);
}

void Sizes(benchmark::internal::Benchmark* b) {
    // Process CPU time counts the work of every thread, not just the one running the loop.
    b->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

BENCHMARK(BM_Pipeline)->Apply(Sizes);
BENCHMARK(BM_Grab)->Apply(Sizes);
BENCHMARK(BM_Store)->Apply(Sizes);
BENCHMARK(BM_StepLoad)->Apply(Sizes);
BENCHMARK(BM_StepSave)->Apply(Sizes);
BENCHMARK(BM_StepThumbnail)->Apply(Sizes);
BENCHMARK(BM_StepCopy)->Apply(Sizes);
BENCHMARK(BM_BareEncode)->Apply(Sizes);
BENCHMARK(BM_ConvertYuyv)->Apply(Sizes);
BENCHMARK(BM_ConvertYuyvPlain)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
