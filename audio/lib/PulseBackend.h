// PulseBackend: the capture library's only door to the sound server
// (libpulse, threaded main loop). Its methods are called by the API layer
// with the library's control lock held; its callbacks run on the main loop's
// thread, which is also the thread on which captured blocks are delivered.
//
// A server that stops answering (stopped, hung) must not hold up the caller:
// each request waits at most about a second for its answer. A request that
// gets none marks the connection as not answering and sends one probe;
// while the probe is unanswered, later requests wait only a moment for it
// and then fail as not answering, without asking the server again. The
// probe's answer (the server goes on) clears the mark, and the connection
// is used as before. A connection that was never answered stays pending in
// the same way until the server answers it or closes it.
#pragma once

#include "CaptureBackend.h"
#include "FrameAssembler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace hg::capture {

class PulseBackend final : public CaptureBackend {
public:
    PulseBackend() = default;
    ~PulseBackend() override;
    PulseBackend(const PulseBackend &) = delete;
    PulseBackend &operator=(const PulseBackend &) = delete;

    Reach ensure_connected() override;
    bool connected() const override;
    bool not_answering() const override { return unresponsive_.load(); }
    const std::vector<std::unique_ptr<SourceEntry>> &sources() override;
    Presence source_exists(std::size_t i) override;
    // The source's volume: the mean over its channels of each channel's
    // software volume made linear.
    VolumeResult source_volume(std::size_t i, float &linear) override;
    // A record stream that delivers into `channel` on the main loop's thread.
    StartResult start_capture(std::size_t i, const std::shared_ptr<ChannelCore> &channel) override;
    void stop_capture(const ChannelCore *channel) override;
    // Ends every capture, disconnects and stops the main-loop thread.
    void shutdown() override;

private:
    struct Capture {
        PulseBackend *self;
        pa_stream *stream;
        std::shared_ptr<ChannelCore> channel;
        pa_context *context;
        FrameAssembler frames; // loop thread only
        // Loop locked: the stream was ready. Only then does its end lose the
        // channel; a stream that fails while it starts leaves the channel to
        // the next attempt.
        bool started;
    };
    void end_capture(Capture &c); // loop locked
    // Loop locked: lets go of a stream the server has not answered yet; it is
    // disconnected should the server make it after all.
    static void abandon_stream(pa_stream *s);

    bool start_loop();
    // With the loop locked: waits until done() or `timeout_ms` passed; returns done().
    template <class Done> bool wait_for(Done done, int timeout_ms);
    // With the loop locked: waits a request's time for the answer to `op`
    // (its callback sets `done`) while the connection lasts, cancels it if
    // unanswered and lets go of it. Returns `done`; a null `op` (not sent) waits not.
    bool await(pa_operation *op, const bool &done);
    enum class Answer { Ok, Failed, NoAnswer };
    Answer take_listing(); // loop locked; first listing or presence refresh
    // Loop locked. Whether the server answers: true unless it is marked as not
    // answering and the probe stays unanswered for a moment more.
    bool answering();
    // Loop locked: a request on the ready connection got no answer in time.
    void mark_unresponsive();
    void drop_dead_context();
    void release_context(); // loop locked; disconnects and drops context_, if any
    void mark_all_lost();

    friend struct LoopCallbacks; // the loop thread's callbacks (in the .cpp)

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    std::atomic<int> context_state_{0}; // pa_context_state_t of context_
    // The server owes an answer: a probe, or the connection itself (written
    // under the main-loop lock, read anywhere).
    std::atomic<bool> unresponsive_{false};
    bool set_up_ = false; // context_ is subscribed and its sources listed (main-loop lock)
    bool listed_ = false;
    std::vector<std::unique_ptr<SourceEntry>> sources_;
    std::vector<std::unique_ptr<Capture>> captures_; // main-loop lock
};

} // namespace hg::capture
