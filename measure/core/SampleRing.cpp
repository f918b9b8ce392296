// The lock-free sample ring (see SampleRing.h).
#include "measure/core/SampleRing.h"

#include <algorithm>
#include <cstring>

namespace hg {

namespace {

std::size_t RoundUpToPowerOfTwo(std::size_t n)
{
    std::size_t p = 2;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

SampleRing::SampleRing(std::size_t capacity)
{
    const std::size_t size = RoundUpToPowerOfTwo(capacity);
    FData = std::make_unique<float[]>(size);
    FMask = size - 1;
}

bool SampleRing::Push(const float *samples, std::size_t count)
{
    const std::uint64_t written = FWritten.load(std::memory_order_relaxed);
    const std::uint64_t read = FRead.load(std::memory_order_acquire);
    const std::size_t room = Capacity() - static_cast<std::size_t>(written - read);
    if (count > room)
        return false;
    const std::size_t at = static_cast<std::size_t>(written) & FMask;
    const std::size_t first = std::min(count, Capacity() - at);
    if (first > 0)
        std::memcpy(FData.get() + at, samples, first * sizeof(float));
    if (count > first)
        std::memcpy(FData.get(), samples + first, (count - first) * sizeof(float));
    FWritten.store(written + count, std::memory_order_release);
    return true;
}

std::size_t SampleRing::Pop(float *out, std::size_t max)
{
    const std::uint64_t read = FRead.load(std::memory_order_relaxed);
    const std::uint64_t written = FWritten.load(std::memory_order_acquire);
    const std::size_t count = std::min(max, static_cast<std::size_t>(written - read));
    const std::size_t at = static_cast<std::size_t>(read) & FMask;
    const std::size_t first = std::min(count, Capacity() - at);
    if (first > 0)
        std::memcpy(out, FData.get() + at, first * sizeof(float));
    if (count > first)
        std::memcpy(out + first, FData.get(), (count - first) * sizeof(float));
    FRead.store(read + count, std::memory_order_release);
    return count;
}

void SampleRing::Clear()
{
    FRead.store(FWritten.load(std::memory_order_acquire), std::memory_order_release);
}

std::size_t SampleRing::Size() const
{
    const std::uint64_t read = FRead.load(std::memory_order_acquire);
    const std::uint64_t written = FWritten.load(std::memory_order_acquire);
    return static_cast<std::size_t>(written - read);
}

} // namespace hg
