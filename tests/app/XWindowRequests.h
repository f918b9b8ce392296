// Small X11 helpers for the tests that run the program or the probe on a
// private X server: a window's size, and a window manager's close request.
// Used on the test's main thread, with that thread's own Display.
#pragma once

#include <X11/Xlib.h>

namespace hg::test {

// A size in pixels, as the X server or a probe's output gives it.
struct PixelSize {
    int w = 0, h = 0;
};

// Asks a window to close, as a window manager's close box does.
inline void RequestClose(Display *x, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
}

} // namespace hg::test
