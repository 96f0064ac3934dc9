// SPDX-License-Identifier: GPL-3.0-or-later
// One libcamera camera behind the module's seam: its viewfinder stream with
// buffers from a FrameBufferAllocator mapped once, every request queued, and
// the newest completed one held for the next grab while the older ones go
// straight back to the camera.
#pragma once

#include "LcCamera.h"

#include <libcamera/libcamera.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CSystemCamera final : public ILcCamera {
public:
    CSystemCamera(std::shared_ptr<libcamera::CameraManager> manager,
                  std::shared_ptr<libcamera::Camera> camera);
    ~CSystemCamera() override;

    const std::string& Id() const override { return m_strId; }
    std::string Model() const override;
    std::vector<SLcFormat> Formats() override;
    std::vector<SLcControlInfo> Controls() override;

    int Acquire() override;
    void Release() override;
    bool Configure(uint32_t fourcc, int32_t width, int32_t height, SLcStream& got,
                   std::string& error) override;
    bool Start(const std::vector<SLcControlValue>& controls, std::string& error) override;
    void SetControls(const std::vector<SLcControlValue>& controls) override;
    int TakeNewestFrame(int timeoutMs, const std::function<void(const SLcFrame&)>& take) override;
    void Stop() override;

private:
    // A buffer's planes as one piece of memory: mapped where they lie one
    // after the other in one buffer, else copied together at each grab.
    struct SMappedBuffer {
        const uint8_t* pContiguous = nullptr;
        size_t nSize = 0;
        std::vector<std::pair<void*, size_t>> maps; // what munmap releases
        std::vector<std::pair<const uint8_t*, size_t>> planes;
    };

    void OnRequestCompleted(libcamera::Request* request);
    void OnDisconnected();
    // Back to the camera, with the controls asked for since; m_mutex held.
    void Requeue(libcamera::Request* request);
    libcamera::ControlList ControlListOf(const std::vector<SLcControlValue>& values) const;
    bool MapBuffers(std::string& error);
    void UnmapBuffers();

    std::shared_ptr<libcamera::CameraManager> m_manager; // outlives the camera
    std::shared_ptr<libcamera::Camera> m_camera;
    std::string m_strId;
    bool m_bAcquired = false;
    bool m_bRunning = false;
    std::unique_ptr<libcamera::CameraConfiguration> m_config;
    libcamera::Stream* m_pStream = nullptr;
    std::unique_ptr<libcamera::FrameBufferAllocator> m_allocator;
    std::vector<std::unique_ptr<libcamera::Request>> m_requests;
    std::vector<SMappedBuffer> m_mapped; // by request cookie
    std::vector<uint8_t> m_gathered;

    // Guards what libcamera's thread touches as requests complete: the held
    // request, m_bGone, m_pending, and m_bRunning's changes.
    std::mutex m_mutex;
    std::condition_variable m_done;
    libcamera::Request* m_pHeld = nullptr; // the newest completed request
    bool m_bGone = false;
    std::vector<SLcControlValue> m_pending;
};
