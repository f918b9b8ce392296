// One input's capture on the private sound server of scripts/with-servers:
// the pick of a device with its held peak, a new pick releasing the old
// device, failed picks that leave nothing open and forget the old device,
// and a capture whose source goes away. Its own process: the capture library
// lists the devices once per process, and this test's null sink must be
// among them.
#include "measure/core/InputCapture.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace sig = hg::signals;
using hg::InputCapture;

namespace {

bool Active(HRECORD channel)
{
    return BASS_ChannelIsActive(channel) == BASS_ACTIVE_PLAYING;
}

// A DSP routine that silences every block and counts them.
void SilenceBlock(DWORD, HDSP, void *buffer, DWORD length, void *user)
{
    std::memset(buffer, 0, length);
    static_cast<std::atomic<int> *>(user)->fetch_add(1);
}

// Declared after the inputs of a scope, so that it goes first: the library
// is shut down (and no routine runs on an input any more) before they go,
// also when an assertion leaves the scope early.
struct FreeAtEnd {
    FreeAtEnd() { BASS_Init(0, 44100, 0, nullptr, nullptr); }
    ~FreeAtEnd() { BASS_Free(); }
};

// A null sink whose monitor a test captures from and removes.
constexpr const char *kSinkArgs =
    "module-null-sink sink_name=hg_input_gone sink_properties=device.description=InputGone";
int sinkModule = -1;

class InputCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!sig::pulse_dir().empty())
            sinkModule = sig::load_module(kSinkArgs);
    }
    static void TearDownTestSuite()
    {
        if (sinkModule >= 0)
            sig::unload_module(sinkModule);
        sinkModule = -1;
    }

    void SetUp() override
    {
        ASSERT_FALSE(sig::pulse_dir().empty()) << "run under scripts/with-servers";
        if (sinkModule < 0) // a test that failed half-way may have left it removed
            sinkModule = sig::load_module(kSinkArgs);
        ASSERT_GE(sinkModule, 0);
        sig::drain_fifo(1);
        sig::drain_fifo(2);
        const FreeAtEnd listing; // the list stays for the process
        in1 = Find("Hushgauge Test Input 1");
        in2 = Find("Hushgauge Test Input 2");
        gone = Find("Monitor of InputGone");
        ASSERT_GE(in1, 0);
        ASSERT_GE(in2, 0);
        ASSERT_GE(gone, 0);
    }
    void TearDown() override
    {
        sig::drain_fifo(1);
        sig::drain_fifo(2);
    }

    static int Find(const char *name)
    {
        BASS_DEVICEINFO info{};
        for (DWORD i = 0; BASS_RecordGetDeviceInfo(i, &info); ++i)
            if (info.name && std::strcmp(info.name, name) == 0)
                return static_cast<int>(i);
        return -1;
    }

    // Held values that no capture of the tests reaches, to see them reset.
    static void Raise(InputCapture &input)
    {
        input.Peak.store(0.75f);
        input.Average = 0.25;
    }

    int in1 = -1;
    int in2 = -1;
    int gone = -1;
};

TEST_F(InputCaptureTest, APickCapturesHoldsThePeakAndRunsTheExtraRoutineAfterIt)
{
    std::atomic<int> blocks{0};
    InputCapture input;
    const FreeAtEnd library;
    Raise(input);
    const InputCapture::OpenResult opened = input.Open(in1, {SilenceBlock, &blocks, -1});
    ASSERT_TRUE(opened) << "step " << static_cast<int>(opened.failed) << ", code " << opened.code;
    EXPECT_EQ(input.Device, in1);
    EXPECT_NE(input.Channel, 0u);
    EXPECT_EQ(input.Watched, input.Channel);
    EXPECT_EQ(input.Average, 0.0);
    EXPECT_TRUE(input.Capturing());

    // The extra routine silences the blocks only after the peak hold has
    // seen them: the held peak is the sine's, the channel's data silence.
    auto fed = std::async(std::launch::async, [] { return sig::write_to_fifo(1, sig::sine(1000.0, 0.5, 48000)); });
    EXPECT_TRUE(sig::poll_until([&] { return input.Peak.load() == 0.5f; })) << "held " << input.Peak.load();
    EXPECT_TRUE(fed.get());
    EXPECT_GT(blocks.load(), 0);
    input.RaiseAverage();
    EXPECT_EQ(input.Average, 0.0) << "the spectrum of silenced blocks";

    input.Average = 0.25;
    input.Reset();
    EXPECT_EQ(input.Average, 0.0);
    EXPECT_LT(input.Peak.load(), 0.75f);
    // A capture that runs is no loss.
    EXPECT_FALSE(input.TakeLoss().has_value());
    EXPECT_EQ(input.Watched, input.Channel);
}

TEST_F(InputCaptureTest, ANewPickReleasesTheOldDevice)
{
    struct Case {
        const char *what;
        bool sameDevice;
    };
    for (const Case &c : {Case{"the same device again", true}, Case{"the other device", false}}) {
        SCOPED_TRACE(c.what);
        InputCapture input;
        InputCapture other;
        const FreeAtEnd library;
        ASSERT_TRUE(input.Open(in1));
        const HRECORD old = input.Channel;
        Raise(input);
        const int next = c.sameDevice ? in1 : in2;
        const InputCapture::OpenResult opened = input.Open(next);
        ASSERT_TRUE(opened) << "step " << static_cast<int>(opened.failed) << ", code " << opened.code;
        EXPECT_EQ(input.Device, next);
        EXPECT_NE(input.Channel, old);
        EXPECT_FALSE(Active(old));
        EXPECT_EQ(input.Watched, input.Channel);
        EXPECT_LT(input.Peak.load(), 0.75f);
        EXPECT_EQ(input.Average, 0.0);
        // The old capture was ended by the pick, not lost.
        EXPECT_FALSE(input.TakeLoss().has_value());
        // The old device is free: another input opens it.
        if (!c.sameDevice) {
            EXPECT_TRUE(other.Open(in1));
        }
    }
}

TEST_F(InputCaptureTest, AFailedPickReleasesAndForgetsTheOldDevice)
{
    struct Case {
        const char *what;
        bool otherHoldsIt; // the other input has the device open
        int device;        // with otherHoldsIt: which entry the other input opens
        int code;
    };
    const Case cases[] = {
        {"no such device", false, 1000, BASS_ERROR_DEVICE},
        {"a device the other input holds", true, in2, BASS_ERROR_ALREADY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InputCapture input;
        InputCapture other;
        InputCapture third;
        const FreeAtEnd library;
        ASSERT_TRUE(input.Open(in1));
        const HRECORD old = input.Channel;
        if (c.otherHoldsIt) {
            ASSERT_TRUE(other.Open(c.device));
        }
        Raise(input);
        const InputCapture::OpenResult opened = input.Open(c.device);
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.failed, InputCapture::Step::Init);
        EXPECT_EQ(opened.code, c.code);
        EXPECT_EQ(input.Device, InputCapture::kNoDevice);
        EXPECT_EQ(input.Watched, 0u);
        EXPECT_FALSE(Active(old));
        EXPECT_FALSE(input.Capturing());
        EXPECT_FALSE(input.TakeLoss().has_value());
        EXPECT_EQ(input.Peak.load(), 0.0f);
        EXPECT_EQ(input.Average, 0.0);
        if (c.otherHoldsIt) {
            EXPECT_TRUE(other.Capturing()) << "the failed pick must leave the other input's capture running";
        }

        // The old device is free again, and this input no longer names it:
        // once the other input has opened it, this input's next pick must
        // not release that capture.
        ASSERT_TRUE(third.Open(in1));
        const InputCapture::OpenResult next = input.Open(c.otherHoldsIt ? gone : in2);
        EXPECT_TRUE(next) << "step " << static_cast<int>(next.failed) << ", code " << next.code;
        EXPECT_TRUE(third.Capturing());
    }
}

TEST_F(InputCaptureTest, ACaptureWhoseSourceWentAwayIsTakenAsLostOnce)
{
    InputCapture input;
    const FreeAtEnd library;
    ASSERT_TRUE(input.Open(gone));
    const HRECORD channel = input.Channel;
    ASSERT_TRUE(input.Capturing());
    ASSERT_TRUE(sig::unload_module(sinkModule));
    sinkModule = -1;
    ASSERT_TRUE(sig::poll_until([&] { return !input.Capturing(); }));
    const std::optional<int> code = input.TakeLoss();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, BASS_ERROR_LOST);
    EXPECT_EQ(input.Watched, 0u);
    // The device and channel stay the input's (the window names the lost
    // device and its display shows the stopped channel).
    EXPECT_EQ(input.Device, gone);
    EXPECT_EQ(input.Channel, channel);
    EXPECT_FALSE(input.TakeLoss().has_value());
}

} // namespace
