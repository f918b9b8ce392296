// The capture library's record devices as the tests look for them: the
// index of a device by its name (the private sound server's test inputs).
// Test main thread, after BASS_Init.
#pragma once

#include "hushcapture.h"

#include <cstring>

namespace hg::test {

// The index of the record device named aName, or -1 when none is listed.
inline int RecordDeviceIndex(const char *aName)
{
    BASS_DEVICEINFO info{};
    for (DWORD i = 0; BASS_RecordGetDeviceInfo(i, &info); ++i)
        if (std::strcmp(info.name, aName) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace hg::test
