// hg_test_signals: known signals for the private test sound server
// (scripts/with-servers, scripts/pulse-server). Used by tests on their own
// thread; nothing here is thread-safe beyond what each function says.
//
// Signals are interleaved float32 frames (48 kHz stereo unless asked
// otherwise), the format of the server's test sources:
//   hg_in1, hg_in2    pipe sources: what is written to $HG_PULSE_DIR/in1.fifo
//                     (in2.fifo) is captured as fast as it is written, and
//                     on PulseAudio nothing is captured while nothing is
//                     written; on PipeWire (HG_SOUND_SERVER=pipewire) the
//                     source is clocked like a sound card, reads the fifo
//                     in blocks of its period and delivers silence while
//                     the fifo is empty;
//   hg_out1.monitor, hg_out2.monitor
//                     monitors of the null sinks hg_out1, hg_out2: what is
//                     played into the sink, in real time, and silence
//                     whenever the server renders the sink with nothing
//                     playing (how much depends on the server's timing).
#pragma once

// Qt's keyword macro `signals` would turn the namespace's name into
// `public`; it is set aside while this header declares it. Code that
// includes Qt headers with keywords on can use the alias hg_signals.
#ifdef signals
#pragma push_macro("signals")
#undef signals
#define HG_TEST_SIGNALS_RESTORE_QT_KEYWORD
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hg::signals {

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;

// ---- signal generators (pure) ----

// `frames` frames of amplitude * sin(2 pi freq t + phase), the same on every channel.
std::vector<float> sine(double freq_hz, double amplitude, std::size_t frames, double phase = 0.0,
                        unsigned channels = kChannels, unsigned rate = kRate);
// `frames` frames of zeros.
std::vector<float> silence(std::size_t frames, unsigned channels = kChannels);
// `frames` frames of Gaussian white noise with the given RMS, reproducible
// from `seed`; with `same_on_all_channels` every channel carries the same
// sample (so the channel average has the same RMS), else each its own.
std::vector<float> noise(double rms, std::size_t frames, std::uint32_t seed, bool same_on_all_channels = true,
                         unsigned channels = kChannels);
// Frame i carries i * step on every channel (for checking that reads see
// whole, consecutive frames). Wraps to 0 after `period` frames.
std::vector<float> ramp(std::size_t frames, std::size_t start, float step, std::size_t period,
                        unsigned channels = kChannels);

// The centre frequency of FFT bin `bin` of an `fft_size`-point transform.
double bin_frequency(unsigned bin, unsigned fft_size, unsigned rate = kRate);

// ---- the private server ----

// The server's folder ($HG_PULSE_DIR), or "" outside scripts/with-servers.
std::string pulse_dir();
// $HG_PULSE_DIR/in<input>.fifo for input 1 or 2.
std::string fifo_path(int input);
// True when the private server is PipeWire's PulseAudio service
// (HG_SOUND_SERVER=pipewire), false for PulseAudio itself.
bool on_pipewire();
// Frames a feeder keeps waiting in a pipe source's fifo beyond real time.
// PulseAudio's pipe source passes on whatever is written as it comes: 0.
// PipeWire's is clocked like a sound card: each graph cycle it takes one
// period (1024 frames on the test server) and pads what the fifo lacks
// with silence, so a feeder there keeps more than a period waiting, with
// room for the stops of a whole virtual machine (up to 150 ms measured):
// 12288 frames (256 ms). With 4096, captures still met an empty fifo now
// and then.
std::size_t feed_lead_frames();

// Writes all of `frames` into pipe source `input` (1 or 2). The server only
// drains the pipe while something records from the source, so this waits
// at most `timeout_ms` for room and returns false if it never came (or on
// any error). Returns true once every byte is in the pipe.
bool write_to_fifo(int input, const std::vector<float> &frames, int timeout_ms = 5000);

// Empties pipe source `input`'s fifo of what earlier writes left there:
// while nothing records from the source the server does not read it, so
// that would be the first thing the next capture gets.
void drain_fifo(int input);
// The same for the fifo at `path` (a pipe source of a test's own).
void drain_fifo_at(const std::string &path);

// Feeds a pipe source as a device delivers its signal, on a thread of its
// own until stopped: in real time, 5 ms at a time, and with almost no
// backlog. Its pipe is cut down to 16 KiB (2048 stereo frames, under one
// 4096-point spectrum; on PipeWire 128 KiB, to hold the lead of
// feed_lead_frames() that its clocked source needs, written at the start
// and kept ahead of real time) and written without blocking; while the pipe is full
// (nobody captures) the signal pauses where it is, without losing its
// phase, and the real-time pacing starts afresh when the pipe takes it
// again. A capture that starts thus gets at most 2048 frames of continuous
// signal at once, then a block every 5 ms, as from a device; a blocking
// fifo would hand it everything that piled up while nobody captured.
class DeviceLikeFeeder {
public:
    // The value of frame `frame` of the signal (the same on every channel).
    using Signal = std::function<float(std::uint64_t frame)>;

    // Feeds pipe source `input` (1 or 2), stereo at kRate.
    DeviceLikeFeeder(int input, Signal signal);
    // Feeds the pipe source whose fifo is `fifo`, stereo at kRate.
    DeviceLikeFeeder(const std::string &fifo, Signal signal);
    // Stops feeding; the pipe gets its usual size back.
    ~DeviceLikeFeeder();
    DeviceLikeFeeder(const DeviceLikeFeeder &) = delete;
    DeviceLikeFeeder &operator=(const DeviceLikeFeeder &) = delete;

    // False when the fifo could not be opened or its pipe not cut down.
    bool ok() const { return fd_ >= 0; }
    // Frames of the signal written so far (any thread).
    std::uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    // True once the source runs as an idle device does before a capture:
    // its pipe is full and the signal waits, or the server takes the signal
    // as it comes (it reads an idle source's pipe once anybody has captured
    // from it). Any thread.
    bool settled() const { return paused_.load() || frames() >= 2 * pipe_frames(); }

    // What the cut-down pipe holds: 2048 frames, 16384 on PipeWire.
    static std::size_t pipe_frames();
    // Stops the thread (also done by the destructor).
    void stop();

private:
    void run();

    std::string fifo_;
    Signal signal_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<bool> paused_{false}; // the last write found the pipe full
    std::thread thread_;
};

// Writes one block of interleaved stereo frames into a pipe source over
// and over, on a thread of its own until stopped, at one of two paces:
//   AsTaken   as fast as the source takes it: the pipe stays full and a
//             capture gets the block's signal without a gap;
//   RealTime  one block per the block's own duration, as a player would;
//             while more than a block (and the lead of feed_lead_frames())
//             waits in the pipe (it filled while nobody captured), a
//             tick's block is left out, so that what is written now is
//             heard within about one block (and the lead). A block of a
//             whole number of the signal's periods stays in phase.
// A block is always written to its end before the next one starts, so
// frames stay whole. The fifo is kept open; when the source goes away with
// its reading end (the server is killed or restarted, the source unloaded)
// it is opened again as soon as a new source is there. Stopping never waits
// on a full pipe, and afterwards the fifo is drained, so that what is left
// in it does not become the next capture's first signal.
class LoopFeeder {
public:
    enum class Pace { AsTaken, RealTime };

    // Feeds pipe source `input` (1 or 2).
    LoopFeeder(int input, std::vector<float> block, Pace pace = Pace::AsTaken);
    // Feeds the pipe source whose fifo is `fifo`.
    LoopFeeder(const std::string &fifo, std::vector<float> block, Pace pace = Pace::AsTaken);
    // Stops feeding and drains the fifo.
    ~LoopFeeder();
    LoopFeeder(const LoopFeeder &) = delete;
    LoopFeeder &operator=(const LoopFeeder &) = delete;

    // False when the fifo could not be opened at the start (the feeder
    // still opens it as soon as the source is there).
    bool ok() const { return opened_; }
    // The block to repeat once the current one is written to its end
    // (the test's thread).
    void play(std::vector<float> block);
    // steady_clock nanoseconds when the block of the last play() (or of the
    // constructor) was first completely in the fifo; 0 until then. Any
    // thread.
    std::int64_t played_ns() const { return played_ns_.load(); }
    // Stops the thread (also done by the destructor).
    void stop();

private:
    void run(int fd);
    // At a block's end: takes a block given by play() into `block`; true
    // when it did. Marks when a block first was written in full when
    // `written` is set.
    bool next_block(std::vector<float> &block, bool written);

    std::string fifo_;
    Pace pace_;
    bool opened_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> played_ns_{0};
    std::mutex mutex_;        // guards next_, changed_ and timing_
    std::vector<float> next_; // the block of the last play()
    bool changed_ = false;    // next_ waits to be taken
    bool timing_ = true;      // the current block's first full write is still to be marked
    std::thread thread_;
};

// A sine of `amplitude` at `freq_hz` for DeviceLikeFeeder, its phase taken
// from the frame number.
DeviceLikeFeeder::Signal sine_signal(double freq_hz, double amplitude, unsigned rate = kRate);

// Plays `frames` into a sink (e.g. "hg_out1") through the server in real
// time; returns when the server has played them (false on any error).
bool play_to_sink(const std::string &sink, const std::vector<float> &frames, unsigned channels = kChannels,
                  unsigned rate = kRate);

// Polls `done` every 10 ms for up to `timeout_ms`; whether it held.
bool poll_until(const std::function<bool()> &done, int timeout_ms = 10000);

// Runs `pactl <args>` against the private server; its exit code (-1 if it
// could not run). `output`, when given, receives what it printed.
int pactl(const std::string &args, std::string *output = nullptr);
// The record streams on the source named `source_name`, as the server
// lists them; -1 when it did not answer.
int record_streams(const std::string &source_name);
// Loads a server module (pactl load-module); its index, or -1. For a pipe
// source or a null sink it returns once the server lists the new source.
int load_module(const std::string &name_and_args);
// Unloads a module loaded with load_module; for a pipe source or a null
// sink it returns once the server no longer lists the source.
bool unload_module(int index);

// A pipe source of a test's own, `source_name`, float32 stereo at kRate,
// reading `fifo`, described as `description` (no quotes in it), with a
// clock of its own: a null sink `source_name`_clock in the same node group.
// On PipeWire a pipe source needs a driver, as a sound card's input has the
// card's clock (scripts/pipewire-server); without one, of two captures that
// one client made, the second got nothing. On PulseAudio the sink is one
// more sink that nothing plays to. Both are loaded on construction and
// unloaded on destruction; the sink's monitor is a source of the server
// meanwhile. The test's thread, or one thread at a time.
class OwnPipeSource {
public:
    OwnPipeSource(std::string source_name, std::string fifo, std::string description);
    ~OwnPipeSource();
    OwnPipeSource(const OwnPipeSource &) = delete;
    OwnPipeSource &operator=(const OwnPipeSource &) = delete;

    // True while the source is loaded (and its clock).
    bool loaded() const { return clock_ >= 0 && source_ >= 0; }
    // Loads the source again after unload(); true once the server lists it.
    bool load();
    // Unloads the source alone, as a device that goes away; true once the
    // server no longer lists it.
    bool unload();

private:
    std::string name_, fifo_, description_;
    int clock_ = -1, source_ = -1;
};

// The private server's process id (from $HG_PULSE_DIR/server.pid), or 0.
// Every helper that signals the server finds it here.
long server_pid();
// Kills the private server at once (SIGKILL), as a crash would.
bool kill_server();
// Stops the private server's process (SIGSTOP), as a server that hangs: its
// connections stay open but it answers nothing. True once it is stopped.
bool stop_server();
// Lets a stopped server go on (SIGCONT). True once it runs again.
bool continue_server();
// Lets the server go on when it goes out of scope, however a test ends.
struct ContinueServerOnExit {
    ContinueServerOnExit() = default;
    ~ContinueServerOnExit() { continue_server(); }
    ContinueServerOnExit(const ContinueServerOnExit &) = delete;
    ContinueServerOnExit &operator=(const ContinueServerOnExit &) = delete;
};
// Starts the private server again (scripts/pulse-server start).
bool start_server();

} // namespace hg::signals

namespace hg_signals = hg::signals;

#ifdef HG_TEST_SIGNALS_RESTORE_QT_KEYWORD
#pragma pop_macro("signals")
#undef HG_TEST_SIGNALS_RESTORE_QT_KEYWORD
#endif
