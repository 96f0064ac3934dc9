// SPDX-License-Identifier: GPL-3.0-or-later
#include "Device.h"

#include "DeviceLayer.h"
#include "V4L2SystemApi.h"

namespace {

CDeviceLayer& TheDevice() {
    static CV4L2SystemApi api;
    static CDeviceLayer device(api, SystemClock());
    return device;
}

} // namespace

int32_t DevOpen(int32_t flags, void* owner) {
    return TheDevice().Open(flags, owner);
}
int32_t DevClose() {
    return TheDevice().Close();
}
int32_t DevBeginConfig() {
    return TheDevice().BeginConfig();
}
int32_t DevGrab() {
    return TheDevice().Grab();
}
int32_t DevSetGrabFile(const char* fileName) {
    return TheDevice().SetGrabFile(fileName);
}
int32_t DevSetGrabSize(int32_t width, int32_t height) {
    return TheDevice().SetGrabSize(width, height);
}
// Calls are serialised by the layer, and the camera's file handle may be
// used from any thread.
int32_t DevAllowsWorkerThread() {
    return 1;
}
const char* DevGetInterfaceText() {
    return TheDevice().InterfaceText();
}
int32_t DevCanWriteFormat(const char* extension) {
    return TheDevice().CanWriteFormat(extension);
}
int32_t DevSetColorBalance(int32_t red, int32_t green, int32_t blue) {
    return TheDevice().SetColorBalance(red, green, blue);
}
int32_t DevSetBrightness(int32_t value) {
    return TheDevice().SetBrightness(value);
}
int32_t DevSetContrast(int32_t value) {
    return TheDevice().SetContrast(value);
}
int32_t DevSetNegative(int32_t value) {
    return TheDevice().SetNegative(value);
}
int32_t DevHasOwnDialogs() {
    return 0;
}
int32_t DevShowSizeDialog() {
    return 0;
}
int32_t DevGetSizeCount() {
    return TheDevice().GetSizeCount();
}
int32_t DevGetSize(int32_t index, int32_t* width, int32_t* height) {
    return TheDevice().GetSize(index, width, height);
}
int32_t DevSupportsCustomSize() {
    return TheDevice().SupportsCustomSize();
}
int32_t DevGetCurrentSize(int32_t* width, int32_t* height) {
    return TheDevice().GetCurrentSize(width, height);
}
int32_t DevSetParameter(int32_t parameter, int32_t value) {
    return TheDevice().SetParameter(parameter, value);
}
int32_t DevSelectSource(const char* spec, int32_t skipFrames) {
    return TheDevice().SelectSource(spec, skipFrames);
}
void DevSetStatusCallback(DevStatusCallback callback) {
    TheDevice().SetStatusCallback(std::move(callback));
}
DevError DevGetLastError() {
    return TheDevice().LastError();
}
int32_t DevGetLastFrame(int32_t* width, int32_t* height, const uint8_t** rgb) {
    return TheDevice().GetLastFrame(width, height, rgb);
}
int32_t DevReadGrabbedFrame(const char* fileName, const DevFrameReader& take) {
    return TheDevice().ReadGrabbedFrame(fileName, take);
}
int32_t DevGrabLiveFrame(SFrame& frame) {
    return TheDevice().GrabLiveFrame(frame);
}

// Hands out the same object the Dev* functions drive, so a source, size or adjustment set through
// one way is seen through the other. The layer keeps ownership of itself; the caller must not
// delete it.
IDeviceApi& DevFacadeDevice() {
    return TheDevice();
}
