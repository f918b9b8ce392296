// hg_test_signals: signal generators and helpers that drive the private
// test sound server. Runs on the calling test's thread.
#include "TestSignals.h"

#include <pulse/simple.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace hg::signals {

std::vector<float> sine(double freq_hz, double amplitude, std::size_t frames, double phase, unsigned channels,
                        unsigned rate)
{
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq_hz * static_cast<double>(i) / rate + phase));
        for (unsigned c = 0; c < channels; ++c)
            out[i * channels + c] = v;
    }
    return out;
}

std::vector<float> silence(std::size_t frames, unsigned channels)
{
    return std::vector<float>(frames * channels, 0.0f);
}

std::vector<float> noise(double rms, std::size_t frames, std::uint32_t seed, bool same_on_all_channels,
                         unsigned channels)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, rms);
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float first = static_cast<float>(dist(gen));
        for (unsigned c = 0; c < channels; ++c)
            out[i * channels + c] = (c == 0 || same_on_all_channels) ? first : static_cast<float>(dist(gen));
    }
    return out;
}

std::vector<float> ramp(std::size_t frames, std::size_t start, float step, std::size_t period, unsigned channels)
{
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>((start + i) % period) * step;
        for (unsigned c = 0; c < channels; ++c)
            out[i * channels + c] = v;
    }
    return out;
}

double bin_frequency(unsigned bin, unsigned fft_size, unsigned rate)
{
    return static_cast<double>(bin) * rate / fft_size;
}

std::string pulse_dir()
{
    const char *d = std::getenv("HG_PULSE_DIR");
    return d ? d : "";
}

bool on_pipewire()
{
    const char *server = std::getenv("HG_SOUND_SERVER");
    return server && std::string_view(server) == "pipewire";
}

std::size_t feed_lead_frames()
{
    return on_pipewire() ? 12288 : 0;
}

std::string fifo_path(int input)
{
    const std::string dir = pulse_dir();
    if (dir.empty() || (input != 1 && input != 2))
        return "";
    return dir + "/in" + std::to_string(input) + ".fifo";
}

bool write_to_fifo(int input, const std::vector<float> &frames, int timeout_ms)
{
    const std::string path = fifo_path(input);
    if (path.empty())
        return false;
    // The server holds the pipe open, so a non-blocking open succeeds at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const char *p = reinterpret_cast<const char *>(frames.data());
    std::size_t left = frames.size() * sizeof(float);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ok = false;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ok = false;
            break;
        }
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1,
               static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
    }
    ::close(fd);
    return ok;
}

void drain_fifo(int input)
{
    const std::string path = fifo_path(input);
    if (!path.empty())
        drain_fifo_at(path);
}

void drain_fifo_at(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[65536];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
}

namespace {
// Frames per write: 5 ms, 1920 bytes, under PIPE_BUF, so that a write to
// the pipe is all or nothing.
constexpr std::size_t kDeviceBlockFrames = 240;
// A fifo's usual pipe size (Linux's default), given back afterwards so that
// other tests find the pipe as they expect it.
constexpr int kDefaultPipeBytes = 65536;
} // namespace

DeviceLikeFeeder::DeviceLikeFeeder(int input, Signal signal) : DeviceLikeFeeder(fifo_path(input), std::move(signal)) {}

DeviceLikeFeeder::DeviceLikeFeeder(const std::string &fifo, Signal signal) : fifo_(fifo), signal_(std::move(signal))
{
    if (fifo_.empty())
        return;
    // The server holds the pipe open, so a non-blocking open succeeds at once.
    fd_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // A pipe cannot shrink below what it holds: empty it first.
    drain_fifo_at(fifo_);
    if (::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(pipe_frames() * kChannels * sizeof(float))) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

DeviceLikeFeeder::~DeviceLikeFeeder()
{
    stop();
    if (fd_ >= 0) {
        ::fcntl(fd_, F_SETPIPE_SZ, kDefaultPipeBytes);
        ::close(fd_);
    }
}

std::size_t DeviceLikeFeeder::pipe_frames()
{
    return on_pipewire() ? 16384 : 2048;
}

void DeviceLikeFeeder::stop()
{
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void DeviceLikeFeeder::run()
{
    // A server that went away closes the pipe: the write then fails with
    // EPIPE instead of killing the test with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    using clock = std::chrono::steady_clock;
    std::vector<float> block(kDeviceBlockFrames * kChannels);
    const std::size_t bytes = block.size() * sizeof(float);
    std::uint64_t next = 0; // the signal's next frame
    bool made = false;      // `block` holds frames next ... next + kDeviceBlockFrames - 1
    clock::time_point anchor = clock::now();
    std::uint64_t since_anchor = 0; // frames written since `anchor`
    const std::uint64_t lead = feed_lead_frames();
    while (!stop_.load()) {
        if (!made) {
            for (std::size_t i = 0; i < kDeviceBlockFrames; ++i) {
                const float v = signal_(next + i);
                for (unsigned c = 0; c < kChannels; ++c)
                    block[i * kChannels + c] = v;
            }
            made = true;
        }
        const ssize_t n = ::write(fd_, block.data(), bytes);
        if (n == static_cast<ssize_t>(bytes)) {
            next += kDeviceBlockFrames;
            frames_.store(next, std::memory_order_relaxed);
            paused_.store(false);
            made = false;
            since_anchor += kDeviceBlockFrames;
            if (since_anchor > lead)
                std::this_thread::sleep_until(anchor +
                                              std::chrono::microseconds((since_anchor - lead) * 1000000 / kRate));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Full: nobody captures. The block waits (the signal pauses at
            // its phase) and time starts afresh once the pipe takes it, so
            // that no burst follows to catch up.
            paused_.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            anchor = clock::now();
            since_anchor = 0;
            continue;
        }
        break; // the server closed the pipe
    }
}

DeviceLikeFeeder::Signal sine_signal(double freq_hz, double amplitude, unsigned rate)
{
    return [freq_hz, amplitude, rate](std::uint64_t frame) {
        // The phase of this frame alone, in extended precision, so that no
        // error builds up however long the feeder runs.
        const long double cycles = static_cast<long double>(freq_hz) * frame / rate;
        const long double within = cycles - std::floor(cycles);
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * static_cast<double>(within)));
    };
}

bool play_to_sink(const std::string &sink, const std::vector<float> &frames, unsigned channels, unsigned rate)
{
    pa_sample_spec ss;
    ss.format = PA_SAMPLE_FLOAT32LE;
    ss.rate = rate;
    ss.channels = static_cast<std::uint8_t>(channels);
    // A short buffer, so that playing starts at once and goes on in real time
    // (the default waits for two seconds of data before it starts).
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50 * 1000, &ss));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int err = 0;
    pa_simple *s = pa_simple_new(nullptr, "hg_test_signals", PA_STREAM_PLAYBACK, sink.c_str(), "test signal", &ss,
                                 nullptr, &attr, &err);
    if (!s)
        return false;
    bool ok = pa_simple_write(s, frames.data(), frames.size() * sizeof(float), &err) >= 0;
    ok = pa_simple_drain(s, &err) >= 0 && ok;
    pa_simple_free(s);
    return ok;
}

int pactl(const std::string &args, std::string *output)
{
    const std::string cmd = "pactl " + args + " 2>/dev/null";
    FILE *f = ::popen(cmd.c_str(), "r");
    if (!f)
        return -1;
    std::string text;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const int status = ::pclose(f);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool poll_until(const std::function<bool()> &done, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

int record_streams(const std::string &source_name)
{
    // "list short sources" gives a source's index first on its line, and
    // "list short source-outputs" the index of each stream's source second.
    std::string sources, outputs;
    if (pactl("list short sources", &sources) != 0 || pactl("list short source-outputs", &outputs) != 0)
        return -1;
    std::string index;
    std::istringstream source_lines(sources);
    for (std::string line; std::getline(source_lines, line);) {
        std::istringstream fields(line);
        std::string i, name;
        if (fields >> i >> name && name == source_name)
            index = i;
    }
    int n = 0;
    std::istringstream output_lines(outputs);
    for (std::string line; std::getline(output_lines, line);) {
        std::istringstream fields(line);
        std::string i, source;
        if (fields >> i >> source && !index.empty() && source == index)
            ++n;
    }
    return n;
}

namespace {

// The source a pipe source or null sink module makes ("source_name=X", or
// "X.monitor" for "sink_name=X"); "" for other modules.
std::string module_source(const std::string &args)
{
    auto value = [&](const std::string &key) -> std::string {
        const std::size_t at = args.find(key + "=");
        if (at == std::string::npos || (at > 0 && args[at - 1] != ' ' && args[at - 1] != '\t'))
            return {};
        const std::size_t from = at + key.size() + 1;
        return args.substr(from, args.find_first_of(" \t\n", from) - from);
    };
    if (args.find("module-pipe-source") != std::string::npos)
        return value("source_name");
    if (args.find("module-null-sink") != std::string::npos) {
        const std::string sink = value("sink_name");
        return sink.empty() ? sink : sink + ".monitor";
    }
    return {};
}

bool source_listed(const std::string &name)
{
    std::string out;
    if (pactl("list short sources", &out) != 0)
        return false;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, source;
        if (fields >> index >> source && source == name)
            return true;
    }
    return false;
}

// PulseAudio has made or removed a module's source by the time it answers
// the (un)load; PipeWire's PulseAudio service answers first and lists the
// change a moment later. Tests go on from what the listing says.
void wait_for_listing(const std::string &source, bool listed)
{
    if (source.empty())
        return;
    for (int i = 0; i < 250 && source_listed(source) != listed; ++i)
        ::usleep(20000);
}

} // namespace

int load_module(const std::string &name_and_args)
{
    std::string out;
    if (pactl("load-module " + name_and_args, &out) != 0)
        return -1;
    int index;
    try {
        index = std::stoi(out);
    } catch (...) {
        return -1;
    }
    wait_for_listing(module_source(name_and_args), true);
    return index;
}

bool unload_module(int index)
{
    if (index < 0)
        return false;
    // The module's own line ("index name args") names its source.
    std::string modules, source;
    if (pactl("list short modules", &modules) == 0) {
        std::istringstream lines(modules);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind(std::to_string(index) + "\t", 0) == 0)
                source = module_source(line);
    }
    if (pactl("unload-module " + std::to_string(index)) != 0)
        return false;
    wait_for_listing(source, false);
    return true;
}

OwnPipeSource::OwnPipeSource(std::string source_name, std::string fifo, std::string description)
    : name_(std::move(source_name)), fifo_(std::move(fifo)), description_(std::move(description))
{
    // pactl gets its arguments through the shell, and the modules want
    // their property lists in single quotes, descriptions in double quotes.
    clock_ =
        load_module("module-null-sink sink_name=" + name_ + "_clock format=float32le rate=" + std::to_string(kRate) +
                    " channels=" + std::to_string(kChannels) + " \"sink_properties='device.description=\\\"" +
                    description_ + " clock\\\" node.group=" + name_ + "'\"");
    if (clock_ >= 0)
        load();
}

OwnPipeSource::~OwnPipeSource()
{
    if (source_ >= 0)
        unload_module(source_);
    if (clock_ >= 0)
        unload_module(clock_);
}

bool OwnPipeSource::load()
{
    if (clock_ < 0 || source_ >= 0)
        return false;
    source_ = load_module("module-pipe-source source_name=" + name_ + " file=" + fifo_ +
                          " format=float32le rate=" + std::to_string(kRate) + " channels=" + std::to_string(kChannels) +
                          " \"source_properties='device.description=\\\"" + description_ + "\\\" node.group=" + name_ +
                          "'\"");
    return source_ >= 0;
}

bool OwnPipeSource::unload()
{
    const bool done = unload_module(source_);
    source_ = -1;
    return done;
}

long server_pid()
{
    const std::string dir = pulse_dir();
    if (dir.empty())
        return 0;
    std::ifstream f(dir + "/server.pid");
    long pid = 0;
    if (!(f >> pid) || pid <= 1)
        return 0;
    return pid;
}

namespace {
// The state letter of process `pid` (R, S, T, Z, ...), or "" when it is gone.
std::string process_state(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    // The name is in parentheses and has no spaces for the servers here.
    if (!(stat >> pid_field >> name >> state))
        return "";
    return state;
}

// Polls every 10 ms for up to 5 s until `done` holds.
template <class Done> bool poll_until(Done done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        ::usleep(10000);
    }
    return done();
}
} // namespace

bool kill_server()
{
    const long pid = server_pid();
    if (pid == 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
        return false;
    // Wait until it is gone: it is not our child, so poll, and count a
    // zombie (dead, not yet reaped by its parent) as gone.
    poll_until([pid] {
        const std::string state = process_state(pid);
        return state.empty() || state == "Z" || state == "X";
    });
    return true;
}

bool stop_server()
{
    const long pid = server_pid();
    if (pid == 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return false;
    return poll_until([pid] { return process_state(pid) == "T"; });
}

bool continue_server()
{
    const long pid = server_pid();
    if (pid == 0 || ::kill(static_cast<pid_t>(pid), SIGCONT) != 0)
        return false;
    return poll_until([pid] { return process_state(pid) != "T"; });
}

bool start_server()
{
    const char *ctl = std::getenv("HG_PULSE_CTL");
    if (!ctl)
        return false;
    const std::string cmd = std::string("'") + ctl + "' stop >/dev/null 2>&1; '" + ctl + "' start >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

} // namespace hg::signals
