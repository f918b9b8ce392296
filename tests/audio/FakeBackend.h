// FakeBackend: an in-process stand-in for the sound server behind the
// capture library's API layer, for the tests of the API rules that need no
// server. It defines the library's capture_backend(), so a test binary that
// links the API layer with it talks to this fake only. The test thread sets
// what the "server" answers, calls the C entry points, and delivers blocks
// and losses itself; everything runs on the test thread.
#pragma once

#include "CaptureBackend.h"
#include "ChannelCore.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hg::test {

class FakeBackend final : public hg::capture::CaptureBackend {
public:
    struct Source {
        std::string name, description;
        bool monitor = false;
        bool exists = true; // on the "server" now
        float volume = 1.0f;
    };

    // What the "server" does; tests change these between calls.
    Reach reach = Reach::Ok;             // what every connection attempt finds
    StartResult start = StartResult::Ok; // the answer to a start (when the source exists)
    std::vector<Source> server;          // its sources, listed at the first reach

    // Forgets the listing and every capture, as in a process that never
    // reached a server (the library's own state stays: call BASS_Free first).
    void reset(std::vector<Source> sources);
    // The source of entry `i` goes away: its entry and its capture are lost.
    void lose_source(std::size_t i);
    // The server goes away: every capture is lost, and it cannot be reached.
    void lose_server();
    // Delivers `frames` stereo frames of value `v` to the capture on entry `i`
    // (what the capture thread does); false when there is no capture there.
    bool deliver(std::size_t i, std::size_t frames, float v = 0.25f);
    // The channel the capture on entry `i` delivers into, if any.
    std::shared_ptr<hg::capture::ChannelCore> capture_on(std::size_t i) const;

    // What the API layer did.
    int stops = 0;                // captures stopped
    int stops_before_release = 0; // of them, stopped while their channel could still call back
    int shutdowns = 0;

    Reach ensure_connected() override;
    bool connected() const override { return connected_; }
    bool not_answering() const override { return not_answering_; }
    const std::vector<std::unique_ptr<hg::capture::SourceEntry>> &sources() override;
    Presence source_exists(std::size_t i) override;
    VolumeResult source_volume(std::size_t i, float &linear) override;
    StartResult start_capture(std::size_t i, const std::shared_ptr<hg::capture::ChannelCore> &channel) override;
    void stop_capture(const hg::capture::ChannelCore *channel) override;
    void shutdown() override;

private:
    bool connected_ = false;
    bool not_answering_ = false;
    bool listed_ = false;
    std::vector<std::unique_ptr<hg::capture::SourceEntry>> entries_;
    std::vector<std::shared_ptr<hg::capture::ChannelCore>> captures_; // per entry
};

// The process's fake (the one capture_backend() returns).
FakeBackend &fake();

} // namespace hg::test
