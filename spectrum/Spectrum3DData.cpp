// Value block and sample rate of a frame (see Spectrum3DData.h). Render
// thread; no allocation.
#include "Spectrum3DData.h"

#include <algorithm>

namespace hg {
namespace {

// The all-ones DWORD against which the library reads are compared to detect failure.
constexpr DWORD kFailed = static_cast<DWORD>(-1);
// The high bit marks a spectrum request rather than a plain byte count.
constexpr DWORD kFFTFlag = 0x80000000u;
constexpr DWORD kBlockBytes = static_cast<DWORD>(kValueBlockSize * sizeof(float));

// Channels 1 to 254 name device channel − 1, but only when the add-on is bound. Channel 0 or 255
// and up fall through to the capture library.
bool DeviceChannel(const TAudioBinding &lib, DWORD channel)
{
    return lib.BASSWASAPILoaded && channel > 0 && channel < 255;
}

void FillZeros(TValueBlock block)
{
    std::fill(block.begin(), block.end(), 0.0f);
}

TFetchOutcome FetchFromSources(const TAudioBinding &lib, const THostFFTSources &host, DWORD channel, DWORD request,
                               TValueBlock block)
{
    const int32_t count = static_cast<int32_t>(kValueBlockSize);
    if (host.event != nullptr)
        return host.event(host.eventContext, block.data(), count) != 0 ? TFetchOutcome::Values
                                                                       : TFetchOutcome::NoNewData;
    if (host.callback != nullptr)
        return host.callback(host.display, block.data(), count) != 0 ? TFetchOutcome::Values : TFetchOutcome::NoNewData;
    if (DeviceChannel(lib, channel)) {
        // The current device is saved so that it is made current again on every path below,
        // whether the switch or the read succeeds or fails.
        const DWORD previous = lib.BASS_WASAPI_GetDevice();
        TFetchOutcome outcome = TFetchOutcome::Zeros;
        if (lib.BASS_WASAPI_SetDevice(channel - 1)) {
            if (lib.BASS_WASAPI_GetData(block.data(), request) != kFailed)
                outcome = TFetchOutcome::Values;
            else
                FillZeros(block);
        } else {
            FillZeros(block);
        }
        lib.BASS_WASAPI_SetDevice(previous);
        return outcome;
    }
    if (lib.BASSLoaded) {
        if (lib.BASS_ChannelIsActive(channel) != BASS_ACTIVE_PLAYING) {
            FillZeros(block);
            return TFetchOutcome::Zeros;
        }
        // A mixer read that returns kFailed falls through to the plain channel read.
        if (lib.BASSmixLoaded && lib.BASS_Mixer_ChannelGetData(channel, block.data(), request) != kFailed)
            return TFetchOutcome::Values;
        // A null buffer with BASS_DATA_AVAILABLE asks how many bytes are held. The result of the
        // plain read that follows is not checked; the block was zero-filled beforehand.
        if (lib.BASS_ChannelGetData(channel, nullptr, BASS_DATA_AVAILABLE) == 0)
            return TFetchOutcome::NoNewData;
        lib.BASS_ChannelGetData(channel, block.data(), request);
        return TFetchOutcome::Values;
    }
    return TFetchOutcome::Zeros;
}

} // namespace

// With the flag set, the request is compared numerically against the 4096-point code. Without it,
// a byte count of 10000 becomes 8192, while 4000 passes unchanged.
DWORD ClampFFTRequest(DWORD fftSize)
{
    if (fftSize & kFFTFlag)
        return fftSize <= kLargestFFTRequest ? fftSize : kLargestFFTRequest;
    return std::min(fftSize, kBlockBytes);
}

TFetchResult FetchFFTData(const TAudioBinding &lib, const THostFFTSources &host, DWORD channel, DWORD fftSize,
                          TValueBlock block) noexcept
{
    // Zeros first, so that a source that fills less than the whole block, or
    // one that fails half-way, leaves nothing undefined behind.
    FillZeros(block);
    try {
        return TFetchResult{FetchFromSources(lib, host, channel, ClampFFTRequest(fftSize), block), false};
    } catch (...) {
        // The block keeps whatever the source wrote before throwing, on top of the zeros.
        return TFetchResult{TFetchOutcome::Values, true};
    }
}

int64_t CaptionSampleRate(const TAudioBinding &lib, int32_t customRate, DWORD channel)
{
    int64_t rate = 0;
    if (customRate != 0) {
        rate = customRate;
    } else if (DeviceChannel(lib, channel)) {
        const DWORD previous = lib.BASS_WASAPI_GetDevice();
        if (lib.BASS_WASAPI_SetDevice(channel - 1)) {
            // The info struct is zero-initialised, so if it is left unfilled its freq stays 0.
            BASS_WASAPI_INFO info{};
            lib.BASS_WASAPI_GetInfo(&info);
            rate = info.freq;
        }
        lib.BASS_WASAPI_SetDevice(previous);
    } else if (lib.BASSLoaded) {
        BASS_CHANNELINFO info{};
        lib.BASS_ChannelGetInfo(channel, &info);
        rate = info.freq;
    }
    // A zero or negative rate, including a negative `customRate`, falls back to 48000.
    return rate < 1 ? 48000 : rate;
}

} // namespace hg
