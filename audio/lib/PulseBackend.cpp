// PulseBackend: connection, source list and record streams over libpulse's
// threaded main loop. Public methods run on API threads (control lock held)
// and take the main-loop lock; the static callbacks run on the loop thread.
#include "PulseBackend.h"

#include "ChannelCore.h"
#include "FrameAssembler.h"
#include "PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <optional>

namespace hg::capture {
namespace {

// How long a connection and a request may wait for the server. A server
// that answers at all does so within milliseconds; these keep one device
// choice (a few requests, under the library's control lock) well within two
// seconds when the server does not answer.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kRequestTimeoutMs = 1000;
// How often a record stream is asked for when the server fails it with an
// input/output error (see start_capture).
constexpr int kStartAttempts = 3;
// How long a request waits for the probe of a server marked as not
// answering: long enough for a server that has just gone on to answer it.
constexpr int kRecheckMs = 500;

struct Deadline {
    pa_threaded_mainloop *loop;
    bool expired = false;
};

void on_deadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *d)
{
    auto *dl = static_cast<Deadline *>(d);
    dl->expired = true;
    pa_threaded_mainloop_signal(dl->loop, 0);
}

struct ListedSource {
    std::string name, description;
    bool monitor;
    std::uint32_t index;
};

struct ListRequest {
    pa_threaded_mainloop *loop;
    std::vector<ListedSource> found;
    bool done = false;
    bool failed = false;
};

void on_source_info(pa_context *, const pa_source_info *info, int eol, void *r)
{
    auto *req = static_cast<ListRequest *>(r);
    if (eol != 0) {
        req->failed = eol < 0;
        req->done = true;
        pa_threaded_mainloop_signal(req->loop, 0);
        return;
    }
    if (info && info->name)
        req->found.push_back({info->name, info->description ? info->description : info->name,
                              info->monitor_of_sink != PA_INVALID_INDEX, info->index});
}

// A source's volume, asked for by name: the mean of its channels' linear
// volumes (loop thread writes, the asking thread reads after `done`, both
// under the main-loop lock).
struct VolumeRequest {
    pa_threaded_mainloop *loop;
    bool found = false;
    bool done = false;
    double linear = 0.0;
    std::uint32_t index = PA_INVALID_INDEX;
};

void on_source_volume(pa_context *, const pa_source_info *info, int eol, void *r)
{
    auto *req = static_cast<VolumeRequest *>(r);
    if (eol != 0) {
        req->done = true;
        pa_threaded_mainloop_signal(req->loop, 0);
        return;
    }
    if (!info || req->found)
        return;
    const unsigned n = info->volume.channels;
    double sum = 0.0;
    for (unsigned c = 0; c < n && c < PA_CHANNELS_MAX; ++c)
        sum += pa_sw_volume_to_linear(info->volume.values[c]);
    // A source without channels in its volume would be a server fault; it
    // is read as 0 rather than divided by.
    req->linear = n > 0 ? sum / n : 0.0;
    req->index = info->index;
    req->found = true;
}

// Holds the main-loop lock for a scope (also when an exception leaves it).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { unlock(); }
    void unlock()
    {
        if (loop_)
            pa_threaded_mainloop_unlock(loop_);
        loop_ = nullptr;
    }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

// The result of a call whose server could not be reached (no server, or one
// that does not answer); nothing when it was.
template <class Result> std::optional<Result> unreached(CaptureBackend::Reach r)
{
    switch (r) {
    case CaptureBackend::Reach::Ok:
        return std::nullopt;
    case CaptureBackend::Reach::NoServer:
        return Result::NoServer;
    case CaptureBackend::Reach::NoAnswer:
        return Result::NoAnswer;
    }
    return Result::NoServer;
}

} // namespace

CaptureBackend &capture_backend()
{
    // Never deleted: channels and device names point into it to the end.
    static PulseBackend *b = new PulseBackend;
    return *b;
}

PulseBackend::~PulseBackend()
{
    shutdown();
}

bool PulseBackend::connected() const
{
    return context_ && context_state_.load() == PA_CONTEXT_READY;
}

template <class Done> bool PulseBackend::wait_for(Done done, int timeout_ms)
{
    if (done())
        return true;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    Deadline dl{loop_};
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(timeout_ms) * PA_USEC_PER_MSEC);
    pa_time_event *ev = api->time_new(api, &tv, on_deadline, &dl);
    while (!done() && !dl.expired)
        pa_threaded_mainloop_wait(loop_);
    api->time_free(ev);
    return done();
}

bool PulseBackend::await(pa_operation *op, const bool &done)
{
    if (!op)
        return done;
    wait_for([&] { return done || !connected(); }, kRequestTimeoutMs);
    if (!done)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

bool PulseBackend::start_loop()
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return false;
    pa_threaded_mainloop_set_name(loop_, "hushcapture");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return false;
    }
    return true;
}

void PulseBackend::end_capture(Capture &c)
{
    pa_stream_set_read_callback(c.stream, nullptr, nullptr);
    pa_stream_set_state_callback(c.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(c.stream)))
        pa_stream_disconnect(c.stream);
    pa_stream_unref(c.stream);
    c.stream = nullptr;
}

void PulseBackend::abandon_stream(pa_stream *s)
{
    pa_stream_set_read_callback(s, nullptr, nullptr);
    // Our reference goes once the stream has ended (in the callback).
    pa_stream_set_state_callback(s, LoopCallbacks::abandoned_stream_state, nullptr);
}

bool PulseBackend::answering()
{
    if (unresponsive_.load())
        wait_for([this] { return !unresponsive_.load(); }, kRecheckMs);
    return !unresponsive_.load();
}

void PulseBackend::mark_unresponsive()
{
    if (unresponsive_.load() || !connected())
        return;
    unresponsive_.store(true);
    pa_operation *op = pa_context_get_server_info(context_, LoopCallbacks::probe, this);
    if (op)
        pa_operation_unref(op);
}

void PulseBackend::mark_all_lost()
{
    for (auto &c : captures_)
        if (c->context == context_)
            c->channel->mark_lost();
    for (auto &s : sources_) {
        s->present.store(false);
        s->index = PA_INVALID_INDEX;
    }
}

void PulseBackend::drop_dead_context()
{
    if (!context_)
        return;
    mark_all_lost();
    for (auto it = captures_.begin(); it != captures_.end();) {
        if ((*it)->context == context_) {
            end_capture(**it);
            it = captures_.erase(it);
        } else {
            ++it;
        }
    }
    release_context();
}

void PulseBackend::release_context()
{
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    context_state_.store(PA_CONTEXT_UNCONNECTED);
    unresponsive_.store(false);
    set_up_ = false;
}

PulseBackend::Reach PulseBackend::ensure_connected()
{
    if (!loop_ && !start_loop())
        return Reach::NoServer;
    LoopLock lock(loop_);
    if (!answering())
        return Reach::NoAnswer;
    // Dead, or closed by the server while it was waited for: a new one.
    if (context_ && context_dead(context_state_.load()))
        drop_dead_context();
    if (set_up_ && connected())
        return Reach::Ok;
    if (!context_) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Hushgauge");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "hushgauge");
        context_ = pa_context_new_with_proplist(api, "Hushgauge", props);
        pa_proplist_free(props);
        if (!context_)
            return Reach::NoServer;
        pa_context_set_state_callback(context_, LoopCallbacks::context_state, this);
        pa_context_set_subscribe_callback(context_, LoopCallbacks::subscribe, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            drop_dead_context();
            return Reach::NoServer;
        }
    }
    // A new connection, or one that the server left unanswered before.
    wait_for(
        [this] {
            const int s = context_state_.load();
            return s == PA_CONTEXT_READY || context_dead(s);
        },
        kConnectTimeoutMs);
    if (!connected()) {
        if (context_dead(context_state_.load())) {
            drop_dead_context();
            return Reach::NoServer;
        }
        // Reached, but the server says nothing: the connection stays
        // pending, and its answer (or its end) clears the mark.
        unresponsive_.store(true);
        return Reach::NoAnswer;
    }
    pa_operation *op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
    if (op)
        pa_operation_unref(op);
    switch (take_listing()) {
    case Answer::Ok:
        set_up_ = true;
        return Reach::Ok;
    case Answer::NoAnswer:
        return Reach::NoAnswer;
    case Answer::Failed:
        break;
    }
    drop_dead_context();
    return Reach::NoServer;
}

PulseBackend::Answer PulseBackend::take_listing()
{
    ListRequest req{loop_, {}};
    pa_operation *op = pa_context_get_source_info_list(context_, on_source_info, &req);
    if (!op)
        return Answer::Failed;
    if (!await(op, req.done) && connected()) {
        mark_unresponsive();
        return Answer::NoAnswer;
    }
    if (!req.done || req.failed)
        return Answer::Failed;
    if (!listed_) {
        // Input sources first, then monitors, each in the server's order.
        std::stable_partition(req.found.begin(), req.found.end(), [](const ListedSource &s) { return !s.monitor; });
        for (const ListedSource &s : req.found) {
            auto e = std::make_unique<SourceEntry>();
            e->name = s.name;
            e->description = s.description;
            e->monitor = s.monitor;
            e->index = s.index;
            e->present.store(true);
            sources_.push_back(std::move(e));
        }
        listed_ = true;
        return Answer::Ok;
    }
    // A later connection (the server was started again): entries keep their
    // identity by source name.
    for (auto &e : sources_) {
        auto it =
            std::find_if(req.found.begin(), req.found.end(), [&](const ListedSource &s) { return s.name == e->name; });
        e->index = it == req.found.end() ? PA_INVALID_INDEX : it->index;
        e->present.store(it != req.found.end());
    }
    return Answer::Ok;
}

const std::vector<std::unique_ptr<SourceEntry>> &PulseBackend::sources()
{
    if (!listed_)
        ensure_connected();
    return sources_;
}

PulseBackend::Presence PulseBackend::source_exists(std::size_t i)
{
    if (i >= sources_.size())
        return Presence::Absent;
    if (const auto failed = unreached<Presence>(ensure_connected()))
        return *failed;
    SourceEntry &e = *sources_[i];
    LoopLock lock(loop_);
    ListRequest req{loop_, {}};
    pa_operation *op = pa_context_get_source_info_by_name(context_, e.name.c_str(), on_source_info, &req);
    // No answer says nothing about the source: its entry stays as it was.
    if (op && !await(op, req.done) && connected()) {
        mark_unresponsive();
        return Presence::NoAnswer;
    }
    const bool found = req.done && !req.failed && !req.found.empty();
    e.present.store(found);
    e.index = found ? req.found.front().index : PA_INVALID_INDEX;
    return found ? Presence::Present : Presence::Absent;
}

PulseBackend::VolumeResult PulseBackend::source_volume(std::size_t i, float &linear)
{
    if (i >= sources_.size())
        return VolumeResult::NoSource;
    if (const auto failed = unreached<VolumeResult>(ensure_connected()))
        return *failed;
    SourceEntry &e = *sources_[i];
    LoopLock lock(loop_);
    VolumeRequest req{loop_};
    pa_operation *op = pa_context_get_source_info_by_name(context_, e.name.c_str(), on_source_volume, &req);
    await(op, req.done);
    // No answer in time is a server that does not answer, not a source gone.
    if (!req.done) {
        if (!connected())
            return VolumeResult::NoServer;
        mark_unresponsive();
        return VolumeResult::NoAnswer;
    }
    // Asked anyway, so the entry's presence follows what the server said.
    e.present.store(req.found);
    e.index = req.found ? req.index : PA_INVALID_INDEX;
    if (!req.found)
        return VolumeResult::NoSource;
    linear = static_cast<float>(req.linear);
    return VolumeResult::Ok;
}

PulseBackend::StartResult PulseBackend::start_capture(std::size_t i, const std::shared_ptr<ChannelCore> &channel)
{
    if (i >= sources_.size())
        return StartResult::NoSource;
    if (const auto failed = unreached<StartResult>(ensure_connected()))
        return *failed;
    LoopLock lock(loop_);
    pa_sample_spec ss;
    ss.format = PA_SAMPLE_FLOAT32LE;
    ss.rate = channel->freq();
    ss.channels = static_cast<std::uint8_t>(channel->chans());
    pa_channel_map map;
    pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_DEFAULT);
    if (!pa_sample_spec_valid(&ss))
        return StartResult::Refused;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &ss));
    // Never let the server move the stream to another source: a comparison
    // must not go on silently on a different device.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    std::unique_ptr<Capture> cap;
    pa_stream *s = nullptr;
    bool ready = false;
    bool unanswered = false;
    // PipeWire's PulseAudio service now and then fails a record stream with
    // an input/output error when it comes within some milliseconds of
    // another stream's end (a quick change of inputs; up to one in fifteen
    // on a busy machine), and the same request made again at once succeeds.
    // PulseAudio never answers so.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (cap)
            end_capture(*cap);
        s = pa_stream_new(context_, "Hushgauge capture", &ss, &map);
        if (!s)
            return StartResult::Refused;
        cap = std::make_unique<Capture>(Capture{this, s, channel, context_, {}, false});
        pa_stream_set_state_callback(s, LoopCallbacks::stream_state, cap.get());
        pa_stream_set_read_callback(s, LoopCallbacks::stream_read, cap.get());
        if (pa_stream_connect_record(s, sources_[i]->name.c_str(), &attr, flags) >= 0) {
            unanswered = !wait_for(
                [s] {
                    const pa_stream_state_t st = pa_stream_get_state(s);
                    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                },
                kRequestTimeoutMs);
            ready = pa_stream_get_state(s) == PA_STREAM_READY;
            cap->started = ready;
        }
        if (ready || unanswered || !connected() || pa_context_errno(context_) != PA_ERR_IO)
            break;
    }
    StartResult result = StartResult::Ok;
    if (ready) {
        captures_.push_back(std::move(cap));
    } else if (unanswered && connected()) {
        abandon_stream(s);
        mark_unresponsive();
        result = StartResult::NoAnswer;
    } else {
        end_capture(*cap);
        result = !connected() ? StartResult::NoServer : StartResult::Refused;
    }
    lock.unlock();
    if (result == StartResult::Refused && source_exists(i) == Presence::Absent)
        result = StartResult::NoSource;
    return result;
}

void PulseBackend::stop_capture(const ChannelCore *channel)
{
    if (!loop_)
        return;
    LoopLock lock(loop_);
    for (auto it = captures_.begin(); it != captures_.end(); ++it) {
        if ((*it)->channel.get() == channel) {
            end_capture(**it);
            captures_.erase(it);
            break;
        }
    }
}

void PulseBackend::shutdown()
{
    if (!loop_)
        return;
    LoopLock lock(loop_);
    for (auto &c : captures_)
        end_capture(*c);
    captures_.clear();
    release_context();
    lock.unlock();
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

} // namespace hg::capture
