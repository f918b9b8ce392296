// ChannelCore: the per-block path of a capture channel (DSP chain, ring,
// record callback). deliver() runs on the capture thread only.
#include "ChannelCore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace hg::capture {
namespace {
// Nesting depth of deliver() scopes on this thread. It is a counter rather than a flag so that a
// nested scope ending does not clear the mark while an outer one still runs.
thread_local int t_callback_depth = 0;

struct CallbackScope {
    CallbackScope() { ++t_callback_depth; }
    ~CallbackScope() { --t_callback_depth; }
};
} // namespace

// The counter is per thread, not per channel, so this is true inside a callback of any channel.
bool ChannelCore::in_callback()
{
    return t_callback_depth > 0;
}

// The block buffer and the DSP table are sized here, so deliver() and add_dsp() never allocate
// while callback_mutex_ is held.
ChannelCore::ChannelCore(HRECORD handle, DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user)
    : handle_(handle), freq_(freq), chans_(chans), flags_(flags), proc_(proc), user_(user), ring_(chans)
{
    dsps_.reserve(kMaxDsps);
    block_.resize(kMaxBlockFrames * chans_);
}

void ChannelCore::mark_lost()
{
    ChannelState expected = ChannelState::Capturing;
    // Changes the state only from Capturing, so a Stopped or Released channel keeps its state.
    state_.compare_exchange_strong(expected, ChannelState::Lost, std::memory_order_relaxed);
}

void ChannelCore::release()
{
    // Taking the mutex waits for a running deliver() to finish. Once the state is stored, a later
    // deliver() runs no callback. A callback calling this would lock a std::mutex its own thread
    // already holds.
    std::lock_guard<std::mutex> lock(callback_mutex_);
    state_.store(ChannelState::Released, std::memory_order_relaxed);
}

bool ChannelCore::add_dsp(HDSP handle, DSPPROC *proc, void *user, int priority)
{
    std::lock_guard<std::mutex> lock(callback_mutex_);
    if (dsps_.size() >= kMaxDsps)
        return false;
    // After every routine of the same or a higher priority.
    auto at = std::find_if(dsps_.begin(), dsps_.end(), [&](const Dsp &d) { return d.priority < priority; });
    // Inserts before the first lower-priority entry. Example: with priorities [5,3,3,1], adding 3
    // goes in at index 3, after both 3s.
    dsps_.insert(at, Dsp{proc, user, priority, handle});
    return true;
}

void ChannelCore::deliver(const void *data, std::size_t frames)
{
    // Offsets advance in bytes and every read goes through memcpy, so an unaligned chunk is fine.
    const auto *interleaved = static_cast<const std::uint8_t *>(data);
    std::lock_guard<std::mutex> lock(callback_mutex_);
    CallbackScope scope;
    // The state is checked per block, so a record callback that returns false ends the rest of the
    // chunk.
    while (frames > 0 && state() == ChannelState::Capturing) {
        // Example: 10000 frames are cut into blocks of 4096, 4096 and 1808.
        const std::size_t n = std::min(frames, kMaxBlockFrames);
        const std::size_t count = n * chans_;
        const DWORD bytes = static_cast<DWORD>(count * sizeof(float));
        float *block = block_.data();
        std::memcpy(block, interleaved, count * sizeof(float));
        // DSP routines change the block in place before the ring write, so the ring and the record
        // callback see processed samples.
        for (const Dsp &d : dsps_)
            d.proc(handle_, d.handle, block, bytes, d.user);
        ring_.write(block, n);
        if (proc_ && !proc_(handle_, block, bytes, user_)) {
            ChannelState expected = ChannelState::Capturing;
            // Compare-exchange, so a Lost state set meanwhile by mark_lost() on another thread is
            // not replaced with Stopped.
            state_.compare_exchange_strong(expected, ChannelState::Stopped, std::memory_order_relaxed);
        }
        interleaved += count * sizeof(float);
        frames -= n;
    }
}

} // namespace hg::capture
