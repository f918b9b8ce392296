// FrameAssembler: makes whole frames of a capture stream's chunks for its
// ChannelCore. A sound server may hand over chunks that end inside a frame,
// and holes (data it lost): the bytes of a started frame wait here for the
// rest, and a frame whose start fell into a hole is skipped. Capture thread
// only (one assembler per stream).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hg::capture {

class ChannelCore;

class FrameAssembler {
public:
    // `n` bytes of interleaved float samples of `channel` (1 to 8 channels):
    // every frame they complete is delivered to it.
    void take(ChannelCore &channel, const void *data, std::size_t n);
    // A hole of `n` bytes: no samples, and a started frame cannot be finished.
    void hole(std::size_t n);

private:
    std::uint64_t position_ = 0; // bytes of the stream so far, holes included
    unsigned carried_ = 0;
    float carry_[8] = {};
};

} // namespace hg::capture
