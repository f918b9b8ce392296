// The peak hold and the held average on a real capture: the private
// PulseAudio server of scripts/with-servers, its pipe source "Hushgauge Test
// Input 1" fed with known samples through $HG_PULSE_DIR/in1.fifo.
#include "measure/core/AverageFFT.h"
#include "measure/core/PeakHold.h"

#include "TestSignals.h"
#include "tests/support/RecordDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;

// Stereo frames of a sine of `amplitude` that repeats every `period` frames
// (both channels alike), `periods` times.
std::vector<float> Sine(float amplitude, int period, int periods)
{
    std::vector<float> frames;
    for (int i = 0; i < period * periods; ++i) {
        const float x = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * i / period));
        frames.push_back(x);
        frames.push_back(x);
    }
    return frames;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *dir = std::getenv("HG_PULSE_DIR");
        ASSERT_NE(dir, nullptr) << "run under scripts/with-servers";
        hg::signals::drain_fifo(1); // nothing an earlier test left comes first
        BASS_Init(0, 44100, 0, nullptr, nullptr);
        const int device = hg::test::RecordDeviceIndex("Hushgauge Test Input 1");
        ASSERT_GE(device, 0) << "no test input 1";
        ASSERT_TRUE(BASS_RecordInit(device)) << "code " << BASS_ErrorGetCode();
        feeder_ = std::make_unique<hg::signals::LoopFeeder>(std::string(dir) + "/in1.fifo", std::vector<float>());
        ASSERT_TRUE(feeder_->ok());
        channel_ = BASS_RecordStart(kRate, 2, BASS_SAMPLE_FLOAT, hg::RecordCallback, nullptr);
        ASSERT_NE(channel_, 0u) << "code " << BASS_ErrorGetCode();
        ASSERT_NE(BASS_ChannelSetDSP(channel_, hg::PeakHoldDSP, &peak_, 0), 0u);
    }
    void TearDown() override
    {
        feeder_.reset();
        BASS_Free();
        hg::signals::drain_fifo(1);
    }

    std::unique_ptr<hg::signals::LoopFeeder> feeder_;
    HRECORD channel_ = 0;
    std::atomic<float> peak_{0.0f};
};

TEST_F(Capture, HoldsThePeakOfTheCapturedBlocks)
{
    // A sine of 0.5 with 16 frames a period reaches exactly +-0.5.
    feeder_->play(Sine(0.5f, 16, 300));
    ASSERT_TRUE(hg::signals::poll_until([&] { return peak_.load() == 0.5f; })) << "held " << peak_.load();

    // A smaller signal never lowers it; after a reset the held peak follows
    // the new signal, here a lone -0.75 among quiet samples.
    std::vector<float> quiet(2 * 4800, 0.01f);
    quiet[2 * 1000 + 1] = -0.75f;
    feeder_->play(quiet);
    ASSERT_TRUE(hg::signals::poll_until([&] { return peak_.load() > 0.5f; })) << "held " << peak_.load();
    EXPECT_EQ(peak_.load(), 0.75f);
    // A block with the -0.75 may still be on its way through the server
    // (slowly, under a sanitizer) when the held peak is reset; a reset clears
    // it again, so reset until the quiet signal alone is held.
    feeder_->play(std::vector<float>(2 * 48000, 0.01f));
    float held = 0.0f;
    ASSERT_TRUE(hg::signals::poll_until([&] {
        peak_.store(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = peak_.load();
        return held == 0.01f;
    })) << "held "
        << held;
}

TEST_F(Capture, RaisesTheHeldAverageToTheSpectrumMean)
{
    // A sine of amplitude 0.5 centred on bin 256 of the 4096-point spectrum
    // (16 frames a period): the Hann window puts 0.5 in that bin and 0.25 in
    // each neighbour, so the mean of the 2048 bins is 1 / 2048.
    const double expected = 1.0 / 2048;
    feeder_->play(Sine(0.5f, 16, 300));
    // Until the latest 4096 frames are all sine, a spectrum also holds what
    // came before (the zeros in front of the first block, or the previous
    // test's signal still in the pipe) and its edge, whose spread raises the
    // mean; a held value never comes down, so it is reset before each read,
    // as the Reset button does.
    double value = 0;
    ASSERT_TRUE(hg::signals::poll_until([&] {
        value = 0;
        hg::CalculateAverageFFT(channel_, value);
        return std::fabs(value - expected) < expected * 0.01;
    })) << "held average "
        << value << ", expected " << expected;

    // Quieter input never lowers the held value: once the latest spectrum
    // is silence (the sine still in the pipe and the server comes first),
    // reading it leaves the held value as it was.
    feeder_->play(std::vector<float>(2 * 4800, 0.0f));
    const double held = value;
    double latest = 0;
    ASSERT_TRUE(hg::signals::poll_until([&] {
        latest = 0;
        hg::CalculateAverageFFT(channel_, latest);
        return latest == 0;
    })) << "latest spectrum mean "
        << latest;
    hg::CalculateAverageFFT(channel_, value);
    EXPECT_EQ(value, held);

    // A released channel fails to read: the held value stays.
    ASSERT_TRUE(BASS_RecordFree());
    double after = 0.125;
    hg::CalculateAverageFFT(channel_, after);
    EXPECT_EQ(after, 0.125);
}

// The held average of a capture that starts as a device's does: a short
// backlog, then a block every few milliseconds. Read as the window's timer
// reads it, every 20 ms from right after the start and never reset, it
// holds the signal's own spectrum mean, not the spread of an edge.
TEST(CaptureStart, TheHeldAverageFromTheFirstTickIsTheSteadyOne)
{
    ASSERT_FALSE(hg::signals::pulse_dir().empty()) << "run under scripts/with-servers";
    // 5 % of full scale centred on bin 85 of 4096 points: 0.05 in that bin
    // and half of it in each neighbour, so the mean of the 2048 bins is
    // 2 x 0.05 / 2048 (-86.2 dB).
    const double amplitude = 0.05;
    const double steady = 2 * amplitude / 2048;
    hg::signals::DeviceLikeFeeder source(1, hg::signals::sine_signal(hg::signals::bin_frequency(85, 4096), amplitude));
    ASSERT_TRUE(source.ok());
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    struct Free {
        ~Free() { BASS_Free(); }
    } free_at_end;
    const int device = hg::test::RecordDeviceIndex("Hushgauge Test Input 1");
    ASSERT_GE(device, 0);
    // The source runs as a device that nobody captures from yet.
    ASSERT_TRUE(hg::signals::poll_until([&] { return source.settled(); }));
    ASSERT_TRUE(BASS_RecordInit(device)) << "code " << BASS_ErrorGetCode();
    const HRECORD channel = BASS_RecordStart(kRate, 2, BASS_SAMPLE_FLOAT, hg::RecordCallback, nullptr);
    ASSERT_NE(channel, 0u) << "code " << BASS_ErrorGetCode();

    double held = 0;
    for (int tick = 0; tick < 50; ++tick) {
        hg::CalculateAverageFFT(channel, held);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double latest = 0;
    hg::CalculateAverageFFT(channel, latest);
    const auto dB = [](double v) { return 20 * std::log10(v); };
    EXPECT_NEAR(dB(latest), dB(steady), 0.1) << "the spectrum mean of the sine";
    EXPECT_NEAR(dB(held), dB(latest), 0.1) << "held " << held << ", steady " << latest;
    source.stop();
    hg::signals::drain_fifo(1);
}

} // namespace
