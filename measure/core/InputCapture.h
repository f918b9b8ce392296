// One input's capture: the device picked for it, the channel capturing from
// that device, the capture watched for loss, and the held peak and average.
// Opening follows one set of release rules for every caller (the main
// window's device choice, the compare window reading the main window's
// inputs, and --measure). Window (or main) thread; only Peak is also written
// by the capture library's thread, through PeakHoldDSP.
#pragma once

#include "audio/hushcapture.h"

#include <atomic>
#include <optional>

namespace hg {

class InputCapture {
public:
    // The device number of an input that holds no device.
    static constexpr int kNoDevice = -111;

    // Which step of Open failed, and the library's error code then. True
    // when nothing failed.
    enum class Step { None, Init, Start };
    struct OpenResult {
        Step failed = Step::None;
        int code = 0;
        explicit operator bool() const { return failed == Step::None; }
    };

    // A further DSP routine that Open attaches after the peak hold.
    struct Routine {
        DSPPROC *proc = nullptr;
        void *user = nullptr;
        int priority = -1;
    };

    InputCapture() = default;
    // The capture thread holds &Peak while the channel lives: the object
    // stays where it is and outlives its capture (BASS_RecordFree of its
    // device, or BASS_Free).
    InputCapture(const InputCapture &) = delete;
    InputCapture &operator=(const InputCapture &) = delete;

    // Opens `device` for this input and starts capturing from it:
    //  1. releases the device this input captured from, if it is still open;
    //  2. forgets it at once (Device = kNoDevice): kept, the number would
    //     name a device that another input may open meanwhile, and the next
    //     Open would then release that input's capture;
    //  3. stops watching the old capture (ended by this choice, not lost)
    //     and resets the held values;
    //  4. BASS_RecordInit(device); on failure returns Step::Init (Channel
    //     keeps the released handle, which is inactive);
    //  5. starts a 48 kHz stereo float capture; on failure frees the device
    //     again (nothing else would, and left open it could be opened by no
    //     input until the program ends), Channel = 0, returns Step::Start;
    //  6. remembers the device, watches the capture, holds the peaks of its
    //     blocks (PeakHoldDSP on &Peak), then attaches `extra` if it has a
    //     routine.
    // The device becomes the thread's current recording device.
    OpenResult Open(int device, const Routine &extra);
    OpenResult Open(int device);

    // Zeroes the held peak and average (the Reset button).
    void Reset();
    // Raises the held average to the mean of the channel's latest spectrum
    // block; unchanged when none can be read (CalculateAverageFFT).
    void RaiseAverage();
    // Whether the channel captures (a released, lost or 0 channel does not).
    bool Capturing() const;
    // The error code of the watched capture once it has stopped on its own
    // (source removed, server gone), and then never again for that capture;
    // nothing while it captures or when none is watched.
    std::optional<int> TakeLoss();

    // Device number of the running (or lost) capture; kNoDevice before the
    // first one, and from the moment an Open has released the old device
    // until a capture has started on the new one.
    int Device = kNoDevice;
    // The channel started last (0: none, or the last start failed).
    HRECORD Channel = 0;
    // The capture whose loss has not been reported yet (0: none).
    HRECORD Watched = 0;
    // Held peak: raised by the capture thread, read and zeroed here, whole
    // and relaxed.
    std::atomic<float> Peak{0.0f};
    // Held spectrum average; this thread only.
    double Average = 0.0;
};

} // namespace hg
