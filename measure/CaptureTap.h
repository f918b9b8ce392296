// A tap on a capture channel of the main window: a DSP routine of ours
// that, while it is switched on, copies every captured block into a
// lock-free ring for the compare window to drain. The routine runs on the
// capture library's thread; everything else here is for the window thread.
//
// The capture library cannot detach a DSP routine, so a tap stays attached
// for the life of its channel and is only switched off. Taps are kept in a
// registry of the window thread, one per channel, reused by later runs, and
// freed once their channel has been released (then the library calls the
// routine no more). A tap whose channel lives on at exit stays allocated.
#pragma once

#include "audio/hushcapture.h"
#include "measure/core/SampleRing.h"

#include <atomic>
#include <cstdint>

namespace hg {

class CaptureTap {
public:
    // Room for about 10.9 s of 48 kHz stereo: the window drains it every
    // few tens of milliseconds, and a pipe-fed source may deliver seconds
    // of audio at once.
    static constexpr std::size_t kRingSamples = std::size_t{1} << 20;

    // The tap of `channel`, attached now if it has none yet; nullptr when
    // the routine cannot be attached (BASS_ErrorGetCode says why). Frees
    // the taps of released channels that no run uses. Window thread.
    static CaptureTap *For(HRECORD channel);

    HRECORD Channel() const { return FChannel; }

    // Drops what the ring holds and switches the copying on. Window thread.
    void Start();
    // Switches the copying off and returns once no captured block is being
    // copied any more (a few microseconds at most); what the ring holds
    // stays for Pop. Window thread.
    void Stop();
    // Up to `max` of the oldest copied samples (interleaved stereo floats,
    // whole frames as long as `max` is even). Window thread.
    std::size_t Pop(float *out, std::size_t max) { return FRing.Pop(out, max); }
    // Frames of blocks that found the ring full and were dropped since the
    // tap was made. Any thread.
    std::uint64_t DroppedFrames() const { return FDropped.load(std::memory_order_relaxed); }

    // Whether a run uses the tap (then it is never freed). Window thread.
    bool InUse = false;

    CaptureTap(const CaptureTap &) = delete;
    CaptureTap &operator=(const CaptureTap &) = delete;
    ~CaptureTap() = default;

private:
    explicit CaptureTap(HRECORD channel);
    static void Dsp(DWORD channel, HDSP handle, void *buffer, DWORD length, void *user);

    const HRECORD FChannel;
    SampleRing FRing{kRingSamples};
    // Shared with the capture thread. FEnabled: written by the window
    // thread, read by the routine. FBusy: the routine holds it above 0
    // while it looks at FEnabled and copies, so that Stop can wait for a
    // copy in flight. Sequentially consistent, so that a routine either
    // sees FEnabled off or Stop sees it busy.
    std::atomic<bool> FEnabled{false};
    std::atomic<int> FBusy{0};
    std::atomic<std::uint64_t> FDropped{0};
};

} // namespace hg
