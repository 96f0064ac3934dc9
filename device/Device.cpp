#include "Device.h"

int32_t DevOpen(int32_t, void*) {
    return 0;
}
int32_t DevClose() {
    return 1;
}
int32_t DevBeginConfig() {
    return 0;
}
int32_t DevGrab() {
    return 0;
}
int32_t DevSetGrabFile(const char*) {
    return 0;
}
int32_t DevSetGrabSize(int32_t, int32_t) {
    return 0;
}
int32_t DevAllowsWorkerThread() {
    return 1;
}
const char* DevGetInterfaceText() {
    return "";
}
int32_t DevCanWriteFormat(const char*) {
    return 0;
}
int32_t DevSetColorBalance(int32_t, int32_t, int32_t) {
    return 0;
}
int32_t DevSetBrightness(int32_t) {
    return 0;
}
int32_t DevSetContrast(int32_t) {
    return 0;
}
int32_t DevSetNegative(int32_t) {
    return 0;
}
int32_t DevHasOwnDialogs() {
    return 0;
}
int32_t DevShowSizeDialog() {
    return 0;
}
int32_t DevGetSizeCount() {
    return 0;
}
int32_t DevGetSize(int32_t, int32_t*, int32_t*) {
    return 0;
}
int32_t DevSupportsCustomSize() {
    return 0;
}
int32_t DevGetCurrentSize(int32_t*, int32_t*) {
    return 0;
}
int32_t DevSetParameter(int32_t, int32_t) {
    return 0;
}
int32_t DevSelectSource(const char*, int32_t) {
    return 0;
}
void DevSetStatusCallback(DevStatusCallback) {}
DevError DevGetLastError() {
    return DevError::None;
}
int32_t DevGetLastFrame(int32_t*, int32_t*, const uint8_t**) {
    return 0;
}
