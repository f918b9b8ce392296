// The capture library with a sound server that stops answering (label
// pulse): the private server is stopped (SIGSTOP) with its connections open,
// as a hung server, and let go on again (SIGCONT). No call may hold up its
// caller for long, reads never wait, and once the server goes on the library
// works as before. Its own binary: the server's connection state outlives a
// test. Main test thread, plus the thread that makes a device choice while
// the main thread reads.
#include "CaptureHelpers.h"
#include "TestSignals.h"
#include "hushcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sig = hg::signals;
using namespace hg::test;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// What the window's device choice does, on the calling thread: release the
// input's last device, open the new one and start capturing on it. The
// error code of the step that failed, or BASS_OK with the new channel.
struct Pick {
    int code = BASS_OK;
    HRECORD channel = 0;
    double seconds = 0;
};
Pick pick(int last, int device, Counter *counter)
{
    Pick p;
    const auto t = Clock::now();
    if (BASS_RecordSetDevice(static_cast<DWORD>(last)))
        BASS_RecordFree();
    if (!BASS_RecordInit(device)) {
        p.code = BASS_ErrorGetCode();
    } else {
        p.channel = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, Counter::record, counter);
        if (p.channel == 0) {
            p.code = BASS_ErrorGetCode();
            BASS_RecordFree();
        }
    }
    p.seconds = seconds_since(t);
    return p;
}

class UnresponsiveServer : public ServerTest {
protected:
    void TearDown() override
    {
        // However the test ended, the server goes on for the tests after it.
        EXPECT_TRUE(sig::continue_server());
        BASS_Free();
        sig::drain_fifo(1);
        sig::drain_fifo(2);
    }

    // Feeds a sine centred on bin 100 of 4096 points into pipe source
    // `input`, as a device delivers it, and checks that `h` captures it.
    void expect_captures(int input, HRECORD h, Counter &c)
    {
        // 100 whole periods: the block repeats without a seam.
        sig::LoopFeeder sine(input, sig::sine(sig::bin_frequency(100, 4096), 0.5, 4096),
                             sig::LoopFeeder::Pace::RealTime);
        ASSERT_TRUE(sine.ok());
        ASSERT_TRUE(sig::poll_until([&] { return sine.played_ns() != 0; }, 5000)) << "input " << input;
        const std::uint64_t before = c.frames.load();
        ASSERT_TRUE(sig::poll_until([&] { return c.frames.load() >= before + 8192; }, 5000))
            << "the capture on input " << input << " goes on";
        // The newest 4096 frames become the sine once what the server still
        // held has come through: on PipeWire that can be silence, more of it
        // after its service was stopped (seen once in the address build).
        float mag[2048] = {};
        EXPECT_TRUE(sig::poll_until(
            [&] {
                return BASS_ChannelGetData(h, mag, BASS_DATA_FFT4096) == 8192u && std::fabs(mag[100] - 0.5f) <= 0.005f;
            },
            5000))
            << "the capture on input " << input << " gets the sine: bin 100 reads " << mag[100];
    }

    sig::ContinueServerOnExit continue_on_exit;
    Counter counter1, counter2; // outlive the captures, which end in TearDown
};

TEST_F(UnresponsiveServer, APickFailsWithinTwoSecondsWhileReadsGoOnAndTheNextPickAfterItWorks)
{
    // Input 1 captures hg_in1, Input 2 hg_in2, as in the window.
    const Pick first = pick(-111, kIn1, &counter1);
    ASSERT_EQ(first.code, BASS_OK);
    ASSERT_TRUE(BASS_RecordInit(kIn2));
    const HRECORD other = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, Counter::record, &counter2);
    ASSERT_NE(other, 0u);
    expect_captures(2, other, counter2);

    ASSERT_TRUE(sig::stop_server());
    // Input 1 picks again on a thread of its own (the window's thread) while
    // this one reads Input 2's channel as the display and the timer do.
    std::atomic<bool> picking{true};
    Pick stopped;
    std::thread window([&] {
        stopped = pick(kIn1, kIn1, &counter1);
        picking.store(false);
    });
    int reads_during_pick = 0;
    std::vector<float> mag(2048);
    while (picking.load()) {
        EXPECT_EQ(BASS_ChannelIsActive(other), BASS_ACTIVE_PLAYING);
        EXPECT_EQ(BASS_ChannelGetData(other, mag.data(), BASS_DATA_FFT4096), 8192u);
        if (picking.load())
            ++reads_during_pick;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    window.join();
    EXPECT_EQ(stopped.code, BASS_ERROR_TIMEOUT);
    EXPECT_EQ(stopped.channel, 0u);
    EXPECT_LT(stopped.seconds, 2.0) << "a pick while the server does not answer";
    EXPECT_GT(reads_during_pick, 0) << "reads went on while the pick waited for the server";

    // Still stopped: every call that asks the server fails the same way, in time.
    const Pick again = pick(-111, kIn1, &counter1);
    EXPECT_EQ(again.code, BASS_ERROR_TIMEOUT);
    EXPECT_LT(again.seconds, 2.0);
    float volume = -1.0f;
    const auto t = Clock::now();
    EXPECT_FALSE(BASS_RecordGetVolume(kIn2, &volume));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    EXPECT_LT(seconds_since(t), 2.0);
    EXPECT_EQ(volume, -1.0f);
    BASS_DEVICEINFO info{};
    EXPECT_TRUE(BASS_RecordGetDeviceInfo(kIn1, &info)) << "the list needs no answer";

    // Once it goes on, the next pick captures, and so does the other input.
    ASSERT_TRUE(sig::continue_server());
    const Pick next = pick(kIn1, kIn1, &counter1);
    ASSERT_EQ(next.code, BASS_OK);
    expect_captures(1, next.channel, counter1);
    expect_captures(2, other, counter2);
    EXPECT_TRUE(BASS_RecordGetVolume(kIn2, &volume)) << BASS_ErrorGetCode();
    EXPECT_EQ(volume, 1.0f);
}

TEST_F(UnresponsiveServer, AStartLeftUnansweredFailsInTimeAndItsStreamGoesOnceTheServerAnswers)
{
    ASSERT_TRUE(BASS_RecordInit(kOut1Monitor)) << BASS_ErrorGetCode();
    ASSERT_EQ(sig::record_streams("hg_out1.monitor"), 0);
    ASSERT_TRUE(sig::stop_server());
    const auto t = Clock::now();
    EXPECT_EQ(BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    EXPECT_LT(seconds_since(t), 2.0);
    EXPECT_TRUE(BASS_RecordFree());

    // The server makes the stream it was asked for when it goes on; nobody
    // would ever read it, so the library ends it.
    ASSERT_TRUE(sig::continue_server());
    EXPECT_TRUE(wait_until([] { return sig::record_streams("hg_out1.monitor") == 0; }, 5000))
        << sig::record_streams("hg_out1.monitor") << " record streams left on the source";
    ASSERT_TRUE(BASS_RecordInit(kOut1Monitor)) << BASS_ErrorGetCode();
    const HRECORD h = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(sig::record_streams("hg_out1.monitor"), 1);
}

TEST_F(UnresponsiveServer, FreeNeverWaitsAndANewConnectionIsAnsweredOnceTheServerGoesOn)
{
    ASSERT_TRUE(BASS_RecordInit(kIn1));
    const HRECORD h = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, Counter::record, &counter1);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(sig::stop_server());
    auto t = Clock::now();
    EXPECT_TRUE(BASS_Free());
    EXPECT_LT(seconds_since(t), 2.0) << "BASS_Free with the server stopped";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);

    // A new connection to the stopped server is not answered.
    t = Clock::now();
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    EXPECT_FALSE(BASS_RecordInit(kIn1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    EXPECT_LT(seconds_since(t), 2.0);

    ASSERT_TRUE(sig::continue_server());
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_RecordInit(kIn1)) << BASS_ErrorGetCode();
    const HRECORD h2 = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, Counter::record, &counter1);
    ASSERT_NE(h2, 0u) << BASS_ErrorGetCode();
    expect_captures(1, h2, counter1);
}

} // namespace
