// A single-producer, single-consumer ring of float samples without locks:
// the capture thread pushes each captured block, the window thread pops
// them on a timer. Exactly one thread may push and one (other) thread may
// pop at a time; Clear belongs to the popping side. Pushing and popping
// allocate nothing; only the constructor does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace hg {

class SampleRing {
public:
    // Room for `capacity` samples, rounded up to a power of two (at least
    // 2). Throws std::bad_alloc. Any thread, before the ring is shared.
    explicit SampleRing(std::size_t capacity);
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    std::size_t Capacity() const { return FMask + 1; }

    // Appends all `count` samples, or none when they do not all fit (so
    // that a block never arrives in part and interleaved channels stay in
    // step); returns whether they went in. The pushing thread.
    bool Push(const float *samples, std::size_t count);

    // Moves up to `max` of the oldest samples to `out`; returns how many.
    // The popping thread.
    std::size_t Pop(float *out, std::size_t max);

    // Drops everything held now. The popping thread.
    void Clear();

    // Samples held; exact on the popping thread, a lower bound elsewhere.
    std::size_t Size() const;

private:
    std::unique_ptr<float[]> FData;
    std::size_t FMask = 0;
    // Running counts of samples ever written and read (they wrap only
    // after 2^64 samples). FWritten is stored by the pusher, FRead by the
    // popper; each side reads the other's with acquire ordering.
    alignas(64) std::atomic<std::uint64_t> FWritten{0};
    alignas(64) std::atomic<std::uint64_t> FRead{0};
};

} // namespace hg
