// CaptureBackend: what the capture library's API layer (CaptureApi.cpp) needs
// from a sound server: reaching it, its list of capture sources, whether a
// source exists now and its volume, and starting and stopping a capture that
// delivers blocks into a ChannelCore. The API layer calls it from any thread
// with its control lock held; a backend delivers blocks and marks channels
// and sources lost on its own thread. The library runs over PulseAudio
// (PulseBackend); the tests of the API rules put an in-process fake behind it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hg::capture {

class ChannelCore;

// One capture source as first listed. The list never changes after it was
// taken; `present` follows the server (the source exists there now).
struct SourceEntry {
    std::string description; // shown to the user
    std::string name;        // the server's name: the entry's identity
    bool monitor = false;
    std::atomic<bool> present{false};
    std::uint32_t index = UINT32_MAX; // the server's index while present (backend's own lock)
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    enum class Reach { Ok, NoServer, NoAnswer };
    // Connects when there is no live connection (a dead one is dropped
    // first); never starts a server. NoServer when no server can be reached,
    // NoAnswer when one was reached but does not answer.
    virtual Reach ensure_connected() = 0;
    virtual bool connected() const = 0;
    // True while the server is marked as not answering (any thread).
    virtual bool not_answering() const = 0;

    // The source list, taken at the first call that reaches the server;
    // empty while no server was ever reached.
    virtual const std::vector<std::unique_ptr<SourceEntry>> &sources() = 0;

    enum class Presence { Present, Absent, NoServer, NoAnswer };
    // Whether the source of entry `i` exists on the server right now (asks it).
    virtual Presence source_exists(std::size_t i) = 0;

    enum class VolumeResult { Ok, NoServer, NoSource, NoAnswer };
    // The current volume of entry `i`'s source as the server reports it,
    // linear (1.0 = 100 %). Asks the server every time; `linear` is written
    // only on Ok.
    virtual VolumeResult source_volume(std::size_t i, float &linear) = 0;

    enum class StartResult { Ok, NoServer, NoSource, Refused, NoAnswer };
    // Starts a capture (float32, the channel's rate and channel count) from
    // entry `i`'s source that delivers into `channel` until it is stopped,
    // or marks it lost when the source or the server goes away.
    virtual StartResult start_capture(std::size_t i, const std::shared_ptr<ChannelCore> &channel) = 0;
    // Ends the capture of `channel` (if any): after this returns, no block of
    // it is delivered any more.
    virtual void stop_capture(const ChannelCore *channel) = 0;

    // Ends every capture and disconnects.
    virtual void shutdown() = 0;
};

// The process's one backend, made at its first use and kept for the whole
// process (channels and device names point into it). The shared library
// defines it over PulseAudio (PulseBackend.cpp); the tests of the API rules
// link the API layer with a fake that defines it instead.
CaptureBackend &capture_backend();

} // namespace hg::capture
