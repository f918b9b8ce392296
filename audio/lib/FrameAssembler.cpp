// FrameAssembler: whole frames of a capture stream's chunks (see
// FrameAssembler.h). Capture thread only.
#include "FrameAssembler.h"

#include "ChannelCore.h"

#include <algorithm>
#include <cstring>

namespace hg::capture {

// A hole drops any carried bytes, since that frame can never be completed. It still advances
// position_, so take() can tell that the next data starts inside a frame.
void FrameAssembler::hole(std::size_t n)
{
    carried_ = 0;
    position_ += n;
}

void FrameAssembler::take(ChannelCore &ch, const void *data, std::size_t n)
{
    const std::size_t frame_bytes = sizeof(float) * ch.chans();
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    auto *carry = reinterpret_cast<std::uint8_t *>(carry_);
    // Completes the carried frame first. Example: 2 channels (8-byte frames), 3 bytes carried, 20
    // new bytes: 5 complete it, 1 whole frame follows, and 7 bytes are carried.
    if (carried_ > 0) {
        const std::size_t take = std::min<std::size_t>(frame_bytes - carried_, n);
        std::memcpy(carry + carried_, bytes, take);
        carried_ += static_cast<unsigned>(take);
        bytes += take;
        n -= take;
        position_ += take;
        if (carried_ == frame_bytes) {
            ch.deliver(carry_, 1);
            carried_ = 0;
        }
    } else if (const std::size_t into = position_ % frame_bytes; into != 0) {
        // The rest of a frame whose start fell into a hole.
        const std::size_t skip = std::min(frame_bytes - into, n);
        bytes += skip;
        n -= skip;
        position_ += skip;
    }
    // Whole frames go straight to the channel without a copy here.
    const std::size_t whole = n / frame_bytes;
    if (whole > 0) {
        ch.deliver(bytes, whole);
        bytes += whole * frame_bytes;
        n -= whole * frame_bytes;
        position_ += whole * frame_bytes;
    }
    // The tail is shorter than one frame, at most 31 bytes, so it fits in carry_.
    if (n > 0) {
        std::memcpy(carry, bytes, n);
        carried_ = static_cast<unsigned>(n);
        position_ += n;
    }
}

} // namespace hg::capture
