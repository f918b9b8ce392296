// The loop thread's callbacks of PulseBackend (see PulseLoop.h): the
// connection's state, the probe of a server marked as not answering, the
// source events and the record streams' states and data. Loop thread only,
// with the main-loop lock held.
#include "PulseLoop.h"

#include "ChannelCore.h"
#include "FrameAssembler.h"

namespace hg::capture {

void LoopCallbacks::context_state(pa_context *c, void *p)
{
    auto *self = static_cast<PulseBackend *>(p);
    const pa_context_state_t st = pa_context_get_state(c);
    if (c == self->context_) {
        self->context_state_.store(st);
        if (context_dead(st))
            self->mark_all_lost();
        // A pending connection was answered, or the server closed it.
        if (st == PA_CONTEXT_READY || context_dead(st))
            self->unresponsive_.store(false);
    }
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void LoopCallbacks::probe(pa_context *c, const pa_server_info *info, void *p)
{
    auto *self = static_cast<PulseBackend *>(p);
    if (c != self->context_)
        return;
    if (info) {
        // The server answers again.
        self->unresponsive_.store(false);
        pa_threaded_mainloop_signal(self->loop_, 0);
        return;
    }
    // libpulse's own reply timeout ran out: ask again while the connection lasts.
    if (self->unresponsive_.load() && pa_context_get_state(c) == PA_CONTEXT_READY) {
        pa_operation *op = pa_context_get_server_info(c, LoopCallbacks::probe, self);
        if (op)
            pa_operation_unref(op);
    }
}

void LoopCallbacks::abandoned_stream_state(pa_stream *s, void *)
{
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_READY) {
        // The server made it late: nobody reads it, so it goes at once.
        pa_stream_disconnect(s);
    } else if (!PA_STREAM_IS_GOOD(st)) {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
    }
}

void LoopCallbacks::subscribe(pa_context *c, pa_subscription_event_type_t type, std::uint32_t idx, void *p)
{
    auto *self = static_cast<PulseBackend *>(p);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        for (auto &e : self->sources_) {
            if (e->index == idx) {
                e->present.store(false);
                e->index = PA_INVALID_INDEX;
            }
        }
        for (auto &cap : self->captures_)
            if (pa_stream_get_device_index(cap->stream) == idx)
                cap->channel->mark_lost();
    } else if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
        auto on_new = [](pa_context *, const pa_source_info *info, int eol, void *q) {
            auto *me = static_cast<PulseBackend *>(q);
            if (eol != 0 || !info || !info->name)
                return;
            for (auto &e : me->sources_) {
                if (e->name == info->name) {
                    e->index = info->index;
                    e->present.store(true);
                }
            }
        };
        pa_operation *op = pa_context_get_source_info_by_index(c, idx, on_new, self);
        if (op)
            pa_operation_unref(op);
    }
}

void LoopCallbacks::stream_state(pa_stream *s, void *p)
{
    auto *cap = static_cast<PulseBackend::Capture *>(p);
    if (cap->started && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        cap->channel->mark_lost();
    pa_threaded_mainloop_signal(cap->self->loop_, 0);
}

void LoopCallbacks::stream_read(pa_stream *s, std::size_t, void *p)
{
    auto *cap = static_cast<PulseBackend::Capture *>(p);
    for (;;) {
        const void *data = nullptr;
        std::size_t n = 0;
        if (pa_stream_peek(s, &data, &n) < 0 || n == 0)
            return;
        if (data)
            cap->frames.take(*cap->channel, data, n);
        else
            cap->frames.hole(n);
        pa_stream_drop(s);
    }
}

} // namespace hg::capture
