// The LoopFeeder that the sound-server tests feed their pipe sources with,
// on a fifo of the test's own that the test reads as the server would: the
// block repeats whole and in order, a played block follows at a block's
// end and is timed, the real-time pace holds back, and a fifo made anew
// (a restarted server's) is fed again. No sound server needed. Test main
// thread; the feeder writes on its own thread.
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sig = hg::signals;

namespace {

constexpr std::size_t kBlockFrames = 960; // 20 ms

// Frame i of the block carries sign * (i + 1) on both channels, so every
// frame tells where in which block it stands.
std::vector<float> Numbered(float sign)
{
    std::vector<float> b(kBlockFrames * sig::kChannels);
    for (std::size_t i = 0; i < kBlockFrames; ++i)
        for (unsigned c = 0; c < sig::kChannels; ++c)
            b[i * sig::kChannels + c] = sign * static_cast<float>(i + 1);
    return b;
}

// A fifo in a folder of its own, read as a pipe source reads it.
class Fifo {
public:
    Fifo()
    {
        char tmpl[] = "/tmp/hg-loop-feeder.XXXXXX";
        dir_ = ::mkdtemp(tmpl) ? tmpl : "";
        path_ = dir_ + "/in.fifo";
        Make();
    }
    ~Fifo()
    {
        Close();
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string &path() const { return path_; }
    bool ok() const { return fd_ >= 0; }

    // The reading end goes, as with a server that is killed.
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // A new fifo at the same path with a reader, as a restarted server makes.
    void Make()
    {
        Close();
        ::unlink(path_.c_str());
        if (::mkfifo(path_.c_str(), 0600) == 0)
            fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    // Reads `frames` stereo frames, waiting up to `timeoutMs`; fewer on time-out.
    std::vector<float> Read(std::size_t frames, int timeoutMs = 5000)
    {
        std::vector<float> out(frames * sig::kChannels);
        auto *p = reinterpret_cast<char *>(out.data());
        const std::size_t want = out.size() * sizeof(float);
        std::size_t got = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < want && std::chrono::steady_clock::now() < end) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(fd_, p + got, want - got);
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        out.resize(got / sizeof(float) / sig::kChannels * sig::kChannels);
        return out;
    }

private:
    std::string dir_, path_;
    int fd_ = -1;
};

// Where `frames` breaks the pattern of whole blocks of Numbered(sign)
// starting at frame `from`: "" when every frame is in place.
std::string CheckBlocks(const std::vector<float> &frames, std::size_t from, float sign)
{
    for (std::size_t f = from; f < frames.size() / sig::kChannels; ++f) {
        const float want = sign * static_cast<float>((f - from) % kBlockFrames + 1);
        for (unsigned c = 0; c < sig::kChannels; ++c)
            if (frames[f * sig::kChannels + c] != want)
                return "frame " + std::to_string(f) + " channel " + std::to_string(c) + ": " +
                       std::to_string(frames[f * sig::kChannels + c]) + ", expected " + std::to_string(want);
    }
    return "";
}

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct PaceCase {
    const char *name;
    sig::LoopFeeder::Pace pace;
};
const PaceCase kPaces[] = {
    {"as taken", sig::LoopFeeder::Pace::AsTaken},
    {"real time", sig::LoopFeeder::Pace::RealTime},
};

// Runs `body` once per pace, on a fifo of its own fed by a feeder of that
// pace that repeats Numbered(1.0f).
void ForEachPace(const std::function<void(Fifo &, sig::LoopFeeder &)> &body)
{
    for (const PaceCase &c : kPaces) {
        SCOPED_TRACE(c.name);
        Fifo fifo;
        ASSERT_TRUE(fifo.ok());
        sig::LoopFeeder feeder(fifo.path(), Numbered(1.0f), c.pace);
        ASSERT_TRUE(feeder.ok());
        body(fifo, feeder);
    }
}

TEST(LoopFeeder, RepeatsTheBlockWholeAndSwitchesToAPlayedOneAtABlocksEnd)
{
    ForEachPace([](Fifo &fifo, sig::LoopFeeder &feeder) {
        const std::vector<float> first = fifo.Read(3 * kBlockFrames);
        ASSERT_EQ(first.size(), 3 * kBlockFrames * sig::kChannels);
        EXPECT_EQ(CheckBlocks(first, 0, 1.0f), "");
        EXPECT_NE(feeder.played_ns(), 0);

        const std::int64_t before = NowNs();
        feeder.play(Numbered(-1.0f));
        // What the fifo still holds of the first block, then the played one.
        const std::vector<float> next = fifo.Read(20 * kBlockFrames);
        ASSERT_EQ(next.size(), 20 * kBlockFrames * sig::kChannels);
        std::size_t at = 0;
        while (at < next.size() / sig::kChannels && next[at * sig::kChannels] > 0)
            ++at;
        ASSERT_LT(at, 12 * kBlockFrames) << "the played block never came";
        EXPECT_EQ(at % kBlockFrames, 0u) << "the played block cut into the one before";
        EXPECT_EQ(CheckBlocks(std::vector<float>(next.begin(), next.begin() + at * sig::kChannels), 0, 1.0f), "");
        EXPECT_EQ(CheckBlocks(next, at, -1.0f), "");
        EXPECT_GE(feeder.played_ns(), before) << "the played block's own time";
    });
}

TEST(LoopFeeder, InRealTimeABlockTakesItsOwnDuration)
{
    Fifo fifo;
    ASSERT_TRUE(fifo.ok());
    sig::LoopFeeder feeder(fifo.path(), Numbered(1.0f), sig::LoopFeeder::Pace::RealTime);
    // At most two blocks wait in the fifo: 25 blocks of 20 ms take at least
    // 23 ticks.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<float> got = fifo.Read(25 * kBlockFrames);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(got.size(), 25 * kBlockFrames * sig::kChannels);
    EXPECT_EQ(CheckBlocks(got, 0, 1.0f), "");
    EXPECT_GE(took, std::chrono::milliseconds(400));
}

TEST(LoopFeeder, FeedsAFifoMadeAnewAfterItsReaderWent)
{
    ForEachPace([](Fifo &fifo, sig::LoopFeeder &) {
        ASSERT_EQ(fifo.Read(kBlockFrames).size(), kBlockFrames * sig::kChannels);
        fifo.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fifo.Make();
        ASSERT_TRUE(fifo.ok());
        // The new fifo starts with a whole block.
        const std::vector<float> got = fifo.Read(2 * kBlockFrames);
        ASSERT_EQ(got.size(), 2 * kBlockFrames * sig::kChannels) << "the new fifo was not fed";
        EXPECT_EQ(CheckBlocks(got, 0, 1.0f), "");
    });
}

TEST(LoopFeeder, WaitsForASourceThatIsNotThereYet)
{
    Fifo fifo;
    fifo.Close();
    ::unlink(fifo.path().c_str());
    sig::LoopFeeder feeder(fifo.path(), Numbered(1.0f));
    EXPECT_FALSE(feeder.ok());
    fifo.Make();
    ASSERT_TRUE(fifo.ok());
    const std::vector<float> got = fifo.Read(kBlockFrames);
    ASSERT_EQ(got.size(), kBlockFrames * sig::kChannels);
    EXPECT_EQ(CheckBlocks(got, 0, 1.0f), "");
}

} // namespace
