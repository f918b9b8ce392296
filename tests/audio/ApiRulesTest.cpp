// The capture library's device and handle rules, without a sound server:
// the API layer linked with an in-process fake backend (FakeBackend), so
// each answer of the "server" (none, no answer, source gone, start refused)
// can be set and its error code checked. Main test thread only; the fake's
// blocks are delivered on it too.
#include "FakeBackend.h"
#include "hushcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace hg::test;
using Reach = hg::capture::CaptureBackend::Reach;
using StartResult = hg::capture::CaptureBackend::StartResult;

namespace {

constexpr DWORD kFail = static_cast<DWORD>(-1);

// Three sources: two inputs, and a monitor listed after them.
std::vector<FakeBackend::Source> three_sources()
{
    return {{"in.a", "Input A", false, true, 1.0f},
            {"in.b", "Input B", false, true, 0.125f},
            {"out.monitor", "Monitor of Out", true, true, 0.5f}};
}

class ApiRules : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Restart()); }
    void TearDown() override { BASS_Free(); }

    // Frees everything, and begins again on three fresh sources.
    static void Restart()
    {
        BASS_Free();
        fake().reset(three_sources());
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    }

    // Initialises `device` and starts a float 48 kHz stereo capture on it.
    static HRECORD start(int device, RECORDPROC *proc = nullptr, void *user = nullptr)
    {
        if (!BASS_RecordInit(device))
            return 0;
        return BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, proc, user);
    }
};

// Per call, what each answer of the server becomes.
TEST_F(ApiRules, ServerAnswersBecomeCodes)
{
    enum class Call { Init, RecordInit, Volume, Start };
    struct Case {
        const char *what;
        Call call;
        Reach reach;
        bool exists;
        StartResult start;
        int code;
    };
    const Case cases[] = {
        {"init, no server", Call::Init, Reach::NoServer, true, StartResult::Ok, BASS_ERROR_SERVER},
        {"init, no answer", Call::Init, Reach::NoAnswer, true, StartResult::Ok, BASS_ERROR_TIMEOUT},
        {"device, no server", Call::RecordInit, Reach::NoServer, true, StartResult::Ok, BASS_ERROR_SERVER},
        {"device, no answer", Call::RecordInit, Reach::NoAnswer, true, StartResult::Ok, BASS_ERROR_TIMEOUT},
        {"device, source gone", Call::RecordInit, Reach::Ok, false, StartResult::Ok, BASS_ERROR_DEVICE},
        {"device, present", Call::RecordInit, Reach::Ok, true, StartResult::Ok, BASS_OK},
        {"volume, no server", Call::Volume, Reach::NoServer, true, StartResult::Ok, BASS_ERROR_SERVER},
        {"volume, no answer", Call::Volume, Reach::NoAnswer, true, StartResult::Ok, BASS_ERROR_TIMEOUT},
        {"volume, source gone", Call::Volume, Reach::Ok, false, StartResult::Ok, BASS_ERROR_DEVICE},
        {"volume, present", Call::Volume, Reach::Ok, true, StartResult::Ok, BASS_OK},
        {"start, no server", Call::Start, Reach::NoServer, true, StartResult::Ok, BASS_ERROR_SERVER},
        {"start, no answer", Call::Start, Reach::NoAnswer, true, StartResult::Ok, BASS_ERROR_TIMEOUT},
        {"start, source gone", Call::Start, Reach::Ok, false, StartResult::Ok, BASS_ERROR_DEVICE},
        {"start, refused", Call::Start, Reach::Ok, true, StartResult::Refused, BASS_ERROR_START},
        {"start, source gone at start", Call::Start, Reach::Ok, true, StartResult::NoSource, BASS_ERROR_DEVICE},
        {"start, server gone at start", Call::Start, Reach::Ok, true, StartResult::NoServer, BASS_ERROR_SERVER},
        {"start, no answer at start", Call::Start, Reach::Ok, true, StartResult::NoAnswer, BASS_ERROR_TIMEOUT},
        {"start, started", Call::Start, Reach::Ok, true, StartResult::Ok, BASS_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BASS_Free();
        fake().reset(three_sources());
        if (c.call != Call::Init) {
            ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        }
        if (c.call == Call::Start) {
            ASSERT_TRUE(BASS_RecordInit(1));
        }
        fake().reach = c.reach;
        fake().server[1].exists = c.exists;
        fake().start = c.start;
        bool done = false;
        float volume = -1.0f;
        switch (c.call) {
        case Call::Init:
            done = BASS_Init(0, 44100, 0, nullptr, nullptr);
            break;
        case Call::RecordInit:
            done = BASS_RecordInit(1);
            break;
        case Call::Volume:
            done = BASS_RecordGetVolume(1, &volume);
            EXPECT_EQ(volume, c.code == BASS_OK ? 0.125f : -1.0f) << "written only on success";
            break;
        case Call::Start: {
            const HRECORD h = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
            done = h != 0;
            EXPECT_EQ(BASS_ErrorGetCode(), c.code);
            if (!done) {
                // A failed start leaves the device free for the next one.
                fake().reach = Reach::Ok;
                fake().server[1].exists = true;
                fake().start = StartResult::Ok;
                EXPECT_NE(BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr), 0u) << BASS_ErrorGetCode();
            }
            continue;
        }
        }
        EXPECT_EQ(done, c.code == BASS_OK);
        EXPECT_EQ(BASS_ErrorGetCode(), c.code);
    }
}

// Device numbers, the current device of each thread, and what is already taken.
TEST_F(ApiRules, DeviceRules)
{
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(2, &info));
    EXPECT_EQ(std::string(info.driver), "out.monitor");
    EXPECT_EQ(std::string(info.name), "Monitor of Out");
    EXPECT_EQ(info.flags, BASS_DEVICE_ENABLED | BASS_DEVICE_MONITOR);
    EXPECT_FALSE(BASS_RecordGetDeviceInfo(3, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_RecordGetDeviceInfo(0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    for (int device : {-1, 3}) {
        EXPECT_FALSE(BASS_RecordInit(device)) << device;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE) << device;
    }
    EXPECT_EQ(BASS_RecordGetDevice(), kFail);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_RecordSetDevice(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_RecordSetDevice(3));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_RecordFree());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

    ASSERT_TRUE(BASS_RecordInit(0));
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_EQ(info.flags, BASS_DEVICE_ENABLED | BASS_DEVICE_INIT);
    // Another thread may not open it again, and has no current device of its own.
    std::thread([] {
        EXPECT_FALSE(BASS_RecordInit(0));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        EXPECT_EQ(BASS_RecordGetDevice(), kFail);
        EXPECT_TRUE(BASS_RecordSetDevice(0));
        EXPECT_EQ(BASS_RecordGetDevice(), 0u);
    }).join();
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK) << "error codes are per thread";
    const HRECORD h = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUSY);

    ASSERT_TRUE(BASS_RecordInit(1));
    EXPECT_EQ(BASS_RecordGetDevice(), 1u);
    EXPECT_TRUE(BASS_RecordSetDevice(0));
    EXPECT_EQ(BASS_RecordGetDevice(), 0u);
}

// The formats a start accepts, and handles that name no channel.
TEST_F(ApiRules, StartFormatsAndHandles)
{
    struct Case {
        DWORD freq, chans, flags;
        int code;
    } const cases[] = {
        {48000, 2, 0, BASS_ERROR_FORMAT},
        {48000, 2, BASS_SAMPLE_FLOAT | 1u, BASS_ERROR_ILLPARAM},
        {999, 2, BASS_SAMPLE_FLOAT, BASS_ERROR_FORMAT},
        {192001, 2, BASS_SAMPLE_FLOAT, BASS_ERROR_FORMAT},
        {48000, 0, BASS_SAMPLE_FLOAT, BASS_ERROR_FORMAT},
        {48000, 9, BASS_SAMPLE_FLOAT, BASS_ERROR_FORMAT},
        {1000, 1, BASS_SAMPLE_FLOAT, BASS_OK},
        {192000, 8, BASS_SAMPLE_FLOAT, BASS_OK},
    };
    ASSERT_TRUE(BASS_RecordInit(0));
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.freq << " Hz, " << c.chans << " channels, flags " << c.flags);
        const HRECORD h = BASS_RecordStart(c.freq, c.chans, c.flags, nullptr, nullptr);
        EXPECT_EQ(h != 0, c.code == BASS_OK);
        EXPECT_EQ(BASS_ErrorGetCode(), c.code);
        BASS_CHANNELINFO info{};
        if (h != 0) {
            ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
            EXPECT_EQ(info.freq, c.freq);
            EXPECT_EQ(info.chans, c.chans);
            // Only one channel per device: free and open again for the next case.
            ASSERT_TRUE(BASS_RecordFree());
            ASSERT_TRUE(BASS_RecordInit(0));
        }
    }

    for (DWORD handle : {0u, 1u, 0x10000u}) {
        SCOPED_TRACE(handle);
        float buf[4];
        BASS_CHANNELINFO info{};
        EXPECT_EQ(BASS_ChannelGetData(handle, buf, sizeof buf), kFail);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_EQ(BASS_ChannelIsActive(handle), BASS_ACTIVE_STOPPED);
        EXPECT_FALSE(BASS_ChannelGetInfo(handle, &info));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

struct Calls {
    int records = 0;
    static BOOL record(HRECORD, const void *, DWORD, void *user)
    {
        ++static_cast<Calls *>(user)->records;
        return TRUE;
    }
};

// Freeing a device that records: the channel is released before its capture
// is stopped (so a capture thread that has fallen behind drops its blocks
// instead of holding up the stop), its handle is gone, and no callback runs.
TEST_F(ApiRules, FreeingWhileRecording)
{
    Calls calls;
    const HRECORD a = start(0, Calls::record, &calls);
    const HRECORD b = start(1, Calls::record, &calls);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(fake().deliver(0, 100));
    EXPECT_EQ(calls.records, 1);
    const auto kept = fake().capture_on(0);

    ASSERT_TRUE(BASS_RecordSetDevice(0));
    ASSERT_TRUE(BASS_RecordFree());
    EXPECT_EQ(fake().stops, 1);
    EXPECT_EQ(fake().stops_before_release, 0);
    EXPECT_EQ(BASS_ChannelGetData(a, nullptr, BASS_DATA_AVAILABLE), kFail);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelIsActive(a), BASS_ACTIVE_STOPPED);
    // A block that was already on its way reaches no callback.
    const std::vector<float> late(200, 0.5f);
    kept->deliver(late.data(), 100);
    EXPECT_EQ(calls.records, 1);
    EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_PLAYING) << "the other device records on";
    EXPECT_FALSE(BASS_RecordFree()) << "the thread has no current device any more";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

    // The device can be opened and started again, with a new handle.
    const HRECORD again = start(0);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, a);

    // BASS_Free releases the rest the same way, and ends the backend.
    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(fake().stops, 3);
    EXPECT_EQ(fake().stops_before_release, 0);
    EXPECT_EQ(fake().shutdowns, 1);
    EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_RecordSetDevice(1)) << "BASS_Free released every device";
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

// A lost channel: inactive, its reads fail with LOST, its format stays
// readable, and its device stays initialised until it is freed.
TEST_F(ApiRules, LostChannel)
{
    struct Case {
        const char *what;
        std::function<void()> lose;
        int reinit_code; // opening the device again once freed
    };
    const Case cases[] = {
        {"source gone", [] { fake().lose_source(1); }, BASS_ERROR_DEVICE},
        {"server gone", [] { fake().lose_server(); }, BASS_ERROR_SERVER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Restart());
        const HRECORD h = start(1);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(fake().deliver(1, 10));
        c.lose();
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        float buf[20];
        for (DWORD length : {BASS_DATA_AVAILABLE, DWORD(sizeof buf), BASS_DATA_FFT256}) {
            EXPECT_EQ(BASS_ChannelGetData(h, buf, length), kFail) << length;
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_LOST) << length;
        }
        BASS_CHANNELINFO info{};
        EXPECT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, 48000u);
        BASS_DEVICEINFO dev{};
        ASSERT_TRUE(BASS_RecordGetDeviceInfo(1, &dev));
        EXPECT_EQ(dev.flags, BASS_DEVICE_INIT) << "initialised, but no longer enabled";
        EXPECT_FALSE(BASS_RecordInit(1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        EXPECT_EQ(BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUSY);
        EXPECT_TRUE(BASS_RecordFree());
        EXPECT_EQ(BASS_ChannelGetData(h, buf, BASS_DATA_AVAILABLE), kFail);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_FALSE(BASS_RecordInit(1));
        EXPECT_EQ(BASS_ErrorGetCode(), c.reinit_code);
    }
}

// A spectrum of n points only once n frames have arrived; nothing is
// written before. Raw reads and the count of held bytes work from the start.
TEST_F(ApiRules, SpectrumNotAvailableUntilItsFrames)
{
    struct Case {
        DWORD code;
        std::size_t n;
    } const cases[] = {{BASS_DATA_FFT256, 256}, {BASS_DATA_FFT4096, 4096}, {BASS_DATA_FFT32768, 32768}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_NO_FATAL_FAILURE(Restart());
        const HRECORD h = start(0);
        ASSERT_NE(h, 0u);
        std::vector<float> mag(c.n / 2, -1.0f);
        EXPECT_EQ(BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE), 0u);
        EXPECT_EQ(BASS_ChannelGetData(h, mag.data(), c.code), kFail);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
        ASSERT_TRUE(fake().deliver(0, c.n - 1));
        EXPECT_EQ(BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE), DWORD((c.n - 1) * 8));
        EXPECT_EQ(BASS_ChannelGetData(h, mag.data(), c.code), kFail);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
        EXPECT_EQ(mag.front(), -1.0f) << "written before its frames had arrived";
        EXPECT_EQ(mag.back(), -1.0f) << "written before its frames had arrived";
        float raw[4] = {};
        EXPECT_EQ(BASS_ChannelGetData(h, raw, sizeof raw), DWORD(sizeof raw));
        EXPECT_EQ(raw[3], 0.25f);
        ASSERT_TRUE(fake().deliver(0, 1));
        EXPECT_EQ(BASS_ChannelGetData(h, mag.data(), c.code), DWORD(c.n / 2 * sizeof(float))) << BASS_ErrorGetCode();
        // A constant 0.25 on both channels: all of it in bin 0 (Hann window, x 4 / n: 0.5).
        EXPECT_NEAR(mag.front(), 0.5f, 1e-4f);
        EXPECT_NE(mag.back(), -1.0f);
        EXPECT_EQ(BASS_ChannelGetData(h, nullptr, c.code), kFail);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
}

// A record callback that may call the library: control calls fail with
// CALLBACK instead of waiting for themselves; reads work.
struct Reentry {
    int free_code = -1, start_code = -1, init_code = -1, dsp_code = -1;
    DWORD held = 0;
    static BOOL record(HRECORD h, const void *, DWORD, void *user)
    {
        auto *r = static_cast<Reentry *>(user);
        BASS_RecordFree();
        r->free_code = BASS_ErrorGetCode();
        BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
        r->start_code = BASS_ErrorGetCode();
        BASS_Init(0, 44100, 0, nullptr, nullptr);
        r->init_code = BASS_ErrorGetCode();
        BASS_ChannelSetDSP(
            h, [](DWORD, HDSP, void *, DWORD, void *) {}, nullptr, 0);
        r->dsp_code = BASS_ErrorGetCode();
        r->held = BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE);
        return FALSE; // stop
    }
};

TEST_F(ApiRules, CallbacksAndStop)
{
    Reentry r;
    const HRECORD h = start(2, Reentry::record, &r);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(fake().deliver(2, 64));
    EXPECT_EQ(r.free_code, BASS_ERROR_CALLBACK);
    EXPECT_EQ(r.start_code, BASS_ERROR_CALLBACK);
    EXPECT_EQ(r.init_code, BASS_ERROR_CALLBACK);
    EXPECT_EQ(r.dsp_code, BASS_ERROR_CALLBACK);
    EXPECT_EQ(r.held, 64u * 8u);
    // The callback said stop: inactive, what it kept still readable.
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    fake().deliver(2, 64);
    EXPECT_EQ(BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE), 64u * 8u);
    EXPECT_EQ(BASS_RecordGetDevice(), 2u) << "the device stays open";

    EXPECT_EQ(BASS_ChannelSetDSP(h, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelSetDSP(
                  h + 1000, [](DWORD, HDSP, void *, DWORD, void *) {}, nullptr, 0),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A process whose library never reached a server: the list is empty, and
// the calls that need the server say why.
TEST_F(ApiRules, NoServerEverReached)
{
    struct Case {
        Reach reach;
        int code;
    } const cases[] = {{Reach::NoServer, BASS_ERROR_SERVER}, {Reach::NoAnswer, BASS_ERROR_TIMEOUT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        BASS_Free();
        fake().reset(three_sources());
        fake().reach = c.reach;
        BASS_DEVICEINFO info{};
        EXPECT_FALSE(BASS_RecordGetDeviceInfo(0, &info));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
        EXPECT_FALSE(BASS_RecordInit(0));
        EXPECT_EQ(BASS_ErrorGetCode(), c.code);
        float volume = -1.0f;
        EXPECT_FALSE(BASS_RecordGetVolume(0, &volume));
        EXPECT_EQ(BASS_ErrorGetCode(), c.code);
        EXPECT_EQ(volume, -1.0f);
        // Once the server answers, the list is taken and the device opens.
        fake().reach = Reach::Ok;
        EXPECT_TRUE(BASS_RecordInit(0)) << BASS_ErrorGetCode();
        EXPECT_TRUE(BASS_RecordGetDeviceInfo(2, &info));
    }
}

} // namespace
