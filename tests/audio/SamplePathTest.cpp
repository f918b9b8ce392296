// Tests of the capture library's sample path (ring of latest frames,
// spectrum, channel block path, frames made whole from a stream's chunks)
// without a sound server. Main test thread,
// plus the writer/reader threads that some tests start.
#include "ChannelCore.h"
#include "FrameAssembler.h"
#include "FrameRing.h"
#include "TestSignals.h"
#include "CaptureSpectrum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using hg::capture::ChannelCore;
using hg::capture::ChannelState;
using hg::capture::FrameAssembler;
using hg::capture::FrameRing;
using hg::capture::SpectrumRead;
namespace sig = hg::signals;

namespace {

// Frame i carries (c, -c) with c = i mod 2^20 (exact in a float), so a read
// shows whether it got whole frames in order.
constexpr std::size_t kCountPeriod = 1u << 20;

// Interleaved stereo, two floats per frame: counting_frames(3, 2) gives {3, -3, 4, -4}. Values
// stay below 2^20, so a float holds each exactly.
std::vector<float> counting_frames(std::size_t start, std::size_t n)
{
    std::vector<float> v(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const float c = static_cast<float>((start + i) % kCountPeriod);
        v[2 * i] = c;
        v[2 * i + 1] = -c;
    }
    return v;
}

// Accepts the wrap from 2^20 - 1 back to 0, which a long-running writer reaches.
bool follows(float prev, float next)
{
    return next == prev + 1.0f || (prev == static_cast<float>(kCountPeriod - 1) && next == 0.0f);
}

} // namespace

TEST(FrameRing, KeepsTheLatestFramesInOrder)
{
    struct Case {
        const char *what;
        std::vector<std::size_t> writes; // sizes of consecutive writes
        std::size_t ask;
        std::size_t expect_frames; // copied
    };
    // capacity 16 frames
    const Case cases[] = {
        {"nothing written", {}, 8, 0},
        {"fewer held than asked", {5}, 8, 5},
        {"exactly the capacity", {16}, 16, 16},
        {"wrapped around", {10, 10}, 16, 16},
        {"ask more than the capacity", {40}, 100, 16},
        {"one write longer than the capacity", {37}, 16, 16},
        {"many small writes", {3, 3, 3, 3, 3, 3, 3}, 7, 7},
    };
    for (const Case &c : cases) {
        // A fresh ring of 2 channels and 16 frames per case, so only the latest 16 frames written
        // can come back.
        FrameRing ring(2, 16);
        std::size_t total = 0;
        for (std::size_t n : c.writes) {
            const auto v = counting_frames(total, n);
            ring.write(v.data(), n);
            total += n;
        }
        std::vector<float> out(c.ask * 2, 99.0f);
        const std::size_t got = ring.read_latest(out.data(), c.ask);
        ASSERT_EQ(got, c.expect_frames) << c.what;
        EXPECT_EQ(ring.held(), std::min<std::size_t>(total, 16)) << c.what;
        EXPECT_EQ(ring.total(), total) << c.what;
        for (std::size_t i = 0; i < got; ++i) {
            // The latest `got` frames in order: "wrapped around" writes 20 frames and reads 16, so
            // frames 4 to 19.
            const float want = static_cast<float>((total - got + i) % kCountPeriod);
            ASSERT_EQ(out[2 * i], want) << c.what << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], -want) << c.what << " frame " << i;
        }
    }
}

TEST(FrameRing, MonoReadAveragesChannelsOnceEnoughFramesHaveArrived)
{
    FrameRing ring(2, 16);
    // Two floats per stereo frame; read_latest_mono writes one averaged value per frame.
    const float frames[] = {1.0f, 3.0f, -2.0f, 0.0f, 0.5f, 0.5f}; // means 2, -1, 0.5
    ring.write(frames, 3);
    std::vector<float> out(6, 99.0f);
    // A mono read succeeds only when at least as many frames are held as asked, and it writes
    // nothing when it fails.
    EXPECT_FALSE(ring.read_latest_mono(out.data(), 4)) << "4 frames asked, 3 arrived";
    EXPECT_EQ(out, std::vector<float>(6, 99.0f)) << "nothing written, no zeros in front";
    ASSERT_TRUE(ring.read_latest_mono(out.data(), 3));
    EXPECT_EQ(out, (std::vector<float>{2.0f, -1.0f, 0.5f, 99.0f, 99.0f, 99.0f}));
    ring.write(frames, 3);
    // The second write makes six frames held, read oldest first.
    ASSERT_TRUE(ring.read_latest_mono(out.data(), 6));
    EXPECT_EQ(out, (std::vector<float>{2.0f, -1.0f, 0.5f, 2.0f, -1.0f, 0.5f}));
    // A 16-frame ring can never hold 17 frames, so this fails whatever has been written.
    EXPECT_FALSE(ring.read_latest_mono(out.data(), 17)) << "more than the ring can ever hold";
}

TEST(FrameRing, ConcurrentReadersSeeWholeConsecutiveFrames)
{
    // One writer and two readers share the ring; each frame read must be whole (halves c and -c)
    // and follow the frame before it.
    FrameRing ring(2, 4096);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::size_t next = 0;
        std::vector<float> block;
        while (!stop.load(std::memory_order_relaxed)) {
            // Sizes run from 1 to 997 frames, so writes rarely line up with the ring's 4096 frames
            // or with a read's length.
            const std::size_t n = 1 + next % 997; // uneven block sizes
            block = counting_frames(next, n);
            ring.write(block.data(), n);
            next += n;
        }
    });
    auto reader = [&](std::size_t frames, int reads, int *bad) {
        std::vector<float> out(frames * 2);
        for (int r = 0; r < reads; ++r) {
            const std::size_t got = ring.read_latest(out.data(), frames);
            for (std::size_t i = 0; i < got; ++i) {
                const bool whole = out[2 * i] == -out[2 * i + 1];
                const bool consecutive = i == 0 || follows(out[2 * (i - 1)], out[2 * i]);
                if (!whole || !consecutive)
                    ++*bad;
            }
        }
    };
    int bad1 = 0, bad2 = 0;
    std::thread r1(reader, 3000, 2000, &bad1);
    std::thread r2(reader, 1024, 4000, &bad2);
    r1.join();
    r2.join();
    // The writer runs until both readers have finished, so every read overlaps writes.
    stop = true;
    writer.join();
    EXPECT_EQ(bad1, 0);
    EXPECT_EQ(bad2, 0);
}

TEST(Spectrum, LengthCodesGiveTheirSizes)
{
    // Codes name their FFT size. Anything else, including BASS_DATA_AVAILABLE and the plain number
    // 4096, maps to 0.
    const std::pair<std::uint32_t, unsigned> cases[] = {
        {BASS_DATA_FFT256, 256},
        {BASS_DATA_FFT512, 512},
        {BASS_DATA_FFT4096, 4096},
        {BASS_DATA_FFT32768, 32768},
        {0x80000008u, 0},
        {BASS_DATA_AVAILABLE, 0},
        {4096, 0},
        {0x7FFFFFFFu, 0},
    };
    for (auto [code, size] : cases)
        EXPECT_EQ(hg::capture::fft_size_for_code(code), size) << std::hex << code;
}

// A full-scale sine centred on bin k reads 1.0 there; the periodic Hann
// window's spectrum puts exactly half of it on each neighbour and nothing
// (up to float rounding) further away.
TEST(Spectrum, CentredSineReadsOneWithHannNeighbours)
{
    const std::pair<unsigned, unsigned> cases[] = {{256, 5}, {1024, 100}, {4096, 2}, {4096, 1000}, {32768, 12000}};
    for (auto [n, k] : cases) {
        FrameRing ring(2, 65536);
        const auto s = sig::sine(sig::bin_frequency(k, n), 1.0, n, 0.3);
        ring.write(s.data(), n);
        std::vector<float> mag(n / 2);
        ASSERT_EQ(hg::capture::latest_spectrum(ring, n, mag.data()), SpectrumRead::Ok);
        EXPECT_NEAR(mag[k], 1.0, 1e-3) << n << "/" << k;
        EXPECT_NEAR(mag[k - 1], 0.5, 1e-3) << n << "/" << k;
        // Bin k + 1 exists only below n / 2. Every case here has it; the check skips the upper
        // neighbour when k is the top bin.
        if (k + 1 < n / 2) {
            EXPECT_NEAR(mag[k + 1], 0.5, 1e-3) << n << "/" << k;
        }
        for (unsigned b = 0; b < n / 2; ++b) {
            // Every bin more than one away from k, on both sides.
            if (b + 1 < k || b > k + 1) {
                ASSERT_LT(mag[b], 2e-3) << n << "/" << k << " bin " << b;
            }
        }
    }
}

TEST(Spectrum, ChannelsAreAveragedBeforeTheTransform)
{
    const unsigned n = 1024, k = 40;
    const auto left = sig::sine(sig::bin_frequency(k, n), 1.0, n, 0.0, 1);
    struct Case {
        const char *what;
        float right_gain;
        float expect;
    };
    // The spectrum reads the mean of left and right: a silent right halves the mean to 0.5, and an
    // opposite right cancels it to 0.
    const Case cases[] = {{"same on both", 1.0f, 1.0f}, {"right silent", 0.0f, 0.5f}, {"opposite", -1.0f, 0.0f}};
    for (const Case &c : cases) {
        std::vector<float> st(2 * n);
        for (unsigned i = 0; i < n; ++i) {
            st[2 * i] = left[i];
            st[2 * i + 1] = left[i] * c.right_gain;
        }
        FrameRing ring(2, 4096);
        ring.write(st.data(), n);
        std::vector<float> mag(n / 2);
        ASSERT_EQ(hg::capture::latest_spectrum(ring, n, mag.data()), SpectrumRead::Ok);
        EXPECT_NEAR(mag[k], c.expect, 1e-3) << c.what;
    }
}

// A spectrum of n points only once n frames have arrived: with zeros in
// front, the step from them to the signal would spread over every bin.
TEST(Spectrum, NoSpectrumUntilAsManyFramesAsPointsHaveArrived)
{
    for (unsigned n : {256u, 4096u, 32768u}) {
        // The ring holds 65536 frames, more than the largest transform here, so only the count of
        // frames that have arrived limits the read.
        FrameRing ring(2, 65536);
        const auto s = sig::noise(0.3, n, n);
        std::vector<float> got(n / 2, -1.0f), want(n / 2);
        EXPECT_EQ(hg::capture::latest_spectrum(ring, n, got.data()), SpectrumRead::TooFewFrames) << n << ", empty";
        ring.write(s.data(), n - 1);
        EXPECT_EQ(hg::capture::latest_spectrum(ring, n, got.data()), SpectrumRead::TooFewFrames) << n << ", one short";
        // A TooFewFrames read leaves the output as it was.
        EXPECT_EQ(got, std::vector<float>(n / 2, -1.0f)) << n << ": nothing written";
        // The last frame of `s` brings the count to exactly n.
        ring.write(s.data() + 2 * (n - 1), 1);
        ASSERT_EQ(hg::capture::latest_spectrum(ring, n, got.data()), SpectrumRead::Ok) << n;
        std::vector<float> mono(n);
        for (unsigned i = 0; i < n; ++i)
            mono[i] = s[2 * i]; // the same on both channels
        ASSERT_TRUE(hg::capture::spectrum_of(mono.data(), n, want.data()));
        // Exact equality: the ring path gives the same floats as transforming the averaged frames
        // directly.
        EXPECT_EQ(got, want) << n;
    }
}

namespace {

// Shared by dsp_tag and record_trace. It holds the tags in the order the DSPs ran, the count and
// byte lengths of record callbacks, the first sample of the last block, and what the record
// callback returns.
struct Trace {
    std::vector<int> order;
    std::atomic<int> records{0};
    std::vector<DWORD> record_lengths;
    float first_sample_seen = 0;
    bool keep_going = true;
};

// `length` is in bytes, so there are length / 4 float samples. Each DSP halves them, so four DSPs
// leave a sixteenth.
void dsp_tag(DWORD, HDSP, void *buffer, DWORD length, void *user)
{
    // user: {trace, tag}; halves the samples so the effect is visible downstream
    auto *p = static_cast<std::pair<Trace *, int> *>(user);
    p->first->order.push_back(p->second);
    float *f = static_cast<float *>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        f[i] *= 0.5f;
}

// Returning keep_going as FALSE tells the channel to stop after this block.
BOOL record_trace(HRECORD, const void *buffer, DWORD length, void *user)
{
    auto *t = static_cast<Trace *>(user);
    t->records.fetch_add(1);
    t->record_lengths.push_back(length);
    t->first_sample_seen = static_cast<const float *>(buffer)[0];
    return t->keep_going;
}

} // namespace

TEST(ChannelCore, DspRoutinesRunByPriorityThenRingThenRecordCallback)
{
    Trace t;
    ChannelCore ch(7, 48000, 2, BASS_SAMPLE_FLOAT, record_trace, &t);
    std::pair<Trace *, int> a{&t, 1}, b{&t, 2}, c{&t, 3}, d{&t, 4};
    // Priorities 0, 5, 0 and -3: the higher runs first and equal ones run in the order added,
    // giving tags 2, 1, 3, 4.
    ASSERT_TRUE(ch.add_dsp(11, dsp_tag, &a, 0));
    ASSERT_TRUE(ch.add_dsp(12, dsp_tag, &b, 5));
    ASSERT_TRUE(ch.add_dsp(13, dsp_tag, &c, 0));
    ASSERT_TRUE(ch.add_dsp(14, dsp_tag, &d, -3));
    const float frames[] = {1.0f, 1.0f, 2.0f, 2.0f};
    ch.deliver(frames, 2);
    EXPECT_EQ(t.order, (std::vector<int>{2, 1, 3, 4}));
    // The record callback sees the samples after all four halvings: 1 / 16.
    EXPECT_EQ(t.first_sample_seen, 1.0f / 16);
    float kept[4];
    ASSERT_EQ(ch.ring().read_latest(kept, 2), 2u);
    // The ring also stores the processed samples: frame 1's left, 2.0, becomes 2 / 16.
    EXPECT_EQ(kept[2], 2.0f / 16);
}

TEST(ChannelCore, LongChunksAreCutIntoBlocks)
{
    Trace t;
    ChannelCore ch(7, 48000, 2, BASS_SAMPLE_FLOAT, record_trace, &t);
    const std::size_t frames = ChannelCore::kMaxBlockFrames * 2 + 10;
    const auto s = sig::silence(frames);
    ch.deliver(s.data(), frames);
    // Record lengths are bytes, 8 per stereo float frame, so the 10-frame tail is 80.
    const DWORD full = ChannelCore::kMaxBlockFrames * 8;
    EXPECT_EQ(t.record_lengths, (std::vector<DWORD>{full, full, 80}));
    EXPECT_EQ(ch.ring().total(), frames);
}

TEST(ChannelCore, StopLossAndReleaseEndTheBlockPath)
{
    {
        Trace t;
        t.keep_going = false;
        ChannelCore ch(7, 48000, 2, BASS_SAMPLE_FLOAT, record_trace, &t);
        const auto s = sig::silence(10);
        ch.deliver(s.data(), 10);
        // The first block's callback returned FALSE, so this delivery reaches neither the callback
        // nor the ring.
        ch.deliver(s.data(), 10);
        EXPECT_EQ(t.records.load(), 1) << "a callback that says stop gets no more blocks";
        EXPECT_EQ(ch.state(), ChannelState::Stopped);
        EXPECT_EQ(ch.ring().total(), 10u) << "the stopping block itself is kept";
        // Stopped wins over a later loss.
        ch.mark_lost();
        EXPECT_EQ(ch.state(), ChannelState::Stopped) << "a stopped channel does not turn lost";
    }
    {
        Trace t;
        ChannelCore ch(7, 48000, 2, BASS_SAMPLE_FLOAT, record_trace, &t);
        // Marked lost before any delivery, the channel passes no block to its callback.
        ch.mark_lost();
        const auto s = sig::silence(10);
        ch.deliver(s.data(), 10);
        EXPECT_EQ(t.records.load(), 0);
        EXPECT_EQ(ch.state(), ChannelState::Lost);
    }
}

namespace {
BOOL count_record(HRECORD, const void *, DWORD, void *user)
{
    // Yields so that the main thread's release can fall between callbacks.
    static_cast<std::atomic<int> *>(user)->fetch_add(1);
    std::this_thread::yield();
    return TRUE;
}
} // namespace

TEST(ChannelCore, NoCallbackAfterReleaseReturns)
{
    std::atomic<int> calls{0};
    ChannelCore ch(7, 48000, 2, BASS_SAMPLE_FLOAT, count_record, &calls);
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        const auto s = sig::silence(64);
        while (!stop.load())
            ch.deliver(s.data(), 64);
    });
    // Waits for 100 callbacks so that release lands while the capture thread is still delivering.
    while (calls.load() < 100)
        std::this_thread::yield();
    ch.release();
    const int at_release = calls.load();
    // Any callback after release returns would raise the count during this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), at_release);
    EXPECT_EQ(ch.state(), ChannelState::Released);
    stop = true;
    capture.join();
}

// A stream's chunks may end inside a frame, and holes may fall anywhere: the
// channel gets every whole frame once, in order, and none that a hole cut.
TEST(FrameAssembler, ChunksBecomeWholeFramesAndHolesDropTheFramesTheyCut)
{
    // Case {4, -2, 10, 8}: bytes 0 to 3 start frame 0 and the hole takes bytes 4 and 5, so frame 0
    // is dropped when bytes 6 and 7 end it; bytes 8 to 15 deliver frame 1, and the last 8 bytes
    // deliver frame 2.
    struct Case {
        const char *what;
        std::vector<long> chunks;  // byte counts; negative: a hole of that many bytes
        std::vector<float> expect; // first samples of the frames delivered
    };
    // Stereo frames of 8 bytes; the stream's frame i carries (i, -i).
    const Case cases[] = {
        {"whole frames", {16, 8}, {0, 1, 2}},
        {"a frame split over two chunks", {12, 4}, {0, 1}},
        {"a frame split over three chunks", {3, 3, 2, 8}, {0, 1}},
        {"a chunk inside one frame", {1, 1, 1, 1, 1, 1, 1, 1}, {0}},
        {"a hole of whole frames", {8, -8, 8}, {0, 2}},
        {"a hole ending inside a frame", {8, -4, 12}, {0, 2}},
        {"a hole inside a started frame", {4, -2, 10, 8}, {1, 2}},
        {"a hole, then the rest of its frame in pieces", {-3, 2, 3, 8}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> got;
        struct Sink {
            std::vector<float> *got;
            static BOOL record(HRECORD, const void *buffer, DWORD length, void *user)
            {
                const auto *f = static_cast<const float *>(buffer);
                // length / 8 whole stereo frames in each block.
                for (DWORD i = 0; i < length / 8; ++i) {
                    EXPECT_EQ(f[2 * i + 1], -f[2 * i]) << "a frame of two halves";
                    static_cast<Sink *>(user)->got->push_back(f[2 * i]);
                }
                return TRUE;
            }
        } sink{&got};
        ChannelCore ch(1, 48000, 2, BASS_SAMPLE_FLOAT, Sink::record, &sink);
        const std::vector<float> stream = counting_frames(0, 64);
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(stream.data());
        // Each take names the channel that the assembler's whole frames go to.
        FrameAssembler frames;
        std::size_t at = 0;
        // `at` also moves over a hole, so the bytes after a hole come from their own place in the
        // stream.
        for (long n : c.chunks) {
            if (n < 0) {
                frames.hole(static_cast<std::size_t>(-n));
                at += static_cast<std::size_t>(-n);
            } else {
                frames.take(ch, bytes + at, static_cast<std::size_t>(n));
                at += static_cast<std::size_t>(n);
            }
        }
        EXPECT_EQ(got, c.expect);
    }
}
