// hg_test_signals' LoopFeeder: one block written into a pipe source over and
// over (see TestSignals.h). run() and next_block() on the feeder's own
// thread; the rest on the test's thread.
#include "TestSignals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hg::signals {

namespace {

std::int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Opening for writing without blocking fails until the source (the
// reader) exists, and succeeds at once while it does.
int open_writer(const std::string &fifo)
{
    return fifo.empty() ? -1 : ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

// A pipe without a reader polls as an error.
bool lost_reader(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0;
}

} // namespace

LoopFeeder::LoopFeeder(int input, std::vector<float> block, Pace pace)
    : LoopFeeder(fifo_path(input), std::move(block), pace)
{
}

LoopFeeder::LoopFeeder(const std::string &fifo, std::vector<float> block, Pace pace)
    : fifo_(fifo), pace_(pace), next_(std::move(block)), changed_(true)
{
    const int fd = open_writer(fifo_);
    opened_ = fd >= 0;
    thread_ = std::thread([this, fd] { run(fd); });
}

LoopFeeder::~LoopFeeder()
{
    stop();
    if (!fifo_.empty())
        drain_fifo_at(fifo_);
}

void LoopFeeder::stop()
{
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void LoopFeeder::play(std::vector<float> block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::move(block);
    changed_ = true;
    played_ns_.store(0);
}

bool LoopFeeder::next_block(std::vector<float> &block, bool written)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A block played meanwhile is timed instead.
    if (written && timing_ && !changed_) {
        played_ns_.store(steady_now_ns());
        timing_ = false;
    }
    if (!changed_)
        return false;
    block.swap(next_); // the old block is freed by the next play()
    changed_ = false;
    timing_ = true;
    return true;
}

void LoopFeeder::run(int fd)
{
    // A source that went away closes the pipe: the write then fails with
    // EPIPE instead of killing the test with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    using clock = std::chrono::steady_clock;
    const bool real_time = pace_ == Pace::RealTime;
    const std::size_t lead = feed_lead_frames() * kChannels; // samples
    std::vector<float> block;
    next_block(block, false);
    std::size_t done = 0; // bytes of `block` already in the fifo
    const auto duration_of = [](const std::vector<float> &b) {
        return std::chrono::nanoseconds(b.size() / kChannels * 1000000000ull / kRate);
    };
    auto duration = duration_of(block);
    auto next = clock::now();
    const auto reopen = [&] {
        ::close(fd);
        fd = -1;
    };
    while (!stop_.load()) {
        if (fd < 0) {
            fd = open_writer(fifo_);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            done = 0;
            next = clock::now();
        }
        if (done == 0) {
            if (next_block(block, false))
                duration = duration_of(block);
            if (block.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            int queued = 0;
            if (real_time && ::ioctl(fd, FIONREAD, &queued) == 0 &&
                static_cast<std::size_t>(queued) > (block.size() + lead) * sizeof(float)) {
                // A pipe keeps its data while a writer holds it open, also
                // after its reader is gone: a server killed while it lagged
                // behind leaves its old fifo full, and a feeder that only
                // waits for it to empty never writes, so it never sees the
                // EPIPE that sends it to the new server's fifo.
                if (lost_reader(fd)) {
                    reopen();
                    continue;
                }
                next += duration;
                std::this_thread::sleep_until(next);
                continue;
            }
        }
        const std::size_t size = block.size() * sizeof(float);
        if (!real_time) {
            // Waits for room in short steps, so that stopping never hangs
            // on a source that nobody captures from.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if ((p.revents & POLLERR) != 0) {
                reopen();
                continue;
            }
        }
        const ssize_t n = ::write(fd, reinterpret_cast<const char *>(block.data()) + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (done < size)
                continue;
            done = 0;
            const auto written = duration;
            if (next_block(block, true))
                duration = duration_of(block);
            if (real_time) {
                // A writer that fell behind (a full fifo, a stopped server)
                // starts counting anew.
                next += written;
                const auto now = clock::now();
                if (next < now - std::chrono::milliseconds(100))
                    next = now;
                std::this_thread::sleep_until(next);
            }
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (real_time)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            reopen(); // EPIPE: the source went away with its reading end
        }
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace hg::signals
