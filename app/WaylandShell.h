// Qt's Wayland platform sets up its shell (the xdg-shell client side, which
// gives top-level windows their role) the first time a window needs it, and
// that setup is not safe on two threads at once. The first time comes while
// the main window shows, and a display's render thread, started during the
// same show, asks for it too when it makes its context current; the main
// window then gets no shell surface and never appears. Window thread only,
// after the application object exists, before any window is shown.
#pragma once

namespace hg {

// On Qt's Wayland platform, has the shell set up now, on this thread, by
// showing and hiding a window that never draws (a Wayland compositor shows
// no window without a buffer). Elsewhere, nothing.
void SetUpWaylandShell();

} // namespace hg
