// Which of Qt's window-system platforms the program asks for at start-up: on
// a Wayland session that offers an X server (XWayland), the X one (xcb),
// unless the user chose a platform. Window thread only, before the
// application object exists.
#pragma once

#include <string>
#include <vector>

namespace hg {

// What the choice depends on, read from the environment and the command line.
struct TSessionFacts {
    bool platformChosen = false; // QT_QPA_PLATFORM set, or -platform / --platform given
    bool waylandSession = false; // WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland
    bool xDisplay = false;       // DISPLAY set: the session runs an X server
};

// True when argv[1..argc-1] holds "-platform NAME" or "--platform NAME", read
// as Qt reads it.
bool PlatformOnCommandLine(int argc, const char *const *argv);

// The facts of this process (its environment and `argv`).
TSessionFacts CurrentSessionFacts(int argc, const char *const *argv);

// The platform to ask Qt for, or "" to leave the choice to Qt (and so to the
// user's QT_QPA_PLATFORM, -platform, or Qt's own default).
std::string PlatformForSession(const TSessionFacts &facts);

// The argument vector for the application object: `argv` with
// "-platform NAME" added when PlatformForSession names one. The strings stay
// owned by `argv` (and by static storage); the vector ends with a null
// pointer, and its size less one is the count to pass.
std::vector<char *> ApplicationArguments(int argc, char **argv);

} // namespace hg
