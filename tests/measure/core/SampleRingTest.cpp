// Tests of the lock-free sample ring: wrap-around, all-or-nothing pushes,
// Clear, and a producer and a consumer thread handing over a numbered
// stream without losing, repeating or reordering a sample.
#include "measure/core/SampleRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

std::vector<float> Numbers(float from, std::size_t count)
{
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = from + static_cast<float>(i);
    return v;
}

TEST(SampleRing, CapacityIsAPowerOfTwo)
{
    EXPECT_EQ(hg::SampleRing(0).Capacity(), 2u);
    EXPECT_EQ(hg::SampleRing(8).Capacity(), 8u);
    EXPECT_EQ(hg::SampleRing(9).Capacity(), 16u);
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit)
{
    hg::SampleRing ring(8);
    std::vector<float> out(16);
    ASSERT_TRUE(ring.Push(Numbers(0, 6).data(), 6));
    ASSERT_EQ(ring.Pop(out.data(), 4), 4u); // 0..3 out, 4 5 held
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), Numbers(0, 4));
    // Six more: they wrap past the end of the storage.
    ASSERT_TRUE(ring.Push(Numbers(6, 6).data(), 6));
    EXPECT_EQ(ring.Size(), 8u);
    // Full: even one more sample is refused, and nothing of it goes in.
    EXPECT_FALSE(ring.Push(Numbers(100, 1).data(), 1));
    ASSERT_EQ(ring.Pop(out.data(), 16), 8u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 8), Numbers(4, 8));
    EXPECT_EQ(ring.Pop(out.data(), 16), 0u);

    // A block larger than the free room is refused whole.
    ASSERT_TRUE(ring.Push(Numbers(12, 5).data(), 5));
    EXPECT_FALSE(ring.Push(Numbers(17, 4).data(), 4));
    EXPECT_TRUE(ring.Push(Numbers(17, 3).data(), 3));
    ASSERT_EQ(ring.Pop(out.data(), 16), 8u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 8), Numbers(12, 8));
}

TEST(SampleRing, ClearDropsWhatIsHeldAndTheRingGoesOn)
{
    hg::SampleRing ring(8);
    std::vector<float> out(8);
    ASSERT_TRUE(ring.Push(Numbers(0, 7).data(), 7));
    ring.Clear();
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_EQ(ring.Pop(out.data(), 8), 0u);
    ASSERT_TRUE(ring.Push(Numbers(50, 8).data(), 8));
    ASSERT_EQ(ring.Pop(out.data(), 8), 8u);
    EXPECT_EQ(out, Numbers(50, 8));
}

// A producer pushes a numbered stream in blocks of varying sizes, retrying
// a refused block (as a capture would drop it, but here it must arrive);
// the consumer pops in chunks of other sizes and checks every sample. Run
// under the thread sanitizer too.
TEST(SampleRing, TwoThreadsHandOverEverySampleInOrder)
{
    constexpr std::size_t kTotal = 4'000'000;
    hg::SampleRing ring(1024);
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
        std::vector<float> block(700);
        std::size_t next = 0, size = 1;
        while (next < kTotal) {
            size = size % 700 + 1 + (size * 7) % 13;
            const std::size_t n = std::min({size, block.size(), kTotal - next});
            for (std::size_t i = 0; i < n; ++i)
                block[i] = static_cast<float>((next + i) % 16'000'000); // exact in a float
            while (!ring.Push(block.data(), n))
                std::this_thread::yield();
            next += n;
        }
        producerDone.store(true);
    });
    std::vector<float> out(333);
    std::size_t expected = 0, mismatches = 0;
    while (expected < kTotal) {
        const std::size_t n = ring.Pop(out.data(), out.size());
        for (std::size_t i = 0; i < n; ++i, ++expected)
            mismatches += out[i] != static_cast<float>(expected % 16'000'000);
        if (n == 0) {
            if (producerDone.load() && ring.Size() == 0)
                break;
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(expected, kTotal);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.Pop(out.data(), out.size()), 0u);
}

} // namespace
