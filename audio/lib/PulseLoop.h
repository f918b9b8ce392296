// The loop thread's side of PulseBackend: the callbacks that libpulse's
// threaded main loop runs, with the main-loop lock held. Internal to the
// capture library; PulseBackend.cpp sets them up, PulseBackendLoop.cpp
// holds them.
#pragma once

#include "PulseBackend.h"

#include <pulse/pulseaudio.h>

#include <cstdint>

namespace hg::capture {

struct LoopCallbacks {
    static void context_state(pa_context *c, void *self);
    static void probe(pa_context *c, const pa_server_info *info, void *self);
    static void abandoned_stream_state(pa_stream *s, void *);
    static void subscribe(pa_context *c, pa_subscription_event_type_t type, std::uint32_t idx, void *self);
    static void stream_state(pa_stream *s, void *capture);
    static void stream_read(pa_stream *s, std::size_t nbytes, void *capture);
};

// Whether a context state means the connection is over.
inline bool context_dead(int state)
{
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

} // namespace hg::capture
