// The size of the frame (title bar and borders) that the window manager will
// put around a window that is not shown yet, asked for on X11 with the
// extended window manager hints' frame-extents request. Window thread only.
#pragma once

#include "DPIFunctions.h"

#include <optional>

class QWidget;

namespace hg {

// The frame the window manager will give `window` (a top-level widget; its
// native window is created if it has none). Empty when the program does not
// run on X11, when the running window manager does not offer the request,
// or when it has not answered within `timeoutMs`.
std::optional<FrameExtents> RequestFrameExtents(QWidget *window, int timeoutMs);

} // namespace hg
