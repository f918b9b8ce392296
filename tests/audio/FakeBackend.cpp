// FakeBackend: the in-process stand-in for the sound server (see
// FakeBackend.h). Test thread only.
#include "FakeBackend.h"

#include <vector>

namespace hg::capture {
// In a binary linked with this file, the API layer's backend is the fake, so every C entry point
// that would reach the server reaches the FakeBackend below.
CaptureBackend &capture_backend()
{
    return hg::test::fake();
}
} // namespace hg::capture

namespace hg::test {

using hg::capture::ChannelCore;
using hg::capture::ChannelState;
using hg::capture::SourceEntry;

// Created on first use and never destroyed, so every caller in the process shares one instance,
// and its state carries from test to test until reset.
FakeBackend &fake()
{
    static FakeBackend *f = new FakeBackend;
    return *f;
}

// Clearing the listing makes the next successful ensure_connected build fresh entries from
// `sources`.
void FakeBackend::reset(std::vector<Source> sources)
{
    server = std::move(sources);
    reach = Reach::Ok;
    start = StartResult::Ok;
    connected_ = not_answering_ = listed_ = false;
    entries_.clear();
    captures_.clear();
    stops = stops_before_release = shutdowns = 0;
}

// server.at throws for an index past the sources. The entry and the capture are touched only if
// they were listed or started, and the capture keeps its slot, so capture_on still finds the lost
// channel.
void FakeBackend::lose_source(std::size_t i)
{
    server.at(i).exists = false;
    if (i < entries_.size())
        entries_[i]->present.store(false);
    if (i < captures_.size() && captures_[i])
        captures_[i]->mark_lost();
}

// Entries stay in place, so the list outlives the server. reach stays NoServer until a test sets
// it back, so each later connection attempt fails.
void FakeBackend::lose_server()
{
    reach = Reach::NoServer;
    connected_ = false;
    for (auto &e : entries_)
        e->present.store(false);
    for (auto &c : captures_)
        if (c)
            c->mark_lost();
}

// Runs the channel's block path at once, on this thread; 3 frames on a stereo channel make 6
// samples of `v`.
bool FakeBackend::deliver(std::size_t i, std::size_t frames, float v)
{
    const std::shared_ptr<ChannelCore> ch = capture_on(i);
    if (!ch)
        return false;
    const std::vector<float> samples(frames * ch->chans(), v);
    ch->deliver(samples.data(), frames);
    return true;
}

std::shared_ptr<ChannelCore> FakeBackend::capture_on(std::size_t i) const
{
    return i < captures_.size() ? captures_[i] : nullptr;
}

// Reads `reach` afresh on every call. Entries are built once, at the first Ok, in the order of
// `server`, so entry i stays server[i]; later calls only refresh each entry's presence.
FakeBackend::Reach FakeBackend::ensure_connected()
{
    connected_ = reach == Reach::Ok;
    not_answering_ = reach == Reach::NoAnswer;
    if (!connected_)
        return reach;
    if (!listed_) {
        for (const Source &s : server) {
            auto e = std::make_unique<SourceEntry>();
            e->name = s.name;
            e->description = s.description;
            e->monitor = s.monitor;
            entries_.push_back(std::move(e));
        }
        captures_.resize(entries_.size());
        listed_ = true;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        entries_[i]->present.store(server[i].exists);
    return Reach::Ok;
}

// Tries to connect only while unlisted, so an unreached server leaves the list empty, and a listed
// one keeps it after the server goes.
const std::vector<std::unique_ptr<SourceEntry>> &FakeBackend::sources()
{
    if (!listed_)
        ensure_connected();
    return entries_;
}

FakeBackend::Presence FakeBackend::source_exists(std::size_t i)
{
    if (i >= entries_.size())
        return Presence::Absent;
    switch (ensure_connected()) {
    case Reach::Ok:
        return server[i].exists ? Presence::Present : Presence::Absent;
    case Reach::NoServer:
        return Presence::NoServer;
    case Reach::NoAnswer:
        break;
    }
    return Presence::NoAnswer;
}

FakeBackend::VolumeResult FakeBackend::source_volume(std::size_t i, float &linear)
{
    if (i >= entries_.size())
        return VolumeResult::NoSource;
    switch (ensure_connected()) {
    case Reach::Ok:
        break;
    case Reach::NoServer:
        return VolumeResult::NoServer;
    case Reach::NoAnswer:
        return VolumeResult::NoAnswer;
    }
    if (!server[i].exists)
        return VolumeResult::NoSource;
    linear = server[i].volume;
    return VolumeResult::Ok;
}

// Only an Ok start records the channel, so a forced failure leaves no capture to deliver into or
// stop.
FakeBackend::StartResult FakeBackend::start_capture(std::size_t i, const std::shared_ptr<ChannelCore> &channel)
{
    if (i >= entries_.size())
        return StartResult::NoSource;
    switch (ensure_connected()) {
    case Reach::Ok:
        break;
    case Reach::NoServer:
        return StartResult::NoServer;
    case Reach::NoAnswer:
        return StartResult::NoAnswer;
    }
    if (!server[i].exists)
        return StartResult::NoSource;
    if (start == StartResult::Ok)
        captures_[i] = channel;
    return start;
}

// Matched by pointer. A channel not yet Released at this moment could still call back, which
// stops_before_release counts.
void FakeBackend::stop_capture(const ChannelCore *channel)
{
    for (auto &c : captures_) {
        if (c && c.get() == channel) {
            ++stops;
            if (c->state() != ChannelState::Released)
                ++stops_before_release;
            c.reset();
        }
    }
}

// Drops every capture without counting stops; the listing is kept for the next connection.
void FakeBackend::shutdown()
{
    ++shutdowns;
    for (auto &c : captures_)
        c.reset();
    connected_ = false;
}

} // namespace hg::test
