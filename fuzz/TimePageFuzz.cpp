// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the answer of a time page (its first line as the Date header
// too): nothing may crash, and a time is only ever handed to the clock when
// it is a real moment.
#include "ClockSync.h"
#include "HttpRequest.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An answer reaches the reader cut as the request helper cuts it.
    std::string strPage(reinterpret_cast<const char*>(data), size);
    strPage = strPage.substr(0, strPage.find('\0'));
    if (strPage.size() > CHttpRequest::kMaxResponse)
        strPage.resize(CHttpRequest::kMaxResponse);

    // The first line doubles as the answer's Date header.
    const std::string strDate = strPage.substr(0, strPage.find('\n'));
    CFakeClockSetter setter;
    SClockSyncResult result;
    int bSet = SyncClockFromResponse(strPage, setter, &result, strDate);
    if (bSet != (result.eResult == EClockSync::Updated ? 1 : 0))
        __builtin_trap();
    for (const SSystemTime& st : setter.GetSetTimes()) {
        time_t nSeconds = 0;
        if (!SystemTimeToUnix(st, &nSeconds))
            __builtin_trap();
    }
    if (bSet && setter.GetSetTimes().size() != 1)
        __builtin_trap();
    ClockSyncMessage(result);
    TestTimePageResponse(strPage, strDate);
    return 0;
}
