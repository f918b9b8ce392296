// The taps on capture channels (see CaptureTap.h). Dsp runs on the capture
// library's thread; everything else on the window thread.
#include "CaptureTap.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace hg {

namespace {

// The registry. Never destroyed: a channel may still capture while static
// objects go away at exit, and its routine must find its tap then.
std::vector<std::unique_ptr<CaptureTap>> &Taps()
{
    static auto *taps = new std::vector<std::unique_ptr<CaptureTap>>();
    return *taps;
}

// Whether `channel` has been released. Only the window thread releases
// channels, so when the library no longer knows the handle here, the
// release has returned and no routine of it runs any more. A lost or
// stopped channel is still known (and kept).
bool Released(HRECORD channel)
{
    BASS_CHANNELINFO info{};
    return !BASS_ChannelGetInfo(channel, &info) && BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
}

} // namespace

CaptureTap::CaptureTap(HRECORD channel) : FChannel(channel) {}

CaptureTap *CaptureTap::For(HRECORD channel)
{
    auto &taps = Taps();
    taps.erase(std::remove_if(taps.begin(), taps.end(),
                              [](const std::unique_ptr<CaptureTap> &t) { return !t->InUse && Released(t->FChannel); }),
               taps.end());
    for (const auto &t : taps)
        if (t->FChannel == channel)
            return t.get();
    std::unique_ptr<CaptureTap> tap(new CaptureTap(channel));
    if (!BASS_ChannelSetDSP(channel, &CaptureTap::Dsp, tap.get(), 0))
        return nullptr;
    taps.push_back(std::move(tap));
    return taps.back().get();
}

void CaptureTap::Start()
{
    Stop();
    FRing.Clear();
    FEnabled.store(true);
}

void CaptureTap::Stop()
{
    FEnabled.store(false);
    while (FBusy.load() != 0)
        std::this_thread::yield();
}

void CaptureTap::Dsp(DWORD, HDSP, void *buffer, DWORD length, void *user)
{
    auto *tap = static_cast<CaptureTap *>(user);
    tap->FBusy.fetch_add(1);
    if (tap->FEnabled.load()) {
        const std::size_t samples = length / sizeof(float);
        if (!tap->FRing.Push(static_cast<const float *>(buffer), samples))
            tap->FDropped.fetch_add(samples / 2, std::memory_order_relaxed);
    }
    tap->FBusy.fetch_sub(1);
}

} // namespace hg
