// One input's capture (see InputCapture.h). Window (or main) thread; the
// capture library calls PeakHoldDSP with &Peak on its own thread.
#include "measure/core/InputCapture.h"

#include "measure/core/AverageFFT.h"
#include "measure/core/PeakHold.h"

namespace hg {

InputCapture::OpenResult InputCapture::Open(int device, const Routine &extra)
{
    if (Device >= 0 && BASS_RecordSetDevice(static_cast<DWORD>(Device)))
        BASS_RecordFree();
    Device = kNoDevice;
    Watched = 0;
    Reset();
    if (!BASS_RecordInit(device))
        return {Step::Init, BASS_ErrorGetCode()};
    Channel = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, RecordCallback, nullptr);
    if (Channel == 0) {
        const int code = BASS_ErrorGetCode();
        // Still the thread's current device.
        BASS_RecordFree();
        return {Step::Start, code};
    }
    Device = device;
    Watched = Channel;
    Peak.store(0.0f, std::memory_order_relaxed);
    BASS_ChannelSetDSP(Channel, PeakHoldDSP, &Peak, 0);
    if (extra.proc)
        BASS_ChannelSetDSP(Channel, extra.proc, extra.user, extra.priority);
    return {};
}

InputCapture::OpenResult InputCapture::Open(int device)
{
    return Open(device, Routine{});
}

void InputCapture::Reset()
{
    Peak.store(0.0f, std::memory_order_relaxed);
    Average = 0.0;
}

void InputCapture::RaiseAverage()
{
    CalculateAverageFFT(Channel, Average);
}

bool InputCapture::Capturing() const
{
    return BASS_ChannelIsActive(Channel) == BASS_ACTIVE_PLAYING;
}

std::optional<int> InputCapture::TakeLoss()
{
    if (Watched == 0 || BASS_ChannelIsActive(Watched) == BASS_ACTIVE_PLAYING)
        return std::nullopt;
    const HRECORD lost = Watched;
    Watched = 0;
    // A read of the stopped channel fails and says why (a lost source or
    // server gives BASS_ERROR_LOST).
    return BASS_ChannelGetData(lost, nullptr, BASS_DATA_AVAILABLE) == static_cast<DWORD>(-1) ? BASS_ErrorGetCode()
                                                                                             : BASS_ERROR_UNKNOWN;
}

} // namespace hg
