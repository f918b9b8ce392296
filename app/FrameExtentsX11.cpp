// The frame-extents request on X11 (see FrameExtentsX11.h): the window
// manager announces _NET_REQUEST_FRAME_EXTENTS in _NET_SUPPORTED on the root
// window; a client message asks it to set _NET_FRAME_EXTENTS (left, right,
// top, bottom) on a window it has not framed yet. Window thread only; the
// requests go over Qt's own X connection, whose replies xcb hands to the
// thread that waits for them.
#include "FrameExtentsX11.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace hg {

namespace {

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

bool RootSupports(xcb_connection_t *c, xcb_window_t root, xcb_atom_t supported, xcb_atom_t wanted)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (r != nullptr && r->format == 32 && r->type == XCB_ATOM_ATOM) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n && !found; ++i)
            found = atoms[i] == wanted;
    }
    std::free(r);
    return found;
}

std::optional<FrameExtents> ReadExtents(xcb_connection_t *c, xcb_window_t window, xcb_atom_t extents)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<FrameExtents> result;
    if (r != nullptr && r->format == 32 && r->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(r) == 16) {
        const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(r));
        result = FrameExtentsFromCardinals(v[0], v[1], v[2], v[3]);
    }
    std::free(r);
    return result;
}

} // namespace

std::optional<FrameExtents> RequestFrameExtents(QWidget *window, int timeoutMs)
{
    auto *x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 != nullptr ? x11->connection() : nullptr;
    if (window == nullptr || c == nullptr)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !RootSupports(c, root, Atom(c, "_NET_SUPPORTED"), request))
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (const std::optional<FrameExtents> known = ReadExtents(c, id, extents))
        return known;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    // The answer is a property on the window; it is read until it is there.
    QElapsedTimer waited;
    waited.start();
    do {
        if (const std::optional<FrameExtents> answer = ReadExtents(c, id, extents))
            return answer;
        QThread::msleep(5);
    } while (waited.elapsed() < timeoutMs);
    return std::nullopt;
}

} // namespace hg
