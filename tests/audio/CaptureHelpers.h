// Helpers shared by the capture tests that run against the private sound
// server: the fixture that starts each test on empty pipes with the library
// started, waiting with a deadline, and a capture whose blocks are counted.
// Test threads; Counter is written by the library's capture thread.
#pragma once

#include "TestSignals.h"
#include "hushcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace hg::test {

// Test source numbers in the library's list (scripts/pulse-server).
constexpr int kIn1 = 0, kIn2 = 1, kOut1Monitor = 2, kOut2Monitor = 3;

// A test against the private server: nothing an earlier test left in the
// pipes comes first, and the library is started (BASS_Init).
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(hg::signals::pulse_dir().empty()) << "run under scripts/with-servers"; }
    void SetUp() override
    {
        hg::signals::drain_fifo(1);
        hg::signals::drain_fifo(2);
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    }
};

template <class Pred> bool wait_until(Pred pred, int timeout_ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Frames received by a channel's record callback.
struct Counter {
    std::atomic<std::uint64_t> frames{0};
    static BOOL record(HRECORD, const void *, DWORD length, void *user)
    {
        static_cast<Counter *>(user)->frames.fetch_add(length / 8, std::memory_order_relaxed);
        return TRUE;
    }
    // Waits until at least `n` more frames than `since` have arrived and then
    // nothing more for a moment: what an earlier test left in a pipe source
    // arrives before what this one wrote, so the count alone can run ahead.
    bool wait_for(std::uint64_t since, std::uint64_t n, int timeout_ms = 5000) const
    {
        if (!wait_until([&] { return frames.load() >= since + n; }, timeout_ms))
            return false;
        for (int i = 0; i < 100; ++i) {
            const std::uint64_t seen = frames.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (frames.load() == seen)
                return true;
        }
        return false;
    }
};

} // namespace hg::test
